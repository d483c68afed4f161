// The five editions of the phaser. Each is a registered class of its own;
// CreateProcessor (processor.h) is the one place that turns an edition into
// the processor that plays it, and the number stored in a processor tells
// the editor and the custom state which edition it belongs to.
#pragma once

#include <cstdint>

namespace vortalis {

enum Edition : uint8_t {
  kArchive = 0,       // released engine at 44100 Hz; host Rate changes stop the sweep
  kRetainedGUI = 1,   // released engine at 44100 Hz, ordinary host control
  kRetainedHost = 2,  // released engine at the host's rate, no editor
  kArchive2008 = 3,   // the 2008 engine, its own ranges and defaults, no program list
  kStudio = 4,        // the Studio engine: sync, spread, shapes, glides, bypass
};

}  // namespace vortalis
