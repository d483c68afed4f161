#include "bridge/component.h"
#include "bridge/view.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/callins.h"

namespace velkin::bridge {

namespace {

Component* fromComponent(void* self) {
  return static_cast<Component*>(self);
}
Component* fromAudio(void* self) {
  return static_cast<AudioProcessorInterface*>(self)->component;
}
Component* fromController(void* self) {
  return static_cast<EditControllerInterface*>(self)->component;
}
Component* fromMidi(void* self) {
  return static_cast<MIDIMappingInterface*>(self)->component;
}

bool sameIID(const char* a, const char* b) {
  return std::memcmp(a, b, sizeof(Steinberg_TUID)) == 0;
}

// Hosts pass TBool as a byte; any non-zero value means true.
bool truth(Steinberg_TBool b) {
  return b != 0;
}

Steinberg_tresult queryInterface(Component* c, const Steinberg_TUID iid, void** obj) {
  // The host contract forbids null here; answering rather than crashing
  // costs nothing.
  if (!obj) return Steinberg_kInvalidArgument;
  void* face = nullptr;
  if (!iid) {
    face = nullptr;
  } else if (sameIID(iid, Steinberg_FUnknown_iid) || sameIID(iid, Steinberg_IPluginBase_iid) ||
             sameIID(iid, Steinberg_Vst_IComponent_iid)) {
    face = c;
  } else if (sameIID(iid, Steinberg_Vst_IAudioProcessor_iid)) {
    face = &c->audioProcessor;
  } else if (sameIID(iid, Steinberg_Vst_IEditController_iid)) {
    face = &c->editController;
  } else if (sameIID(iid, Steinberg_Vst_IUnitInfo_iid)) {
    if (plugin::FactoryProgramListCount(c->componentID) != 0) face = &c->programs;
  } else if (sameIID(iid, Steinberg_Vst_IMidiMapping_iid)) {
    if (plugin::HasMIDIControllerMapping(c->componentID) != 0) face = &c->midiMapping;
  }
  *obj = face;
  if (!face) return Steinberg_kNoInterface;
  c->refCount.fetch_add(1, std::memory_order_relaxed);
  return Steinberg_kResultOk;
}

uint32_t addRef(Component* c) {
  return c->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t release(Component* c) {
  uint32_t left = c->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  plugin::ReleaseComponent(c->componentID);
  c->~Component();
  std::free(c);
  return 0;
}

extern "C" {

// ---- IComponent ----

Steinberg_tresult component_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromComponent(self), iid, obj);
}
Steinberg_uint32 component_addRef(void* self) {
  return addRef(fromComponent(self));
}
Steinberg_uint32 component_release(void* self) {
  return release(fromComponent(self));
}
Steinberg_tresult component_initialize(void* self, Steinberg_FUnknown* context) {
  return plugin::ComponentInitialize(fromComponent(self)->componentID, context);
}
Steinberg_tresult component_terminate(void* self) {
  return plugin::ComponentTerminate(fromComponent(self)->componentID);
}
// Single-component design: the component is its own controller, so there is
// no separate controller class to name.
Steinberg_tresult component_getControllerClassId(void*, Steinberg_TUID) {
  return Steinberg_kNotImplemented;
}
Steinberg_tresult component_setIoMode(void* self, Steinberg_Vst_IoMode mode) {
  return plugin::ComponentSetIoMode(fromComponent(self)->componentID, mode);
}
Steinberg_int32 component_getBusCount(void* self, Steinberg_Vst_MediaType type,
                                      Steinberg_Vst_BusDirection dir) {
  return plugin::ComponentGetBusCount(fromComponent(self)->componentID, type, dir);
}
Steinberg_tresult component_getBusInfo(void* self, Steinberg_Vst_MediaType type,
                                       Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                       Steinberg_Vst_BusInfo* bus) {
  return plugin::ComponentGetBusInfo(fromComponent(self)->componentID, type, dir, index, bus);
}
Steinberg_tresult component_getRoutingInfo(void*, Steinberg_Vst_RoutingInfo*,
                                           Steinberg_Vst_RoutingInfo*) {
  return Steinberg_kNotImplemented;
}
Steinberg_tresult component_activateBus(void* self, Steinberg_Vst_MediaType type,
                                        Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                        Steinberg_TBool state) {
  return plugin::ComponentActivateBus(fromComponent(self)->componentID, type, dir, index,
                                      truth(state));
}
Steinberg_tresult component_setActive(void* self, Steinberg_TBool state) {
  return plugin::ComponentSetActive(fromComponent(self)->componentID, truth(state));
}
Steinberg_tresult component_setState(void* self, Steinberg_IBStream* state) {
  return plugin::ComponentSetState(fromComponent(self)->componentID, state);
}
Steinberg_tresult component_getState(void* self, Steinberg_IBStream* state) {
  return plugin::ComponentGetState(fromComponent(self)->componentID, state);
}

// ---- IAudioProcessor ----

Steinberg_tresult audio_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromAudio(self), iid, obj);
}
Steinberg_uint32 audio_addRef(void* self) {
  return addRef(fromAudio(self));
}
Steinberg_uint32 audio_release(void* self) {
  return release(fromAudio(self));
}
Steinberg_tresult audio_setBusArrangements(void* self, Steinberg_Vst_SpeakerArrangement* inputs,
                                           Steinberg_int32 numIns,
                                           Steinberg_Vst_SpeakerArrangement* outputs,
                                           Steinberg_int32 numOuts) {
  return plugin::AudioSetBusArrangements(fromAudio(self)->componentID, inputs, numIns, outputs,
                                         numOuts);
}
Steinberg_tresult audio_getBusArrangement(void* self, Steinberg_Vst_BusDirection dir,
                                          Steinberg_int32 index,
                                          Steinberg_Vst_SpeakerArrangement* arr) {
  return plugin::AudioGetBusArrangement(fromAudio(self)->componentID, dir, index, arr);
}
Steinberg_tresult audio_canProcessSampleSize(void* self, Steinberg_int32 symbolicSampleSize) {
  return plugin::AudioCanProcessSampleSize(fromAudio(self)->componentID, symbolicSampleSize);
}
Steinberg_uint32 audio_getLatencySamples(void* self) {
  return plugin::AudioGetLatencySamples(fromAudio(self)->componentID);
}
Steinberg_tresult audio_setupProcessing(void* self, Steinberg_Vst_ProcessSetup* setup) {
  return plugin::AudioSetupProcessing(fromAudio(self)->componentID, setup);
}
Steinberg_tresult audio_setProcessing(void* self, Steinberg_TBool state) {
  return plugin::AudioSetProcessing(fromAudio(self)->componentID, truth(state));
}
Steinberg_tresult audio_process(void* self, Steinberg_Vst_ProcessData* data) {
  return plugin::AudioProcess(fromAudio(self)->componentID, data);
}
Steinberg_uint32 audio_getTailSamples(void* self) {
  return plugin::AudioGetTailSamples(fromAudio(self)->componentID);
}

