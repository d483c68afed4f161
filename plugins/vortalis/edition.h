// The four editions of the phaser. Each is a registered class of its own; the
// number stored in a processor selects engine, control layout, custom-state
// layout and some editor behaviour.
#pragma once

#include <cstdint>

namespace vortalis {

enum edition : uint8_t {
  archive = 0,       // released engine at 44100 Hz; host Rate changes stop the sweep
  retainedGUI = 1,   // released engine at 44100 Hz, ordinary host control
  retainedHost = 2,  // released engine at the host's rate, no editor
  archive2008 = 3,   // the 2008 engine, its own ranges and defaults, no program list
};

}  // namespace vortalis
