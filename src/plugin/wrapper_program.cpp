// Placeholder until the factory-program call-ins land.
#include "plugin/wrapper.h"

namespace velkin::plugin {

// Zero is the result whether or not the instance is looked at, which agrees with the two calls
// below refusing every list.
int32_t FactoryProgramListCount(InstanceID id) {
  return WithInstance("FactoryProgramListCount", id, int32_t{0},
                      [](componentImpl&) { return int32_t{0}; });
}

// The info struct is left unwritten, so a caller must check the result before reading it.
Steinberg_tresult FactoryProgramListInfo(InstanceID id, Steinberg_Vst_ProgramListInfo*) {
  return WithInstance("FactoryProgramListInfo", id, Steinberg_tresult{Steinberg_kResultFalse},
                      [](componentImpl&) { return Steinberg_tresult{Steinberg_kResultFalse}; });
}

// Nothing is stored in the name buffer, not even a terminator; only the result tells the caller
// so.
Steinberg_tresult FactoryProgramName(InstanceID id, Steinberg_Vst_ProgramListID, int32_t,
                                     Steinberg_Vst_TChar*) {
  return WithInstance("FactoryProgramName", id, Steinberg_tresult{Steinberg_kResultFalse},
                      [](componentImpl&) { return Steinberg_tresult{Steinberg_kResultFalse}; });
}

}  // namespace velkin::plugin
