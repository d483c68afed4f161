#include "hostobjects/runloop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>

namespace velkin::host {
namespace {

// Plug-in side objects as small C objects with a count and a callback.
// Each face carries a pointer back to its test object.
template <typename Vtbl, typename T>
struct face {
  const Vtbl* lpVtbl;
  // Points at the object that contains the face. A copied fake would still carry the address of
  // the original, so fakes are used in place and not copied.
  T* self;
};

struct FakeTimer {
  face<Steinberg_Linux_ITimerHandlerVtbl, FakeTimer> iface{&vtbl, this};
  // The test's own reference. The fakes live on the stack and release only counts down, so
  // reaching zero frees nothing.
  int refs = 1;
  int ticks = 0;
  std::function<void()> onTick;

  Steinberg_Linux_ITimerHandler* get() {
    return reinterpret_cast<Steinberg_Linux_ITimerHandler*>(&iface);
  }
  static FakeTimer* of(void* p) { return static_cast<decltype(iface)*>(p)->self; }
  static Steinberg_tresult query(void*, const Steinberg_TUID, void**) {
    return Steinberg_kNoInterface;
  }
  static Steinberg_uint32 addRef(void* p) { return Steinberg_uint32(++of(p)->refs); }
  static Steinberg_uint32 release(void* p) { return Steinberg_uint32(--of(p)->refs); }
  static void tick(void* p) {
    of(p)->ticks++;
    // Calling an empty std::function throws, and most timers here set no callback.
    if (of(p)->onTick) of(p)->onTick();
  }
  // The entries are positional and must follow the order of the interface: the three base calls
  // first, then the timer's own.
  static constexpr Steinberg_Linux_ITimerHandlerVtbl vtbl{&query, &addRef, &release, &tick};
};

struct FakeFdHandler {
  face<Steinberg_Linux_IEventHandlerVtbl, FakeFdHandler> iface{&vtbl, this};
  int refs = 1;
  std::vector<int> fds;

