// IRunLoop and IPlugFrame as a Linux host gives them to a plug-in's editor.
// The run loop does not run by itself: a test drives it with Tick, Advance or
// Pump on its user-interface thread, a tool with Run, which sleeps in poll
// between the timers' ticks as a host's event loop does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hostobjects/object.h"
#include "vst3/view.h"

namespace velkin::host {

class RunLoop final : public Object {
 public:
  struct Timer {
    Steinberg_Linux_ITimerHandler* handler;  // holds one reference
    uint64_t intervalMs;
    uint64_t elapsedMs;  // since its last tick, for Advance
  };
  struct FdHandler {
    Steinberg_Linux_IEventHandler* handler;  // holds one reference
    int fd;
  };

  static Ptr<RunLoop> New();
  ~RunLoop() override;

  // The interface pointer (no reference added).
  Steinberg_Linux_IRunLoop* Loop() { return reinterpret_cast<Steinberg_Linux_IRunLoop*>(&face_); }

  // registerTimer answers this (anything but kResultOk: the timer is refused).
  void SetRegisterResult(Steinberg_tresult r) { registerResult_ = r; }

  // [main thread] Calls onTimer of every timer registered now, once each, in
  // registration order. A timer unregistered by an earlier tick of the same
  // round is skipped. Returns the number of ticks delivered.
  int Tick();
  // Lets ms milliseconds pass: each timer ticks once per whole interval
  // elapsed. Returns the number of ticks delivered.
  int Advance(uint64_t ms);
  // Waits in poll up to timeoutMs for the registered descriptors and those
  // in also, and calls onFDIsSet for each readable registered one; with
  // nothing to watch it simply sleeps. Returns the number of calls.
  int Pump(int timeoutMs, std::span<const int> also = {});
  // Milliseconds until the first timer is due by Advance's count (0: one is
  // due now), or nothing without timers.
  std::optional<uint64_t> NextDue() const;

  struct RunCount {
    int ticks = 0;    // onTimer calls
    int wakeups = 0;  // returns from poll
  };
  // [main thread] Runs the loop for ms of the wall clock as a host's event
  // loop does: sleeps in poll until the next timer is due or a descriptor
  // (registered, or one of also) is readable, serves what is ready, lets
  // the timers tick for the time that passed, and calls woken (when set)
  // after every wakeup, for the caller's own descriptors.
  RunCount Run(uint64_t ms, std::span<const int> also = {},
               const std::function<void()>& woken = {});

  const std::vector<Timer>& Timers() const { return timers_; }
  const std::vector<FdHandler>& FdHandlers() const { return fds_; }
  int Registrations() const { return registrations_; }
  int Unregistrations() const { return unregistrations_; }

 private:
  RunLoop();
  bool Registered(Steinberg_Linux_ITimerHandler* h) const;

  static Steinberg_tresult runLoop_queryInterface(void* self, const Steinberg_TUID iid, void** obj);
  static Steinberg_uint32 runLoop_addRef(void* self);
  static Steinberg_uint32 runLoop_release(void* self);
  static Steinberg_tresult runLoop_registerEventHandler(void* self,
                                                        Steinberg_Linux_IEventHandler* handler,
                                                        Steinberg_Linux_FileDescriptor fd);
  static Steinberg_tresult runLoop_unregisterEventHandler(void* self,
                                                          Steinberg_Linux_IEventHandler* handler);
  static Steinberg_tresult runLoop_registerTimer(void* self, Steinberg_Linux_ITimerHandler* handler,
                                                 Steinberg_Linux_TimerInterval ms);
  static Steinberg_tresult runLoop_unregisterTimer(void* self,
                                                   Steinberg_Linux_ITimerHandler* handler);
  static const Steinberg_Linux_IRunLoopVtbl kVtbl;

  Face face_;
  std::vector<Timer> timers_;
  std::vector<FdHandler> fds_;
  Steinberg_tresult registerResult_ = Steinberg_kResultOk;
  int registrations_ = 0, unregistrations_ = 0;
};

class PlugFrame final : public Object {
 public:
  struct Resize {
    Steinberg_IPlugView* view;
    Steinberg_ViewRect rect;
  };

  // A frame that gives loop (when set) to a query for IRunLoop, as Linux
  // hosts do; without one the query is refused.
  static Ptr<PlugFrame> New(Ptr<RunLoop> loop = {});

  Steinberg_IPlugFrame* Frame() { return reinterpret_cast<Steinberg_IPlugFrame*>(&face_); }

  // resizeView answers this. A granted request (kResultOk) is followed by
  // the view's onSize with the same rectangle before resizeView returns,
  // as a host that resizes its window at once does, unless turned off.
  void SetResizeResult(Steinberg_tresult r) { resizeResult_ = r; }
  void SetCallOnSize(bool call) { callOnSize_ = call; }
  // Every resizeView call, in order.
  const std::vector<Resize>& Resizes() const { return resizes_; }

 private:
  explicit PlugFrame(Ptr<RunLoop> loop);

  static Steinberg_tresult plugFrame_queryInterface(void* self, const Steinberg_TUID iid,
                                                    void** obj);
  static Steinberg_uint32 plugFrame_addRef(void* self);
  static Steinberg_uint32 plugFrame_release(void* self);
  static Steinberg_tresult plugFrame_resizeView(void* self, Steinberg_IPlugView* view,
                                                Steinberg_ViewRect* rect);
  static const Steinberg_IPlugFrameVtbl kVtbl;

  Face face_;
  Ptr<RunLoop> loop_;
  Steinberg_tresult resizeResult_ = Steinberg_kResultOk;
  bool callOnSize_ = true;
  std::vector<Resize> resizes_;
};

}  // namespace velkin::host