// ---- IEditController ----

Steinberg_tresult controller_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromController(self), iid, obj);
}
Steinberg_uint32 controller_addRef(void* self) {
  return addRef(fromController(self));
}
Steinberg_uint32 controller_release(void* self) {
  return release(fromController(self));
}
// The component's own initialize and terminate do the work for both sides.
Steinberg_tresult controller_initialize(void*, Steinberg_FUnknown*) {
  return Steinberg_kResultOk;
}
Steinberg_tresult controller_terminate(void*) {
  return Steinberg_kResultOk;
}
Steinberg_tresult controller_setComponentState(void* self, Steinberg_IBStream* state) {
  return plugin::EditControllerSetComponentState(fromController(self)->componentID, state);
}
Steinberg_tresult controller_setState(void* self, Steinberg_IBStream* state) {
  return plugin::EditControllerSetState(fromController(self)->componentID, state);
}
Steinberg_tresult controller_getState(void* self, Steinberg_IBStream* state) {
  return plugin::EditControllerGetState(fromController(self)->componentID, state);
}
Steinberg_int32 controller_getParameterCount(void* self) {
  return plugin::EditControllerGetParameterCount(fromController(self)->componentID);
}
Steinberg_tresult controller_getParameterInfo(void* self, Steinberg_int32 paramIndex,
                                              Steinberg_Vst_ParameterInfo* info) {
  return plugin::EditControllerGetParameterInfo(fromController(self)->componentID, paramIndex,
                                                info);
}
Steinberg_tresult controller_getParamStringByValue(void* self, Steinberg_Vst_ParamID id,
                                                   Steinberg_Vst_ParamValue valueNormalized,
                                                   Steinberg_Vst_String128 string) {
  return plugin::EditControllerGetParamStringByValue(fromController(self)->componentID, id,
                                                     valueNormalized, string);
}
Steinberg_tresult controller_getParamValueByString(void* self, Steinberg_Vst_ParamID id,
                                                   Steinberg_Vst_TChar* string,
                                                   Steinberg_Vst_ParamValue* valueNormalized) {
  return plugin::EditControllerGetParamValueByString(fromController(self)->componentID, id, string,
                                                     valueNormalized);
}
Steinberg_Vst_ParamValue controller_normalizedParamToPlain(void* self, Steinberg_Vst_ParamID id,
                                                           Steinberg_Vst_ParamValue value) {
  return plugin::EditControllerNormalizedParamToPlain(fromController(self)->componentID, id, value);
}
Steinberg_Vst_ParamValue controller_plainParamToNormalized(void* self, Steinberg_Vst_ParamID id,
                                                           Steinberg_Vst_ParamValue value) {
  return plugin::EditControllerPlainParamToNormalized(fromController(self)->componentID, id, value);
}
Steinberg_Vst_ParamValue controller_getParamNormalized(void* self, Steinberg_Vst_ParamID id) {
  return plugin::EditControllerGetParamNormalized(fromController(self)->componentID, id);
}
Steinberg_tresult controller_setParamNormalized(void* self, Steinberg_Vst_ParamID id,
                                                Steinberg_Vst_ParamValue value) {
  return plugin::EditControllerSetParamNormalized(fromController(self)->componentID, id, value);
}
Steinberg_tresult controller_setComponentHandler(void* self,
                                                 Steinberg_Vst_IComponentHandler* handler) {
  return plugin::EditControllerSetComponentHandler(fromController(self)->componentID, handler);
}
Steinberg_IPlugView* controller_createView(void* self, Steinberg_FIDString name) {
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
  return NewPlugView(fromController(self)->componentID,
                     static_cast<Steinberg_Vst_IEditController*>(self));
}

