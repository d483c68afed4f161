// A picture of a class's editor as a host shows it: the view comes from the
// controller's createView, is given a frame that offers the host's run loop,
// is attached to a window the tool makes on an X display, ticks for a while
// and is read back from the server. [main thread]: the host's run loop
// ticks the editor on the thread that runs the command.
#pragma once

#include "base/error.h"
#include "cli/options.h"

namespace velkin::tool {

// Errors: those of loading, of the class lookup, the state and the settings,
// of the output file, "%s has no editor", "%s: the editor cannot be embedded
// in an X11 window", "no X display (...) and no Xvfb to start one (...)".
[[nodiscard]] Error RunShot(const ShotOptions& opts);

}  // namespace velkin::tool
