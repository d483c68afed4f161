// The C interface layer of an editor: the PlugView object with its two faces
// (IPlugView and IPlugViewContentScaleSupport) sharing one reference count,
// the PlugViewTimer object (ITimerHandler) through which the host's run
// loop ticks the editor's timers, and the PlugViewWatch object
// (IEventHandler) through which it tells the editor its window's connection
// has something to read.
//
// Both are allocated zeroed with the C allocator and freed by the release
// that brings their count to zero. Every slot forwards to the plug-view
// call-ins (instance/view_callins.h) with the view's or the timer's handle.
//
// [main thread] All slots except addRef and release, which are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vst3/view.h"
#include "vst3/vst3.h"

namespace velkin::bridge {

struct PlugView;

struct ViewScale {
  const Steinberg_IPlugViewContentScaleSupportVtbl* iface;
  PlugView* view;
};

struct PlugView {
  const Steinberg_IPlugViewVtbl* iface;  // also the FUnknown face
  ViewScale scale;
  std::atomic<uint32_t> references;
  uintptr_t viewHandle;
  Steinberg_Vst_IEditController* owner;  // one reference held
  Steinberg_IPlugFrame* frame;           // one reference held, or null
  uint8_t scalable;
};

struct PlugViewTimer {
  const Steinberg_Linux_ITimerHandlerVtbl* iface;
  Steinberg_Linux_IRunLoop* loop;  // one reference held
  std::atomic<uint32_t> references;
  uintptr_t id;  // the tick's handle; 0 once stopped
};

// The editor's watch on a descriptor (IEventHandler): the host's run loop
// calls it when the descriptor is readable.
struct PlugViewWatch {
  const Steinberg_Linux_IEventHandlerVtbl* iface;
  Steinberg_Linux_IRunLoop* loop;  // one reference held
  std::atomic<uint32_t> references;
  uintptr_t id;  // the handle of what to call; 0 once stopped
};

static_assert(offsetof(PlugView, iface) == 0);
static_assert(offsetof(PlugViewWatch, iface) == 0);
static_assert(offsetof(ViewScale, iface) == 0);
static_assert(offsetof(PlugViewTimer, iface) == 0);

// The editor view of instance `instance`, asked for through its
// edit-controller face `owner`, as an IPlugView with one reference for the
// caller; null when the instance has no editor. The view holds a reference
// to `owner` for its whole life.
Steinberg_IPlugView* NewPlugView(uintptr_t instance, Steinberg_Vst_IEditController* owner) noexcept;

}  // namespace velkin::bridge
