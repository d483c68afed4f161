// The phaser's editor: a 768 × 512 stomp-box panel with three knobs (Depth,
// Feedback, Rate), the response screen, two grips for the sweep's Minimum and
// Maximum on a logarithmic 20 Hz–20 kHz axis, and a row of five lamps that
// selects the number of stages, painted by the stomp-box skin. The Studio
// edition's panel is taller (768 × 656): the same upper half with twelve
// stage lamps, then Spread and Sync knobs and Shape and Bypass switches.
//
// [main thread] Everything here runs on the editor's user-interface thread;
// the hooks reach the processor only through its atomic published state and
// its parameters' atomic values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/editor/editor.h"
#include "panelkit/panel.h"

namespace vortalis {

class Processor;

// The fields every control of the panel starts with: the display text of a
// value, and the edition's hooks (2008 values as the engine hears them, the
// 2008 grips editing the frequency records, the archive Rate knob bypassing
// host edits). markDirty tells the host its project changed.
velkin::panelkit::Common EditorCommon(Processor& p, uint32_t id, std::function<void()> markDirty);

// The panel: title, size, the controls in hit-test, focus and painting
// order (the six, and for the Studio edition its four more), and a stomp-box
// skin (none, for the toolkit's default look, when the artwork cannot be
// decoded).
velkin::panelkit::Layout EditorLayout(Processor& p, std::function<void()> markDirty);

// The Sync value (an index of kSyncNotes) of a typed note value: its name
// ("1/4 dotted", "2 bars", "off"), letter case and spaces ignored.
std::optional<double> SyncNote(std::string_view text);

// The editor of p for a host, or none for the edition without an editor.
std::unique_ptr<velkin::framework::EditorView> CreateEditor(Processor& p,
                                                            velkin::framework::EditorContext ctx);

}  // namespace vortalis
