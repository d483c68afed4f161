/*
 * Imitates a host's event loop and window frame for a plug-in's editor. Plug-in code registers
 * timers and descriptor handlers through the C entries, and the loop's owner makes them fire:
 * Advance moves a millisecond count that decides which timers are due, Pump polls the descriptors,
 * and Run joins the two against the steady clock. Callbacks may change the registrations, so each
 * round works on a copied list with references of its own and checks a handler again before
 * calling it. Nothing here locks, so registering and driving belong on one thread.
 */
#include "hostobjects/runloop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace velkin::host {

// ---- RunLoop ----------------------------------------------------------------

const Steinberg_Linux_IRunLoopVtbl RunLoop::kVtbl = {
    &RunLoop::runLoop_queryInterface,
    &RunLoop::runLoop_addRef,
    &RunLoop::runLoop_release,
    &RunLoop::runLoop_registerEventHandler,
    &RunLoop::runLoop_unregisterEventHandler,
    &RunLoop::runLoop_registerTimer,
    &RunLoop::runLoop_unregisterTimer,
};

RunLoop::RunLoop() : face_{&kVtbl, this} {}

RunLoop::~RunLoop() {
  // A plug-in that never unregistered still gets its references back.
  for (const Timer& t : timers_) t.handler->lpVtbl->release(t.handler);
  for (const FdHandler& f : fds_) f.handler->lpVtbl->release(f.handler);
}

Ptr<RunLoop> RunLoop::New() {
  return Ptr<RunLoop>::Adopt(new RunLoop);
}

bool RunLoop::Registered(Steinberg_Linux_ITimerHandler* h) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [h](const Timer& t) { return t.handler == h; });
}

// Leaves each timer's elapsedMs as it is, so a call does not shift when Advance fires next.
int RunLoop::Tick() {
  // A snapshot with references of its own: a tick may unregister any timer
  // (its own included) or register new ones.
  std::vector<Steinberg_Linux_ITimerHandler*> round;
  for (const Timer& t : timers_) {
    t.handler->lpVtbl->addRef(t.handler);
    round.push_back(t.handler);
  }
  int ticks = 0;
  for (Steinberg_Linux_ITimerHandler* h : round) {
    if (Registered(h)) {
      h->lpVtbl->onTimer(h);
      ticks++;
    }
    h->lpVtbl->release(h);
  }
  return ticks;
}

// Moves time in steps of 1 ms so that ticks of different timers come in time order. With new
// timers of 10 and 15 ms, Advance(30) ticks at 10, 15, 20 and twice at 30, so it returns 5. A part
// of an interval left over stays in elapsedMs for the next call.
int RunLoop::Advance(uint64_t ms) {
  int ticks = 0;
  for (uint64_t step = 0; step < ms; step++) {
    std::vector<Steinberg_Linux_ITimerHandler*> due;
    for (Timer& t : timers_) {
      if (++t.elapsedMs >= t.intervalMs) {
        // The counts are updated before any onTimer of this step runs, since a callback may resize
        // timers_, which this loop is walking.
        t.elapsedMs = 0;
        t.handler->lpVtbl->addRef(t.handler);
        due.push_back(t.handler);
      }
    }
    for (Steinberg_Linux_ITimerHandler* h : due) {
      if (Registered(h)) {
        h->lpVtbl->onTimer(h);
        ticks++;
      }
      h->lpVtbl->release(h);
    }
  }
  return ticks;
}

