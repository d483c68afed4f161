// The plug-view call-ins: one function per host operation of a plug-view
// object and its timers, called by the C layer (bridge/plug_view.cpp) with the
// view's handle. Each runs under the fault barrier; a handle that is not (or
// no longer) registered is a fault of the call-in, which answers
// kResultFalse (or nothing).
//
// The C layer passes the instance layer a table of the host calls that only
// the C object can make (through the host's frame and run loop), so that the
// instance layer never calls into the C layer by name.
//
// [main thread] Every function here.
#pragma once

#include <cstdint>

#include "instance/callins.h"
#include "vst3/view.h"
#include "vst3/vst3.h"

namespace velkin::instance {

// A handle of the view handle table; 0 stands for none.
using ViewHandle = uintptr_t;

// The host calls of one C plug-view object, made for its editor.
struct PlugViewHostCalls {
  // Asks the host through the view's frame (IPlugFrame) for a new size: the
  // host's answer, or kResultFalse without a frame.
  Steinberg_tresult (*requestResize)(void* plugView, Steinberg_ViewRect rect);
  // Registers a host timer (through the frame's run loop) whose ticks call
  // PlugViewTimerTick(tick); returns the timer object, or null when there is
  // no run loop or the host refused.
  void* (*startTimer)(void* plugView, uintptr_t tick, uint64_t milliseconds);
  // Unregisters a timer startTimer returned and drops the bridge's hold.
  void (*stopTimer)(void* timer);
  // Registers fd with the frame's run loop, which calls
  // PlugViewTimerTick(ready) whenever fd is readable; returns the
  // registration, or null when there is no run loop or the host refused.
  void* (*watchFd)(void* plugView, uintptr_t ready, int fd);
  // Unregisters what watchFd returned and drops the bridge's hold.
  void (*unwatchFd)(void* watch);
};

// Creates the editor view of an instance for the C object plugView; calls
// stay valid for the object's life. Sets *scalable to 1 when the editor
// scales with the host's content scale. 0 when the instance has no editor.
ViewHandle EditControllerCreateView(InstanceID id, void* plugView, const PlugViewHostCalls* calls,
                                    uint8_t* scalable);

Steinberg_tresult PlugViewSupportsPlatform(ViewHandle view, const char* type);
Steinberg_tresult PlugViewAttach(ViewHandle view, uintptr_t parent, const char* type);
Steinberg_tresult PlugViewRemove(ViewHandle view);
Steinberg_tresult PlugViewGetSize(ViewHandle view, Steinberg_ViewRect* rect);
Steinberg_tresult PlugViewResize(ViewHandle view, Steinberg_ViewRect* rect);
Steinberg_tresult PlugViewCanResize(ViewHandle view);
Steinberg_tresult PlugViewConstrainSize(ViewHandle view, Steinberg_ViewRect* rect);
Steinberg_tresult PlugViewKey(ViewHandle view, char16_t key, int16_t keyCode, int16_t modifiers,
                              bool down);
Steinberg_tresult PlugViewWheel(ViewHandle view, float distance);
Steinberg_tresult PlugViewFocus(ViewHandle view, bool focused);
Steinberg_tresult PlugViewScale(ViewHandle view, float factor);
// The C object is going away: removes the editor if it is still attached
// and forgets the handle.
void PlugViewDestroy(ViewHandle view);
// One host timer tick, or a watched descriptor that became readable; a fault
// in the editor's tick is logged and the timer keeps running.
void PlugViewTimerTick(uintptr_t tick);

}  // namespace velkin::instance