  Steinberg_Linux_IEventHandler* get() {
    return reinterpret_cast<Steinberg_Linux_IEventHandler*>(&iface);
  }
  static FakeFdHandler* of(void* p) { return static_cast<decltype(iface)*>(p)->self; }
  static Steinberg_tresult query(void*, const Steinberg_TUID, void**) {
    return Steinberg_kNoInterface;
  }
  static Steinberg_uint32 addRef(void* p) { return Steinberg_uint32(++of(p)->refs); }
  static Steinberg_uint32 release(void* p) { return Steinberg_uint32(--of(p)->refs); }
  static void onFd(void* p, int fd) { of(p)->fds.push_back(fd); }
  static constexpr Steinberg_Linux_IEventHandlerVtbl vtbl{&query, &addRef, &release, &onFd};
};

TEST(RunLoop, TimersHoldAReferenceAndTickUntilUnregistered) {
  auto loop = RunLoop::New();
  auto* l = loop->Loop();
  FakeTimer a, b;
  ASSERT_EQ(l->lpVtbl->registerTimer(l, a.get(), 16), Steinberg_kResultOk);
  ASSERT_EQ(l->lpVtbl->registerTimer(l, b.get(), 50), Steinberg_kResultOk);
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(l->lpVtbl->registerTimer(l, a.get(), 16), Steinberg_kInvalidArgument);  // twice
  EXPECT_EQ(l->lpVtbl->registerTimer(l, nullptr, 16), Steinberg_kInvalidArgument);
  ASSERT_EQ(loop->Timers().size(), 2u);
  EXPECT_EQ(loop->Timers()[0].intervalMs, 16u);

  EXPECT_EQ(loop->Tick(), 2);
  EXPECT_EQ(a.ticks, 1);
  EXPECT_EQ(b.ticks, 1);
  EXPECT_EQ(a.refs, 2);  // the tick's own reference is given back

  ASSERT_EQ(l->lpVtbl->unregisterTimer(l, a.get()), Steinberg_kResultOk);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(l->lpVtbl->unregisterTimer(l, a.get()), Steinberg_kInvalidArgument);
  loop->Tick();
  EXPECT_EQ(a.ticks, 1);
  EXPECT_EQ(b.ticks, 2);
  // Refused attempts count too: two accepted registrations, the repeated one and the null one make
  // 4. The 2 below are one accepted and one refused removal.
  EXPECT_EQ(loop->Registrations(), 4);
  EXPECT_EQ(loop->Unregistrations(), 2);

  loop.Reset();  // a loop that goes away gives back what it still holds
  EXPECT_EQ(b.refs, 1);
}

TEST(RunLoop, AdvanceTicksPerWholeInterval) {
  auto loop = RunLoop::New();
  auto* l = loop->Loop();
  FakeTimer fast, slow;
  l->lpVtbl->registerTimer(l, fast.get(), 16);
  l->lpVtbl->registerTimer(l, slow.get(), 100);
  // Elapsed time carries over between calls: 15 ms is too short for a tick, and 1 ms more
  // completes the interval of 16.
  EXPECT_EQ(loop->Advance(15), 0);
  EXPECT_EQ(loop->Advance(1), 1);
  EXPECT_EQ(loop->Advance(200), 12 + 2);  // fast: 216/16 = 13 in all; slow: 2
  EXPECT_EQ(fast.ticks, 13);
  EXPECT_EQ(slow.ticks, 2);
  // Locals are destroyed in reverse order, so the timers go before the loop. Left registered, they
  // would be released by the loop after they were gone.
  l->lpVtbl->unregisterTimer(l, fast.get());
  l->lpVtbl->unregisterTimer(l, slow.get());
}

TEST(RunLoop, ATickMayStopItselfAndOthers) {
  auto loop = RunLoop::New();
  auto* l = loop->Loop();
  FakeTimer a, b;
  a.onTick = [&] {
    // Removing a from inside its own tick drops the registration's reference while a is still
    // running; the tick holds one of its own for that time.
    l->lpVtbl->unregisterTimer(l, a.get());
    l->lpVtbl->unregisterTimer(l, b.get());
  };
  l->lpVtbl->registerTimer(l, a.get(), 16);
  l->lpVtbl->registerTimer(l, b.get(), 16);
  EXPECT_EQ(loop->Tick(), 1);  // b was stopped before its turn
  EXPECT_EQ(b.ticks, 0);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
  EXPECT_TRUE(loop->Timers().empty());
}

TEST(RunLoop, RefusedRegistration) {
  auto loop = RunLoop::New();
  loop->SetRegisterResult(Steinberg_kResultFalse);
  FakeTimer a;
  auto* l = loop->Loop();
  EXPECT_EQ(l->lpVtbl->registerTimer(l, a.get(), 16), Steinberg_kResultFalse);
  // A refusal must not keep a reference, or the plug-in's timer would never be freed.
  EXPECT_EQ(a.refs, 1);
  EXPECT_TRUE(loop->Timers().empty());
}

TEST(RunLoop, PumpCallsHandlersOfReadableDescriptors) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto loop = RunLoop::New();
  auto* l = loop->Loop();
  FakeFdHandler h;
  ASSERT_EQ(l->lpVtbl->registerEventHandler(l, h.get(), p[0]), Steinberg_kResultOk);
  EXPECT_EQ(h.refs, 2);
  EXPECT_EQ(loop->Pump(0), 0);  // nothing to read yet
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(loop->Pump(100), 1);
  EXPECT_EQ(h.fds, std::vector<int>{p[0]});
  ASSERT_EQ(l->lpVtbl->unregisterEventHandler(l, h.get()), Steinberg_kResultOk);
  EXPECT_EQ(h.refs, 1);
  EXPECT_EQ(l->lpVtbl->unregisterEventHandler(l, h.get()), Steinberg_kInvalidArgument);
  // The handler only noted the descriptor and left the byte in the pipe, so p[0] is still
  // readable. The zero therefore comes from the removal, not from an empty pipe.
  EXPECT_EQ(loop->Pump(0), 0);
  close(p[0]);
  close(p[1]);
}

// A tool's loop sleeps between ticks instead of spinning: one wakeup per
// tick due (plus a few for rounding), not thousands.
TEST(RunLoop, RunSleepsInPollUntilTheNextTimerOrADescriptor) {
  auto loop = RunLoop::New();
  auto* l = loop->Loop();
  EXPECT_FALSE(loop->NextDue().has_value());
  const RunLoop::RunCount idle = loop->Run(40);
  EXPECT_EQ(idle.ticks, 0);
  EXPECT_LE(idle.wakeups, 3) << "no timer, nothing to watch: one long sleep";

  FakeTimer a;
  ASSERT_EQ(l->lpVtbl->registerTimer(l, a.get(), 20), Steinberg_kResultOk);
  // A new timer is first due one full interval after it is registered.
  EXPECT_EQ(loop->NextDue(), 20u);
  const RunLoop::RunCount ran = loop->Run(100);
  // The ticks fall at 20, 40, 60, 80 and 100 ms, so the one due right at the end of the run still
  // counts.
  EXPECT_EQ(ran.ticks, 5) << "every 20 ms of the 100";
  EXPECT_EQ(a.ticks, 5);
  // Leaves room for three wakeups per tick, since poll may return a little early; a loop that
  // spins would go far beyond it.
  EXPECT_LE(ran.wakeups, 15);

  // A descriptor of the caller's own wakes the loop, which hands it back.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  int woken = 0;
  char c = 0;
  loop->Run(30, std::span<const int>(&p[0], 1), [&] {
    ++woken;
    pollfd f{p[0], POLLIN, 0};
    // Asks first with a zero timeout, because read would block on an empty pipe whose write end is
    // open. Taking the byte out matters as well: left there, it would keep the descriptor readable
    // and wake the loop again at once.
    if (poll(&f, 1, 0) == 1) {
      EXPECT_EQ(read(p[0], &c, 1), 1);
    }
  });
  EXPECT_EQ(c, 'x');
  EXPECT_GE(woken, 1);
  EXPECT_LE(woken, 8);
  l->lpVtbl->unregisterTimer(l, a.get());
  close(p[0]);
  close(p[1]);
}

struct FakeView {
  face<Steinberg_IPlugViewVtbl, FakeView> iface{&vtbl, this};
  std::vector<Steinberg_ViewRect> sizes;
  Steinberg_IPlugView* get() { return reinterpret_cast<Steinberg_IPlugView*>(&iface); }
  static FakeView* of(void* p) { return static_cast<decltype(iface)*>(p)->self; }
  static Steinberg_tresult onSize(void* p, Steinberg_ViewRect* r) {
    of(p)->sizes.push_back(*r);
    return Steinberg_kResultOk;
  }
  // Sets onSize by name and leaves the other entries null, so onSize is the one call a FakeView
  // can take.
  static Steinberg_IPlugViewVtbl makeVtbl() {
    Steinberg_IPlugViewVtbl v{};
    v.onSize = &onSize;
    return v;
  }
  static const Steinberg_IPlugViewVtbl vtbl;
};
// Defined outside the class because makeVtbl can only be called in an initialiser once the class
// is complete.
const Steinberg_IPlugViewVtbl FakeView::vtbl = FakeView::makeVtbl();

bool sameRect(const Steinberg_ViewRect& a, const Steinberg_ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PlugFrame, GrantedResizeCallsOnSizeRefusedDoesNot) {
  auto frame = PlugFrame::New();
  auto* f = frame->Frame();
  FakeView view;
  Steinberg_ViewRect r{10, 20, 510, 420};
  EXPECT_EQ(f->lpVtbl->resizeView(f, view.get(), &r), Steinberg_kResultOk);
  ASSERT_EQ(view.sizes.size(), 1u);
  EXPECT_TRUE(sameRect(view.sizes[0], r));

  frame->SetResizeResult(Steinberg_kResultFalse);
  Steinberg_ViewRect big{10, 20, 9000, 9000};
  // The refused size does not reach the view but is still logged, which is why Resizes holds two
  // entries while the view has seen one.
  EXPECT_EQ(f->lpVtbl->resizeView(f, view.get(), &big), Steinberg_kResultFalse);
  EXPECT_EQ(view.sizes.size(), 1u);
  ASSERT_EQ(frame->Resizes().size(), 2u);
  EXPECT_TRUE(sameRect(frame->Resizes()[1].rect, big));
  EXPECT_EQ(frame->Resizes()[1].view, view.get());
}

TEST(PlugFrame, GivesItsRunLoopToAQuery) {
  auto loop = RunLoop::New();
  auto frame = PlugFrame::New(loop);
  auto* f = frame->Frame();
  void* obj = nullptr;
  ASSERT_EQ(f->lpVtbl->queryInterface(f, Steinberg_Linux_IRunLoop_iid, &obj), Steinberg_kResultOk);
  EXPECT_EQ(obj, loop->Loop());
  // Passing the loop to New makes the frame hold a reference for as long as it lives.
  EXPECT_EQ(loop->RefCount(), 3u);  // ours, the frame's, the query's
  loop->Loop()->lpVtbl->release(loop->Loop());

  auto bare = PlugFrame::New();
  // Any non-null value will do; it shows that a frame without a run loop clears the output when it
  // refuses.
  obj = f;
  EXPECT_EQ(
      bare->Frame()->lpVtbl->queryInterface(bare->Frame(), Steinberg_Linux_IRunLoop_iid, &obj),
      Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, Steinberg_IPlugFrame_iid, &obj), Steinberg_kResultOk);
  EXPECT_EQ(obj, f);
  EXPECT_EQ(frame->RefCount(), 2u);
  f->lpVtbl->release(f);
}

}  // namespace
}  // namespace velkin::host
