// Placeholder until the factory-program call-ins land.
//
// The factory program list of an instance whose processor offers
// FactoryProgramProvider.
#pragma once

#include <memory>

#include "base/error.h"
#include "framework/plugin/plugin.h"

namespace velkin::param {
class Registry;
}

namespace velkin::plugin {

struct factoryPrograms {};

// [UI thread, instance creation] The list state for the provider's list,
// its program parameter registered in `registry`. Null without error means
// the instance has no list.
Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(
    framework::FactoryProgramProvider& provider, param::Registry* registry);

// [UI thread] Sets (true) or clears (false) the running mark, keeping any
// pending selection. A null list is ignored.
void setRunning(factoryPrograms* programs, bool running);

}  // namespace velkin::plugin