int RunLoop::Pump(int timeoutMs, std::span<const int> also) {
  std::vector<pollfd> polls;
  // Registered descriptors come first, so polls[i] belongs to fds_[i] below. Those from also can
  // end the wait but get no call here.
  for (const FdHandler& f : fds_) polls.push_back({f.fd, POLLIN, 0});
  const size_t registered = polls.size();
  for (int fd : also) polls.push_back({fd, POLLIN, 0});
  // A negative timeout would make poll wait without end, so it is raised to 0. A timeout and a
  // failed poll, such as one interrupted by a signal, both return 0.
  if (poll(polls.data(), polls.size(), std::max(timeoutMs, 0)) <= 0) return 0;
  std::vector<FdHandler> ready;
  for (size_t i = 0; i < registered; i++) {
    // poll reports POLLHUP and POLLERR unasked; passing them on lets the handler notice a closed
    // peer.
    if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(fds_[i]);
  }
  for (const FdHandler& f : ready) f.handler->lpVtbl->addRef(f.handler);
  int calls = 0;
  for (const FdHandler& f : ready) {
    // An earlier callback may have unregistered this handler, which removes it for all its
    // descriptors, so comparing the handler is enough.
    bool still = std::any_of(fds_.begin(), fds_.end(),
                             [&](const FdHandler& g) { return g.handler == f.handler; });
    if (still) {
      f.handler->lpVtbl->onFDIsSet(f.handler, f.fd);
      calls++;
    }
    f.handler->lpVtbl->release(f.handler);
  }
  return calls;
}

std::optional<uint64_t> RunLoop::NextDue() const {
  std::optional<uint64_t> due;
  for (const Timer& t : timers_) {
    const uint64_t left = t.elapsedMs >= t.intervalMs ? 0 : t.intervalMs - t.elapsedMs;
    if (!due || left < *due) due = left;
  }
  return due;
}

RunLoop::RunCount RunLoop::Run(uint64_t ms, std::span<const int> also,
                               const std::function<void()>& woken) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  RunCount count;
  uint64_t advanced = 0;
  while (advanced < ms) {
    // Run(100) with a new 30 ms timer waits 30, 30, 30 and then 10, giving 3 ticks when the
    // wakeups are on time.
    uint64_t wait = ms - advanced;
    if (const std::optional<uint64_t> due = NextDue()) wait = std::min(wait, *due);
    // The cap keeps the 64-bit wait within poll's int; a longer wait takes another turn of the
    // loop.
    Pump(static_cast<int>(std::min<uint64_t>(wait, 1u << 30)), also);
    count.wakeups++;
    if (woken) woken();
    // Measured from start, not summed per turn, so the fractions of a millisecond cut off here are
    // not lost. If the 30 ms timer's wakeup comes at 35, Advance(35) ticks once and the next wait
    // is 25.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const uint64_t elapsed = std::min<uint64_t>(static_cast<uint64_t>(passed.count()), ms);
    if (elapsed > advanced) {
      count.ticks += Advance(elapsed - advanced);
      advanced = elapsed;
    }
  }
  return count;
}

namespace {
RunLoop* LoopOf(void* face) {
  return OwnerOf<RunLoop>(face);
}
}  // namespace

