// One parameter gesture driven by a pointer: the editor kit ends the running
// one when the focus or the pointer capture goes, and a panel's controls
// drive it. It speaks only the editor contract's parameter access, so either
// side uses it without depending on the other.
//
// [main thread] Like the EditorParameters it edits through.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "framework/editor/editor.h"

namespace velkin::framework {

// Keeps the editor kit's wording: the drag is the kit's gesture, kept here
// only so that panels can drive it without linking the kit.
extern const Error ErrUnknownParameter;  // "editorkit: unknown parameter"

// One parameter gesture: Begin sends BeginEdit, Set sends PerformEdit, End
// sends EndEdit. Owned by the content.
//
//   state     Begin(id)                 Set(v)               End()
//   idle      -> active (BeginEdit)     nothing              nothing
//   active    EndEdit old, BeginEdit    PerformEdit(clamp)   -> idle (EndEdit)
class ParamDrag {
 public:
  ParamDrag() = default;
  explicit ParamDrag(EditorParameters* params) : params(params) {}

  EditorParameters* params = nullptr;
  double range = 0;  // pointer travel of a full sweep; read by the content
  double fine = 0;   // fine-adjust factor; read by the content
  bool horizontal = false;

  // Starts a gesture on id at pointer (x, y), ending a running one first.
  [[nodiscard]] Error Begin(uint32_t id, double x, double y);
  // Sends value clamped to [0, 1]; ignored when idle or for NaN.
  void Set(double normalized);
  void End();
  bool Active() const { return active_; }

  uint32_t Id() const { return id_; }
  double Value() const { return value_; }
  // The pointer coordinate along the axis at Begin: x, or -y when vertical.
  double Last() const { return last_; }

 private:
  uint32_t id_ = 0;
  bool active_ = false;
  double value_ = 0;
  double last_ = 0;
};

}  // namespace velkin::framework
