/*
 * Presents one plug-in instance to the host as a set of C-style VST3 interfaces sharing a single
 * allocation and reference count. NewComponent builds the object and links its inner interfaces
 * back to it; the host then moves between interfaces through QueryInterface. A call arrives
 * through a vtable, a From helper turns the interface pointer into the owning Component, and calls
 * that need the instance pass its componentID to the instance layer and return that layer's
 * answer. The last Release ends the instance and then frees the memory, so no interface pointer
 * may be used after it.
 */
#include "bridge/component.h"
#include "bridge/plug_view.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "instance/callins.h"

namespace velkin::bridge {

namespace {

// No adjustment is needed because the IComponent pointer given to the host is the Component's own
// address. A pointer to one of the inner interfaces must not come here, as it has a different
// address.
Component* FromComponent(void* self) {
  return static_cast<Component*>(self);
}
// The host's pointer addresses the audio member inside the Component, so the owner is reached
// through the back pointer that NewComponent stores. FromController and FromMidi do the same for
// their members.
Component* FromAudio(void* self) {
  return static_cast<AudioProcessorInterface*>(self)->component;
}
Component* FromController(void* self) {
  return static_cast<EditControllerInterface*>(self)->component;
}
Component* FromMidi(void* self) {
  return static_cast<MIDIMappingInterface*>(self)->component;
}

// Interface ids are 16 raw bytes that may include zeros, so the whole array is compared and not a
// terminated string. Neither pointer may be null.
bool SameIID(const char* a, const char* b) {
  return std::memcmp(a, b, sizeof(Steinberg_TUID)) == 0;
}

// Hosts pass TBool as a byte; any non-zero value means true.
bool Truth(Steinberg_TBool b) {
  return b != 0;
}

// Shared by the component, audio, controller and MIDI entry points, so the host gets the same
// answer whichever of these interfaces it asks. A successful query adds a reference that the host
// must give back with release.
Steinberg_tresult QueryInterface(Component* c, const Steinberg_TUID iid, void** obj) {
  // The host contract forbids null here; answering rather than crashing
  // costs nothing.
  if (!obj) return Steinberg_kInvalidArgument;
  void* face = nullptr;
  // A null iid is caught before SameIID would read through it; it ends as kNoInterface with *obj
  // set to null.
  if (!iid) {
    face = nullptr;
  } else if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_IPluginBase_iid) ||
             SameIID(iid, Steinberg_Vst_IComponent_iid)) {
    // IComponent extends IPluginBase, which extends FUnknown, so one pointer serves all three ids.
    // Returning c for FUnknown from every face also keeps the COM identity rule: equal FUnknown
    // pointers mean the same object.
    face = c;
  } else if (SameIID(iid, Steinberg_Vst_IAudioProcessor_iid)) {
    face = &c->audioProcessor;
  } else if (SameIID(iid, Steinberg_Vst_IEditController_iid)) {
    face = &c->editController;
  } else if (SameIID(iid, Steinberg_Vst_IUnitInfo_iid)) {
    // The unit interface is offered just when the instance layer reports a nonzero program list
    // count. Otherwise face stays null and the host is told there is no such interface.
    if (instance::FactoryProgramListCount(c->componentID) != 0) face = &c->programs;
  } else if (SameIID(iid, Steinberg_Vst_IMidiMapping_iid)) {
    // The same pattern as for programs: without a controller mapping, the host does not get an
    // interface that has nothing to map.
    if (instance::HasMIDIControllerMapping(c->componentID) != 0) face = &c->midiMapping;
  }
  *obj = face;
  // *obj has already been set to null, and the count is untouched, so a failed query leaves
  // nothing to release.
  if (!face) return Steinberg_kNoInterface;
  // Relaxed order is enough for an increment: the caller already holds a reference, so the object
  // cannot disappear, and no other data is published through the count.
  c->refCount.fetch_add(1, std::memory_order_relaxed);
  return Steinberg_kResultOk;
}