Steinberg_tresult RunLoop::runLoop_queryInterface(void* face, const Steinberg_TUID iid,
                                                  void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Linux_IRunLoop_iid)) {
    LoopOf(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 RunLoop::runLoop_addRef(void* face) {
  return LoopOf(face)->AddRef();
}
Steinberg_uint32 RunLoop::runLoop_release(void* face) {
  return LoopOf(face)->Release();
}

Steinberg_tresult RunLoop::runLoop_registerEventHandler(void* face,
                                                        Steinberg_Linux_IEventHandler* handler,
                                                        Steinberg_Linux_FileDescriptor fd) {
  RunLoop* l = LoopOf(face);
  if (!handler || fd < 0) return Steinberg_kInvalidArgument;
  handler->lpVtbl->addRef(handler);
  l->fds_.push_back({handler, fd});
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::runLoop_unregisterEventHandler(void* face,
                                                          Steinberg_Linux_IEventHandler* handler) {
  RunLoop* l = LoopOf(face);
  auto it = std::find_if(l->fds_.begin(), l->fds_.end(),
                         [handler](const FdHandler& f) { return f.handler == handler; });
  if (!handler || it == l->fds_.end()) return Steinberg_kInvalidArgument;
  // Every registration of the handler goes, as one handler may watch several descriptors.
  std::vector<FdHandler> gone;
  std::erase_if(l->fds_, [&](const FdHandler& f) {
    if (f.handler != handler) return false;
    gone.push_back(f);
    return true;
  });
  // Released only after fds_ is settled, as a last release may run plug-in code that calls back
  // into the loop.
  for (const FdHandler& f : gone) f.handler->lpVtbl->release(f.handler);
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::runLoop_registerTimer(void* face, Steinberg_Linux_ITimerHandler* handler,
                                                 Steinberg_Linux_TimerInterval ms) {
  RunLoop* l = LoopOf(face);
  // Counted before any check, so refused attempts show in Registrations too.
  l->registrations_++;
  if (l->registerResult_ != Steinberg_kResultOk) return l->registerResult_;
  // A handler can have one timer at most, because unregisterTimer and Registered look timers up by
  // handler alone.
  if (!handler || ms == 0 || l->Registered(handler)) return Steinberg_kInvalidArgument;
  handler->lpVtbl->addRef(handler);
  l->timers_.push_back({handler, ms, 0});
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::runLoop_unregisterTimer(void* face,
                                                   Steinberg_Linux_ITimerHandler* handler) {
  RunLoop* l = LoopOf(face);
  l->unregistrations_++;
  auto it = std::find_if(l->timers_.begin(), l->timers_.end(),
                         [handler](const Timer& t) { return t.handler == handler; });
  if (!handler || it == l->timers_.end()) return Steinberg_kInvalidArgument;
  l->timers_.erase(it);
  handler->lpVtbl->release(handler);
  return Steinberg_kResultOk;
}

// ---- PlugFrame ------------------------------------------------------------

const Steinberg_IPlugFrameVtbl PlugFrame::kVtbl = {
    &PlugFrame::plugFrame_queryInterface,
    &PlugFrame::plugFrame_addRef,
    &PlugFrame::plugFrame_release,
    &PlugFrame::plugFrame_resizeView,
};

PlugFrame::PlugFrame(Ptr<RunLoop> loop) : face_{&kVtbl, this}, loop_(std::move(loop)) {}

Ptr<PlugFrame> PlugFrame::New(Ptr<RunLoop> loop) {
  return Ptr<PlugFrame>::Adopt(new PlugFrame(std::move(loop)));
}

namespace {
PlugFrame* FrameOf(void* face) {
  return OwnerOf<PlugFrame>(face);
}
}  // namespace

Steinberg_tresult PlugFrame::plugFrame_queryInterface(void* face, const Steinberg_TUID iid,
                                                      void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  PlugFrame* f = FrameOf(face);
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_IPlugFrame_iid)) {
    f->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  if (f->loop_ && SameIID(iid, Steinberg_Linux_IRunLoop_iid)) {
    // The loop is a separate object: the reference taken is the loop's, not the frame's, and the
    // returned pointer refuses a query for IPlugFrame.
    f->loop_->AddRef();
    *obj = f->loop_->Loop();
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 PlugFrame::plugFrame_addRef(void* face) {
  return FrameOf(face)->AddRef();
}
Steinberg_uint32 PlugFrame::plugFrame_release(void* face) {
  return FrameOf(face)->Release();
}

Steinberg_tresult PlugFrame::plugFrame_resizeView(void* face, Steinberg_IPlugView* view,
                                                  Steinberg_ViewRect* rect) {
  PlugFrame* f = FrameOf(face);
  if (!view || !rect) return Steinberg_kInvalidArgument;
  // Logged before the answer is chosen, so refused requests are kept too. The view is stored
  // without a reference.
  f->resizes_.push_back({view, *rect});
  if (f->resizeResult_ != Steinberg_kResultOk) return f->resizeResult_;
  if (f->callOnSize_) {
    // onSize gets a copy, so a view that writes to the rectangle does not change the caller's.
    Steinberg_ViewRect granted = *rect;
    view->lpVtbl->onSize(view, &granted);
  }
  return Steinberg_kResultOk;
}

}  // namespace velkin::host
