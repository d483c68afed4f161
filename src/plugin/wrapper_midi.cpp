// MIDI controller mapping: an instance answers IMidiMapping only when its
// processor maps controllers to parameters.
#include "framework/param/param.h"
#include "plugin/wrapper.h"

namespace velkin::plugin {

namespace {

constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;
constexpr int16_t midiChannels = 16;
constexpr int16_t controllerNumbers = 130;  // kCountCtrlNumber
constexpr uint32_t noParamID = 0xFFFFFFFF;  // kNoParamId

framework::MIDIControllerMapper* mapperOf(componentImpl& c) {
  return c.offers.midiControllers;
}

}  // namespace

int32_t HasMIDIControllerMapping(InstanceID id) {
  return WithInstance("HasMIDIControllerMapping", id, int32_t{0},
                      [](componentImpl& c) { return mapperOf(c) ? int32_t{1} : int32_t{0}; });
}

Steinberg_tresult GetMIDIControllerAssignment(InstanceID id, int32_t busIndex, int16_t channel,
                                              Steinberg_Vst_CtrlNumber controller,
                                              Steinberg_Vst_ParamID* paramID) {
  return WithInstance("GetMIDIControllerAssignment", id, kFalse, [&](componentImpl& c) {
    framework::MIDIControllerMapper* mapper = mapperOf(c);
    if (!mapper) return kFalse;
    const int32_t eventInputs = c.Buses().GetBusCount(bus::MediaTypeEvent, bus::DirectionInput);
    if (busIndex < 0 || busIndex >= eventInputs) return kFalse;
    if (channel < 0 || channel >= midiChannels) return kFalse;
    if (controller < 0 || controller >= controllerNumbers) return kFalse;
    const std::optional<uint32_t> target =
        mapper->MIDIControllerAssignment(busIndex, channel, controller);
    // A mapper naming a parameter the host cannot see would send the host's
    // controller edits nowhere.
    if (!target || *target == noParamID || !c.processor->GetParameters().Find(*target)) {
      return kFalse;
    }
    *paramID = *target;
    return Steinberg_tresult{Steinberg_kResultOk};
  });
}

}  // namespace velkin::plugin
