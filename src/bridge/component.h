// The C interface layer of one plug-in instance: the `Component` object with
// its five interface faces, one shared reference count and the instance ID
// that every slot forwards to the call-in layer.
//
// Every face's first word is its function table, so a pointer to a face is a
// valid VST 3 interface pointer; each face reaches the whole object through
// its back pointer. The object is allocated with the C allocator and freed by
// the release that brings the count to zero.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vst3/vst3.h"

namespace velkin::bridge {

struct Component;

struct AudioProcessorInterface {
  const Steinberg_Vst_IAudioProcessorVtbl* lpVtbl;
  Component* component;
};

struct EditControllerInterface {
  const Steinberg_Vst_IEditControllerVtbl* lpVtbl;
  Component* component;
};

struct MIDIMappingInterface {
  const Steinberg_Vst_IMidiMappingVtbl* iface;
  Component* component;
};

// The IUnitInfo face. It reaches its owner only as an FUnknown, so the
// unit-info slots need nothing of the Component's layout but this struct.
struct ProgramInfoInterface {
  const Steinberg_Vst_IUnitInfoVtbl* iface;
  Steinberg_FUnknown* owner;
  uintptr_t componentID;
};

struct Component {
  const Steinberg_Vst_IComponentVtbl* lpVtbl;  // also the IPluginBase and FUnknown face
  AudioProcessorInterface audioProcessor;
  EditControllerInterface editController;
  MIDIMappingInterface midiMapping;
  ProgramInfoInterface programs;
  std::atomic<uint32_t> refCount;
  uintptr_t componentID;
};

static_assert(offsetof(Component, lpVtbl) == 0);
static_assert(offsetof(AudioProcessorInterface, lpVtbl) == 0);
static_assert(offsetof(EditControllerInterface, lpVtbl) == 0);
static_assert(offsetof(MIDIMappingInterface, iface) == 0);
static_assert(offsetof(ProgramInfoInterface, iface) == 0);

// The IUnitInfo table (unitinfo.cpp).
extern const Steinberg_Vst_IUnitInfoVtbl kUnitInfoVtbl;

// [main thread] A new Component for instance `id` with one reference owned by
// the caller, as its FUnknown face; null when memory cannot be obtained.
Steinberg_FUnknown* NewComponent(uintptr_t id) noexcept;

}  // namespace velkin::bridge
