/*
 * Turns a pointer drag into one host edit gesture: Begin opens it, Set sends values and End closes
 * it, with active_ making the last two do nothing outside a gesture.
 */
#include "framework/editor/param_drag.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velkin::framework {

const Error ErrUnknownParameter = Error::New("editorkit: unknown parameter");

Error ParamDrag::Begin(uint32_t id, double x, double y) {
  if (active_) {
    active_ = false;
    if (params) (void)params->EndEdit(id_);
  }
  std::optional<double> current = params ? params->Normalized(id) : std::nullopt;
  if (!current) return ErrUnknownParameter;
  id_ = id;
  active_ = true;
  value_ = *current;
  last_ = horizontal ? x : -y;
  if (Error err = params->BeginEdit(id)) {
    active_ = false;
    return err;
  }
  return {};
}

void ParamDrag::Set(double normalized) {
  // std::clamp would let NaN through, so it is dropped first; 1.3 is sent as 1.0.
  if (!active_ || std::isnan(normalized)) return;
  value_ = std::clamp(normalized, 0.0, 1.0);
  (void)params->PerformEdit(id_, value_);
}

void ParamDrag::End() {
  if (!active_) return;
  active_ = false;
  (void)params->EndEdit(id_);
}

}  // namespace velkin::framework
