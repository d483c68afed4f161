// Placeholder until the process call-ins land.
#include "plugin/wrapper.h"

namespace velkin::plugin {

Steinberg_tresult AudioProcess(InstanceID id, Steinberg_Vst_ProcessData*) {
  return WithInstance("AudioProcess", id, Steinberg_tresult{Steinberg_kResultFalse},
                      [](componentImpl&) { return Steinberg_tresult{Steinberg_kResultFalse}; });
}

}  // namespace velkin::plugin
