#include "hostobjects/runloop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace velkin::host {

// ---- RunLoop ----------------------------------------------------------------

const Steinberg_Linux_IRunLoopVtbl RunLoop::vtbl = {
    &RunLoop::queryInterface,
    &RunLoop::addRef,
    &RunLoop::release,
    &RunLoop::registerEventHandler,
    &RunLoop::unregisterEventHandler,
    &RunLoop::registerTimer,
    &RunLoop::unregisterTimer,
};

RunLoop::RunLoop() : face_{&vtbl, this} {}

RunLoop::~RunLoop() {
  // A plug-in that never unregistered still gets its references back.
  for (const Timer& t : timers_) t.handler->lpVtbl->release(t.handler);
  for (const FdHandler& f : fds_) f.handler->lpVtbl->release(f.handler);
}

Ptr<RunLoop> RunLoop::New() {
  return Ptr<RunLoop>::Adopt(new RunLoop);
}

bool RunLoop::registered(Steinberg_Linux_ITimerHandler* h) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [h](const Timer& t) { return t.handler == h; });
}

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
    if (registered(h)) {
      h->lpVtbl->onTimer(h);
      ticks++;
    }
    h->lpVtbl->release(h);
  }
  return ticks;
}

int RunLoop::Advance(uint64_t ms) {
  int ticks = 0;
  for (uint64_t step = 0; step < ms; step++) {
    std::vector<Steinberg_Linux_ITimerHandler*> due;
    for (Timer& t : timers_) {
      if (++t.elapsedMs >= t.intervalMs) {
        t.elapsedMs = 0;
        t.handler->lpVtbl->addRef(t.handler);
        due.push_back(t.handler);
      }
    }
    for (Steinberg_Linux_ITimerHandler* h : due) {
      if (registered(h)) {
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
  for (const FdHandler& f : fds_) polls.push_back({f.fd, POLLIN, 0});
  const size_t registered = polls.size();
  for (int fd : also) polls.push_back({fd, POLLIN, 0});
  if (poll(polls.data(), polls.size(), std::max(timeoutMs, 0)) <= 0) return 0;
  std::vector<FdHandler> ready;
  for (size_t i = 0; i < registered; i++) {
    if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(fds_[i]);
  }
  for (const FdHandler& f : ready) f.handler->lpVtbl->addRef(f.handler);
  int calls = 0;
  for (const FdHandler& f : ready) {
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
    uint64_t wait = ms - advanced;
    if (const std::optional<uint64_t> due = NextDue()) wait = std::min(wait, *due);
    Pump(static_cast<int>(std::min<uint64_t>(wait, 1u << 30)), also);
    count.wakeups++;
    if (woken) woken();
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
RunLoop* loopOf(void* face) {
  return OwnerOf<RunLoop>(face);
}
}  // namespace

Steinberg_tresult RunLoop::queryInterface(void* face, const Steinberg_TUID iid, void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Linux_IRunLoop_iid)) {
    loopOf(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 RunLoop::addRef(void* face) {
  return loopOf(face)->AddRef();
}
Steinberg_uint32 RunLoop::release(void* face) {
  return loopOf(face)->Release();
}

Steinberg_tresult RunLoop::registerEventHandler(void* face, Steinberg_Linux_IEventHandler* handler,
                                                Steinberg_Linux_FileDescriptor fd) {
  RunLoop* l = loopOf(face);
  if (!handler || fd < 0) return Steinberg_kInvalidArgument;
  handler->lpVtbl->addRef(handler);
  l->fds_.push_back({handler, fd});
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::unregisterEventHandler(void* face,
                                                  Steinberg_Linux_IEventHandler* handler) {
  RunLoop* l = loopOf(face);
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
  for (const FdHandler& f : gone) f.handler->lpVtbl->release(f.handler);
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::registerTimer(void* face, Steinberg_Linux_ITimerHandler* handler,
                                         Steinberg_Linux_TimerInterval ms) {
  RunLoop* l = loopOf(face);
  l->registrations_++;
  if (l->registerResult_ != Steinberg_kResultOk) return l->registerResult_;
  if (!handler || ms == 0 || l->registered(handler)) return Steinberg_kInvalidArgument;
  handler->lpVtbl->addRef(handler);
  l->timers_.push_back({handler, ms, 0});
  return Steinberg_kResultOk;
}

Steinberg_tresult RunLoop::unregisterTimer(void* face, Steinberg_Linux_ITimerHandler* handler) {
  RunLoop* l = loopOf(face);
  l->unregistrations_++;
  auto it = std::find_if(l->timers_.begin(), l->timers_.end(),
                         [handler](const Timer& t) { return t.handler == handler; });
  if (!handler || it == l->timers_.end()) return Steinberg_kInvalidArgument;
  l->timers_.erase(it);
  handler->lpVtbl->release(handler);
  return Steinberg_kResultOk;
}

// ---- PlugFrame ------------------------------------------------------------

const Steinberg_IPlugFrameVtbl PlugFrame::vtbl = {
    &PlugFrame::queryInterface,
    &PlugFrame::addRef,
    &PlugFrame::release,
    &PlugFrame::resizeView,
};

PlugFrame::PlugFrame(Ptr<RunLoop> loop) : face_{&vtbl, this}, loop_(std::move(loop)) {}

Ptr<PlugFrame> PlugFrame::New(Ptr<RunLoop> loop) {
  return Ptr<PlugFrame>::Adopt(new PlugFrame(std::move(loop)));
}

namespace {
PlugFrame* frameOf(void* face) {
  return OwnerOf<PlugFrame>(face);
}
}  // namespace

Steinberg_tresult PlugFrame::queryInterface(void* face, const Steinberg_TUID iid, void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  PlugFrame* f = frameOf(face);
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_IPlugFrame_iid)) {
    f->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  if (f->loop_ && SameIID(iid, Steinberg_Linux_IRunLoop_iid)) {
    f->loop_->AddRef();
    *obj = f->loop_->Loop();
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 PlugFrame::addRef(void* face) {
  return frameOf(face)->AddRef();
}
Steinberg_uint32 PlugFrame::release(void* face) {
  return frameOf(face)->Release();
}

Steinberg_tresult PlugFrame::resizeView(void* face, Steinberg_IPlugView* view,
                                        Steinberg_ViewRect* rect) {
  PlugFrame* f = frameOf(face);
  if (!view || !rect) return Steinberg_kInvalidArgument;
  f->resizes_.push_back({view, *rect});
  if (f->resizeResult_ != Steinberg_kResultOk) return f->resizeResult_;
  if (f->callOnSize_) {
    Steinberg_ViewRect granted = *rect;
    view->lpVtbl->onSize(view, &granted);
  }
  return Steinberg_kResultOk;
}

}  // namespace velkin::host
