// MIDI controller mapping: an instance answers IMidiMapping only when its
// processor maps controllers to parameters.
#include "framework/param/param.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {

constexpr int16_t kMidiChannels = 16;

framework::MIDIControllerMapper* MapperOf(ComponentImpl& c) {
  return c.offers.midiControllers;
}

}  // namespace

int32_t HasMIDIControllerMapping(InstanceID id) {
  return WithInstance("HasMIDIControllerMapping", id, int32_t{0},
                      [](ComponentImpl& c) { return MapperOf(c) ? int32_t{1} : int32_t{0}; });
}

Steinberg_tresult GetMIDIControllerAssignment(InstanceID id, int32_t busIndex, int16_t channel,
                                              Steinberg_Vst_CtrlNumber controller,
                                              Steinberg_Vst_ParamID* paramID) {
  return WithInstance("GetMIDIControllerAssignment", id, kFalse, [&](ComponentImpl& c) {
    framework::MIDIControllerMapper* mapper = MapperOf(c);
    if (!mapper) return kFalse;
    const int32_t eventInputs = c.Buses().GetBusCount(bus::kMediaTypeEvent, bus::kDirectionInput);
    if (busIndex < 0 || busIndex >= eventInputs) return kFalse;
    if (channel < 0 || channel >= kMidiChannels) return kFalse;
    if (controller < 0 || controller >= Steinberg_Vst_ControllerNumbers_kCountCtrlNumber)
      return kFalse;
    const std::optional<uint32_t> target =
        mapper->MIDIControllerAssignment(busIndex, channel, controller);
    // A mapper naming a parameter the host cannot see would send the host's
    // controller edits nowhere.
    if (!target || *target == Steinberg_Vst_kNoParamId ||
        !c.processor->GetParameters().Find(*target)) {
      return kFalse;
    }
    *paramID = *target;
    return kOk;
  });
}

}  // namespace velkin::instance
