// Placeholder until the factory-program call-ins land.
#include "plugin/programs.h"

namespace velkin::plugin {

Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(framework::FactoryProgramProvider&,
                                                            param::Registry*) {
  return std::unique_ptr<factoryPrograms>();
}

void setRunning(factoryPrograms*, bool) {}

}  // namespace velkin::plugin
