// The commands list, render and bench. Each returns one error line for the
// user, or nothing. [main thread], the tool's only one.
#pragma once

#include "base/error.h"
#include "cli/options.h"
#include "cli/session.h"

namespace velkin::tool {

[[nodiscard]] Error RunList(const ListOptions& opts);
[[nodiscard]] Error RunRender(const RenderOptions& opts);
[[nodiscard]] Error RunBench(const BenchOptions& opts);

}  // namespace velkin::tool