uint32_t AddRef(Component* c) {
  // fetch_add returns the value before the addition, hence the + 1 to report the new count.
  return c->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Drops one reference and destroys the object when none remain. With a count of 2, fetch_sub
// returns 2, left is 1 and the object stays; the next call gets left = 0 and goes on to the
// teardown.
uint32_t Release(Component* c) {
  // The release half makes this thread's earlier writes visible to whichever thread drops the last
  // reference; the acquire half lets that thread see them before it destroys the object.
  uint32_t left = c->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  // Must come before the destructor, since componentID is read from the object.
  instance::ReleaseComponent(c->componentID);
  // The object was made with placement new in malloc memory, so it needs an explicit destructor
  // call and then free; delete would not match that allocation.
  c->~Component();
  std::free(c);
  return 0;
}

extern "C" {

// ---- IComponent ----

Steinberg_tresult component_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return QueryInterface(FromComponent(self), iid, obj);
}
Steinberg_uint32 component_addRef(void* self) {
  return AddRef(FromComponent(self));
}
Steinberg_uint32 component_release(void* self) {
  return Release(FromComponent(self));
}
// This is the initialize that reaches the instance; the controller's version does nothing. The
// context pointer is handed on as received, with no reference added here.
Steinberg_tresult component_initialize(void* self, Steinberg_FUnknown* context) {
  return instance::ComponentInitialize(FromComponent(self)->componentID, context);
}
Steinberg_tresult component_terminate(void* self) {
  return instance::ComponentTerminate(FromComponent(self)->componentID);
}
// Single-component design: the component is its own controller, so there is
// no separate controller class to name.
Steinberg_tresult component_getControllerClassId(void*, Steinberg_TUID) {
  // The class id buffer is left unwritten, so the host must go by the result code.
  return Steinberg_kNotImplemented;
}
Steinberg_tresult component_setIoMode(void* self, Steinberg_Vst_IoMode mode) {
  return instance::ComponentSetIoMode(FromComponent(self)->componentID, mode);
}
Steinberg_int32 component_getBusCount(void* self, Steinberg_Vst_MediaType type,
                                      Steinberg_Vst_BusDirection dir) {
  return instance::ComponentGetBusCount(FromComponent(self)->componentID, type, dir);
}
Steinberg_tresult component_getBusInfo(void* self, Steinberg_Vst_MediaType type,
                                       Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                       Steinberg_Vst_BusInfo* bus) {
  return instance::ComponentGetBusInfo(FromComponent(self)->componentID, type, dir, index, bus);
}
Steinberg_tresult component_getRoutingInfo(void*, Steinberg_Vst_RoutingInfo*,
                                           Steinberg_Vst_RoutingInfo*) {
  // Neither routing structure is read or written.
  return Steinberg_kNotImplemented;
}
Steinberg_tresult component_activateBus(void* self, Steinberg_Vst_MediaType type,
                                        Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                        Steinberg_TBool state) {
  // Truth turns the host's byte into a real bool, so a value such as 2 arrives as true.
  return instance::ComponentActivateBus(FromComponent(self)->componentID, type, dir, index,
                                        Truth(state));
}
Steinberg_tresult component_setActive(void* self, Steinberg_TBool state) {
  return instance::ComponentSetActive(FromComponent(self)->componentID, Truth(state));
}
Steinberg_tresult component_setState(void* self, Steinberg_IBStream* state) {
  return instance::ComponentSetState(FromComponent(self)->componentID, state);
}
Steinberg_tresult component_getState(void* self, Steinberg_IBStream* state) {
  return instance::ComponentGetState(FromComponent(self)->componentID, state);
}

// ---- IAudioProcessor ----

Steinberg_tresult audio_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  // Goes to the shared QueryInterface with the owner, so asking the audio interface for IComponent
  // gives back the Component's own address.
  return QueryInterface(FromAudio(self), iid, obj);
}
Steinberg_uint32 audio_addRef(void* self) {
  // Counts on the owner, not on this interface: a reference held through the audio pointer keeps
  // the entire Component alive.
  return AddRef(FromAudio(self));
}
Steinberg_uint32 audio_release(void* self) {
  return Release(FromAudio(self));
}
Steinberg_tresult audio_setBusArrangements(void* self, Steinberg_Vst_SpeakerArrangement* inputs,
                                           Steinberg_int32 numIns,
                                           Steinberg_Vst_SpeakerArrangement* outputs,
                                           Steinberg_int32 numOuts) {
  // The arrays and their counts go on together and unchecked; numIns and numOuts are the lengths
  // that belong to inputs and outputs.
  return instance::AudioSetBusArrangements(FromAudio(self)->componentID, inputs, numIns, outputs,
                                           numOuts);
}
Steinberg_tresult audio_getBusArrangement(void* self, Steinberg_Vst_BusDirection dir,
                                          Steinberg_int32 index,
                                          Steinberg_Vst_SpeakerArrangement* arr) {
  return instance::AudioGetBusArrangement(FromAudio(self)->componentID, dir, index, arr);
}
Steinberg_tresult audio_canProcessSampleSize(void* self, Steinberg_int32 symbolicSampleSize) {
  return instance::AudioCanProcessSampleSize(FromAudio(self)->componentID, symbolicSampleSize);
}
Steinberg_uint32 audio_getLatencySamples(void* self) {
  return instance::AudioGetLatencySamples(FromAudio(self)->componentID);
}
Steinberg_tresult audio_setupProcessing(void* self, Steinberg_Vst_ProcessSetup* setup) {
  return instance::AudioSetupProcessing(FromAudio(self)->componentID, setup);
}
Steinberg_tresult audio_setProcessing(void* self, Steinberg_TBool state) {
  return instance::AudioSetProcessing(FromAudio(self)->componentID, Truth(state));
}
Steinberg_tresult audio_process(void* self, Steinberg_Vst_ProcessData* data) {
  // The processing call adds no lock, allocation or check of its own; data goes straight through
  // with the id.
  return instance::AudioProcess(FromAudio(self)->componentID, data);
}
Steinberg_uint32 audio_getTailSamples(void* self) {
  return instance::AudioGetTailSamples(FromAudio(self)->componentID);
}

