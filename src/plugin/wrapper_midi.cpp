// Placeholder until the MIDI-mapping call-ins land.
#include "plugin/wrapper.h"

namespace velkin::plugin {

int32_t HasMIDIControllerMapping(InstanceID id) {
  return WithInstance("HasMIDIControllerMapping", id, int32_t{0},
                      [](componentImpl&) { return int32_t{0}; });
}

Steinberg_tresult GetMIDIControllerAssignment(InstanceID id, int32_t, int16_t,
                                              Steinberg_Vst_CtrlNumber, Steinberg_Vst_ParamID*) {
  return WithInstance("GetMIDIControllerAssignment", id, Steinberg_tresult{Steinberg_kResultFalse},
                      [](componentImpl&) { return Steinberg_tresult{Steinberg_kResultFalse}; });
}

}  // namespace velkin::plugin