// ---- IMidiMapping ----

Steinberg_tresult midi_mapping_query(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromMidi(self), iid, obj);
}
Steinberg_uint32 midi_mapping_add_ref(void* self) {
  return addRef(fromMidi(self));
}
Steinberg_uint32 midi_mapping_release(void* self) {
  return release(fromMidi(self));
}
Steinberg_tresult midi_mapping_assignment(void* self, Steinberg_int32 busIndex,
                                          Steinberg_int16 channel,
                                          Steinberg_Vst_CtrlNumber midiControllerNumber,
                                          Steinberg_Vst_ParamID* id) {
  if (!id) return Steinberg_kInvalidArgument;
  return plugin::GetMIDIControllerAssignment(fromMidi(self)->componentID, busIndex, channel,
                                             midiControllerNumber, id);
}

}  // extern "C"

constexpr Steinberg_Vst_IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,      component_release,
    component_initialize,     component_terminate,   component_getControllerClassId,
    component_setIoMode,      component_getBusCount, component_getBusInfo,
    component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

constexpr Steinberg_Vst_IAudioProcessorVtbl audioProcessorVtbl = {
    audio_queryInterface,    audio_addRef,
    audio_release,           audio_setBusArrangements,
    audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples, audio_setupProcessing,
    audio_setProcessing,     audio_process,
    audio_getTailSamples,
};

constexpr Steinberg_Vst_IEditControllerVtbl editControllerVtbl = {
    controller_queryInterface,
    controller_addRef,
    controller_release,
    controller_initialize,
    controller_terminate,
    controller_setComponentState,
    controller_setState,
    controller_getState,
    controller_getParameterCount,
    controller_getParameterInfo,
    controller_getParamStringByValue,
    controller_getParamValueByString,
    controller_normalizedParamToPlain,
    controller_plainParamToNormalized,
    controller_getParamNormalized,
    controller_setParamNormalized,
    controller_setComponentHandler,
    controller_createView,
};

constexpr Steinberg_Vst_IMidiMappingVtbl midiMappingVtbl = {
    midi_mapping_query,
    midi_mapping_add_ref,
    midi_mapping_release,
    midi_mapping_assignment,
};

}  // namespace

Steinberg_FUnknown* NewComponent(uintptr_t id) noexcept {
  void* mem = std::malloc(sizeof(Component));
  if (!mem) return nullptr;
  auto* c = new (mem) Component{
      .lpVtbl = &componentVtbl,
      .audioProcessor = {&audioProcessorVtbl, nullptr},
      .editController = {&editControllerVtbl, nullptr},
      .midiMapping = {&midiMappingVtbl, nullptr},
      .programs = {&programs_vtable, nullptr, id},
      .refCount = 1,
      .componentID = id,
  };
  c->audioProcessor.component = c;
  c->editController.component = c;
  c->midiMapping.component = c;
  c->programs.owner = reinterpret_cast<Steinberg_FUnknown*>(c);
  return reinterpret_cast<Steinberg_FUnknown*>(c);
}

}  // namespace velkin::bridge