// ---- IEditController ----

Steinberg_tresult controller_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return QueryInterface(FromController(self), iid, obj);
}
Steinberg_uint32 controller_addRef(void* self) {
  return AddRef(FromController(self));
}
Steinberg_uint32 controller_release(void* self) {
  return Release(FromController(self));
}
// The component's own initialize and terminate do the work for both sides.
Steinberg_tresult controller_initialize(void*, Steinberg_FUnknown*) {
  // Both interfaces stand for one instance, so a host that initialises each of them must not start
  // that instance twice. Success is reported because a failure could make the host give up on the
  // controller.
  return Steinberg_kResultOk;
}
Steinberg_tresult controller_terminate(void*) {
  // Nothing is torn down here: the component's terminate reaches the instance, and memory is freed
  // by the last Release.
  return Steinberg_kResultOk;
}
Steinberg_tresult controller_setComponentState(void* self, Steinberg_IBStream* state) {
  // Uses the same componentID as component_setState but a separate instance entry point, so the
  // instance layer can tell the host's two calls apart.
  return instance::EditControllerSetComponentState(FromController(self)->componentID, state);
}
Steinberg_tresult controller_setState(void* self, Steinberg_IBStream* state) {
  return instance::EditControllerSetState(FromController(self)->componentID, state);
}
Steinberg_tresult controller_getState(void* self, Steinberg_IBStream* state) {
  return instance::EditControllerGetState(FromController(self)->componentID, state);
}
Steinberg_int32 controller_getParameterCount(void* self) {
  return instance::EditControllerGetParameterCount(FromController(self)->componentID);
}
Steinberg_tresult controller_getParameterInfo(void* self, Steinberg_int32 paramIndex,
                                              Steinberg_Vst_ParameterInfo* info) {
  return instance::EditControllerGetParameterInfo(FromController(self)->componentID, paramIndex,
                                                  info);
}
Steinberg_tresult controller_getParamStringByValue(void* self, Steinberg_Vst_ParamID id,
                                                   Steinberg_Vst_ParamValue valueNormalized,
                                                   Steinberg_Vst_String128 string) {
  // string is the host's array of 128 UTF-16 units; as a parameter it is a plain pointer, so its
  // length does not travel with it.
  return instance::EditControllerGetParamStringByValue(FromController(self)->componentID, id,
                                                       valueNormalized, string);
}
Steinberg_tresult controller_getParamValueByString(void* self, Steinberg_Vst_ParamID id,
                                                   Steinberg_Vst_TChar* string,
                                                   Steinberg_Vst_ParamValue* valueNormalized) {
  // The text is the input and valueNormalized the output, the reverse of the call above.
  return instance::EditControllerGetParamValueByString(FromController(self)->componentID, id,
                                                       string, valueNormalized);
}
Steinberg_Vst_ParamValue controller_normalizedParamToPlain(void* self, Steinberg_Vst_ParamID id,
                                                           Steinberg_Vst_ParamValue value) {
  // The result is the value itself and not a status, so this call has no way to report an unknown
  // id separately.
  return instance::EditControllerNormalizedParamToPlain(FromController(self)->componentID, id,
                                                        value);
}
Steinberg_Vst_ParamValue controller_plainParamToNormalized(void* self, Steinberg_Vst_ParamID id,
                                                           Steinberg_Vst_ParamValue value) {
  return instance::EditControllerPlainParamToNormalized(FromController(self)->componentID, id,
                                                        value);
}
Steinberg_Vst_ParamValue controller_getParamNormalized(void* self, Steinberg_Vst_ParamID id) {
  return instance::EditControllerGetParamNormalized(FromController(self)->componentID, id);
}
Steinberg_tresult controller_setParamNormalized(void* self, Steinberg_Vst_ParamID id,
                                                Steinberg_Vst_ParamValue value) {
  return instance::EditControllerSetParamNormalized(FromController(self)->componentID, id, value);
}
Steinberg_tresult controller_setComponentHandler(void* self,
                                                 Steinberg_Vst_IComponentHandler* handler) {
  return instance::EditControllerSetComponentHandler(FromController(self)->componentID, handler);
}
Steinberg_IPlugView* controller_createView(void* self, Steinberg_FIDString name) {
  // The null test must come first because strcmp may not be given null. The match is exact and
  // case-sensitive: "editor" gives a view and any other name gives null.
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
  // The view gets both the id and this controller interface. The cast from self relies on the
  // interface's vtable pointer being at the start of the controller member, which is the layout
  // the host itself calls through.
  return NewPlugView(FromController(self)->componentID,
                     static_cast<Steinberg_Vst_IEditController*>(self));
}

