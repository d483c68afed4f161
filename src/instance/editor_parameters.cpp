// The editor's parameter access: the processor's registry, with every edit
// reported to the host's component handler like a gesture of its own.
#include <algorithm>
#include <cmath>

#include "framework/param/param.h"
#include "hoststream/stream.h"
#include "instance/component.h"
#include "instance/editor.h"

namespace velkin::instance {

namespace {

param::Parameter* Find(ComponentWrapper* w, uint32_t id) {
  if (!w || !w->component || !w->component->processor) return nullptr;
  return w->component->processor->GetParameters().Find(id);
}

}  // namespace

std::optional<double> InstanceEditorParameters::Normalized(uint32_t id) {
  param::Parameter* p = Find(wrapper_, id);
  if (!p) return std::nullopt;
  return p->GetNormalized();
}

Error InstanceEditorParameters::BeginEdit(uint32_t id) {
  if (!Find(wrapper_, id)) return hoststream::ErrInvalidArgument;
  wrapper_->NotifyParamBeginEdit(id);
  return {};
}

Error InstanceEditorParameters::PerformEdit(uint32_t id, double normalized) {
  if (!Find(wrapper_, id) || !std::isfinite(normalized)) return hoststream::ErrInvalidArgument;
  const double v = std::clamp(normalized, 0.0, 1.0);
  // The program parameter becomes a program selection, every other one is
  // stored and reported to the processor: the host's own setParamNormalized.
  if (Error err = SetParamNormalizedAsController(*wrapper_->component, id, v)) return err;
  wrapper_->NotifyParamPerformEdit(id, v);
  return {};
}

Error InstanceEditorParameters::EndEdit(uint32_t id) {
  if (!Find(wrapper_, id)) return hoststream::ErrInvalidArgument;
  wrapper_->NotifyParamEndEdit(id);
  return {};
}

}  // namespace velkin::instance