// ---- IMidiMapping ----

Steinberg_tresult midiMapping_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return QueryInterface(FromMidi(self), iid, obj);
}
Steinberg_uint32 midiMapping_addRef(void* self) {
  return AddRef(FromMidi(self));
}
Steinberg_uint32 midiMapping_release(void* self) {
  return Release(FromMidi(self));
}
Steinberg_tresult midiMapping_getMidiControllerAssignment(
    void* self, Steinberg_int32 busIndex, Steinberg_int16 channel,
    Steinberg_Vst_CtrlNumber midiControllerNumber, Steinberg_Vst_ParamID* id) {
  // Only the output pointer is checked here; bus, channel and controller number go on as received,
  // for the instance layer to judge.
  if (!id) return Steinberg_kInvalidArgument;
  return instance::GetMIDIControllerAssignment(FromMidi(self)->componentID, busIndex, channel,
                                               midiControllerNumber, id);
}

}  // extern "C"

// The entries are positional and must follow the interface's slot order: the FUnknown functions,
// then IPluginBase, then IComponent. setState and getState have the same signature, so swapping
// them would compile and fail only at run time. The table holds no instance data and is shared by
// every Component.
constexpr Steinberg_Vst_IComponentVtbl kComponentVtbl = {
    component_queryInterface, component_addRef,      component_release,
    component_initialize,     component_terminate,   component_getControllerClassId,
    component_setIoMode,      component_getBusCount, component_getBusInfo,
    component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

// Order matters here too: getLatencySamples and getTailSamples have the same type, so the compiler
// would not notice if they were exchanged.
constexpr Steinberg_Vst_IAudioProcessorVtbl kAudioProcessorVtbl = {
    audio_queryInterface,    audio_addRef,
    audio_release,           audio_setBusArrangements,
    audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples, audio_setupProcessing,
    audio_setProcessing,     audio_process,
    audio_getTailSamples,
};

// normalizedParamToPlain and plainParamToNormalized share a signature, as do the three state
// functions, so check their positions by hand when editing this table.
constexpr Steinberg_Vst_IEditControllerVtbl kEditControllerVtbl = {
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

// The first three slots are the FUnknown functions, as in the other tables, which lets a host
// handle any of these pointers as an FUnknown.
constexpr Steinberg_Vst_IMidiMappingVtbl kMidiMappingVtbl = {
    midiMapping_queryInterface,
    midiMapping_addRef,
    midiMapping_release,
    midiMapping_getMidiControllerAssignment,
};

}  // namespace

// Creates the object for an instance id and returns it with one reference, owned by the caller.
// When memory runs out it returns null and does not release the id.
Steinberg_FUnknown* NewComponent(uintptr_t id) noexcept {
  // malloc reports failure as null, which suits a noexcept function; Release pairs it with free.
  void* mem = std::malloc(sizeof(Component));
  if (!mem) return nullptr;
  // Starts the count at 1 for the returned pointer. The null second members are the back pointers,
  // filled in below.
  auto* c = new (mem) Component{
      .lpVtbl = &kComponentVtbl,
      .audioProcessor = {&kAudioProcessorVtbl, nullptr},
      .editController = {&kEditControllerVtbl, nullptr},
      .midiMapping = {&kMidiMappingVtbl, nullptr},
      .programs = {&kUnitInfoVtbl, nullptr, id},
      .refCount = 1,
      .componentID = id,
  };
  // The back pointers must be set before the object is handed out, because the From helpers follow
  // them without a null check. They hold the object's own address, so a Component must not be
  // copied or moved to another place in memory.
  c->audioProcessor.component = c;
  c->editController.component = c;
  c->midiMapping.component = c;
  // The cast works because the Component begins with its vtable pointer, and that table begins
  // with the FUnknown functions.
  c->programs.owner = reinterpret_cast<Steinberg_FUnknown*>(c);
  return reinterpret_cast<Steinberg_FUnknown*>(c);
}

}  // namespace velkin::bridge
