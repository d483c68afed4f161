/*
 * Drives an editor view as its host would: attach to an X window, tick, scale, resize, pass keys
 * and focus, remove. The view sits between FakeHost, which holds the timers and records resize
 * requests, and TestContent, which records paints, ticks and events. A second X connection owns
 * the parent window, moves the pointer and reads back pixels. X events and later repaints reach
 * the content during host_.Tick(), so a test ticks first and looks afterwards. Two tests near the
 * end cover parameter drags without X, and the last one ties a drag to a view.
 */
#include "ui/editorkit/editorkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"
#include "hoststream/stream.h"
#include "support/expect_ok.h"
#include "support/xvfb.h"
#include "test_content.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace velkin::editorkit::testing {
namespace {

using native::EventKind;
using velkin::testing::SharedXvfb;
using velkin::testing::Xvfb;
using XHost = native::testing::Host;

// kit_ is borrowed. The onAttached hook sets it, so it is null until a view first reaches that
// call, and after a second Make it keeps its old value until the new view is attached. A test that
// replaces the hook must set kit_ itself if it uses it.
class EditorKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once but TearDown still runs, with x_ and parent_ unset; the check
    // before Destroy there depends on that.
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_NE(SharedXvfb(), nullptr);
    SharedXvfb()->Export();
    x_ = std::make_unique<XHost>(SharedXvfb()->Display());
    ASSERT_TRUE(x_->Ok());
    parent_ = x_->CreateParent(800, 600);
    content_ = std::make_shared<TestContent>();
    content_->onAttached = [this](Kit& kit) { kit_ = &kit; };
  }
  void TearDown() override {
    // The view goes first, while its parent window, the host and the content still exist.
    view_.reset();
    if (x_ && parent_) x_->Destroy(parent_);
  }

  EditorView& Make(Options o = {}) {
    if (o.input == 0) o.input = native::kInputKeyboard;
    o.title = "editorkit test";
    // The new view is built before the assignment destroys the old one, so a reference returned by
    // an earlier Make dangles afterwards.
    view_ = New(host_.Context(), content_, std::move(o));
    return *view_;
  }
  // A cast to a reference throws std::bad_cast if the view lacks the interface, which fails the
  // test at that point.
  framework::ScalableEditor& Scaler() { return dynamic_cast<framework::ScalableEditor&>(*view_); }
  framework::EditorInput& Input() { return dynamic_cast<framework::EditorInput&>(*view_); }

  // The colour the server shows at (x, y) of the parent, after the view's
  // own connection has caught up.
  image::Color ShownAt(int x, int y) {
    if (kit_ && kit_->Window()) (void)kit_->Window()->Alive();
    std::vector<uint8_t> px = x_->GetImage(parent_, x, y, 1, 1);
    if (px.size() < 4) return {};
    // The pixel bytes arrive as blue, green, red. The fourth is ignored and alpha set to 255, so
    // the colours a test expects must be opaque.
    return {px[2], px[1], px[0], 255};
  }
  // Ticks until the content saw an event of kind k (up to ~1 s).
  bool TickUntil(EventKind k) {
    // Each of up to 100 rounds ticks, looks and sleeps 10 ms, so an event that does not come ends
    // in false instead of a hang.
    for (int i = 0; i < 100; ++i) {
      host_.Tick();
      if (content_->Count(k) > 0) return true;
      usleep(10000);
    }
    return false;
  }

  std::unique_ptr<XHost> x_;
  xcb_window_t parent_ = 0;
  FakeHost host_;
  std::shared_ptr<TestContent> content_;
  std::unique_ptr<EditorView> view_;
  Kit* kit_ = nullptr;
};

TEST_F(EditorKitTest, NewAppliesDefaultsAndReportsLogicalSize) {
  EditorView& v = Make();
  EXPECT_EQ(v.InitialSize(), (EditorSize{400, 300}));
  // A fixed-size view does not offer ResizableEditor at all, so the cast tells the two kinds
  // apart; setting constrain below is what adds the interface.
  EXPECT_EQ(dynamic_cast<framework::ResizableEditor*>(&v), nullptr);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  ASSERT_EQ(host_.timers.size(), 1u);
  EXPECT_EQ(host_.timers[0]->interval, std::chrono::milliseconds(16));

  Options own;
  // 15.5 ms is not a whole number of milliseconds, so an interval rounded to them would show.
  own.tick = std::chrono::nanoseconds(15'500'000);
  own.constrain = [](EditorSize s) { return s; };
  view_.reset();
  EditorView& w = Make(own);
  EXPECT_NE(dynamic_cast<framework::ResizableEditor*>(&w), nullptr);
  ASSERT_OK(w.Attach(native::kPlatformX11, parent_));
  EXPECT_EQ(host_.timers.back()->interval, std::chrono::nanoseconds(15'500'000));
}

TEST_F(EditorKitTest, SupportsOnlyTheX11EmbedPlatformItOffers) {
  struct Case {
    std::vector<std::string> platforms;
    const char* asked;
    bool want;
  };
  // An empty list stands for X11 embedding. A list that names something else withdraws it, as the
  // last row shows.
  const Case cases[] = {
      {{}, "X11EmbedWindowID", true},
      {{}, "HWND", false},
      {{}, "", false},
      {{"X11EmbedWindowID"}, "X11EmbedWindowID", true},
      {{"HWND"}, "X11EmbedWindowID", false},
  };
  for (const Case& c : cases) {
    Options o;
    o.platforms = c.platforms;
    EXPECT_EQ(Make(o).SupportsPlatform(c.asked), c.want) << c.asked;
  }
}

TEST_F(EditorKitTest, AttachEmbedsAMappedChildAndPresentsTheFirstFrame) {
  EditorView& v = Make();
  EXPECT_EQ(x_->Children(parent_), 0);
  // Attach creates the window, since the parent had no child after Make, and paints the first
  // frame itself: no tick has run when paints is 1.
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  EXPECT_EQ(x_->Children(parent_), 1);
  ASSERT_NE(kit_, nullptr);
  ASSERT_NE(kit_->Window(), nullptr);
  EXPECT_EQ(kit_->Window()->Size(), (native::Size{400, 300}));
  EXPECT_EQ(content_->paints, 1);
  EXPECT_EQ(kit_->Presented(), 1u);
  EXPECT_EQ(content_->calls.front(), "attached");
  EXPECT_EQ(ShownAt(10, 10), content_->color);
  // The last pixel of a 400 × 300 child placed at the parent's origin.
  EXPECT_EQ(ShownAt(399, 299), content_->color);
  EXPECT_NE(ShownAt(450, 350), content_->color);  // outside the child
}

TEST_F(EditorKitTest, RefusedAttachmentsLeaveNoWindow) {
  EditorView& v = Make();
  struct Case {
    const char* name;
    const char* platform;
    uintptr_t parent;
  };
  const Case cases[] = {{"zero parent", "X11EmbedWindowID", 0}, {"other platform", "HWND", 1}};
  for (const Case& c : cases) {
    // The table's parent is a flag: non-zero picks the real parent_, so the HWND row is refused
    // for its platform and not for its window.
    Error err = v.Attach(c.platform, c.parent ? parent_ : 0);
    EXPECT_TRUE(err.SameAs(ErrInvalidAttachment)) << c.name << ": " << err.Message();
  }
  EXPECT_EQ(host_.timers.size(), 0u);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // A second Attach is refused without disturbing the first, which keeps its one child window and
  // its one timer.
  Error again = v.Attach(native::kPlatformX11, parent_);
  EXPECT_EQ(again.Message(), "editorkit: invalid attachment");
  EXPECT_EQ(x_->Children(parent_), 1);
  EXPECT_EQ(host_.timers.size(), 1u);
}

TEST_F(EditorKitTest, NoConnectionToTheServerBeforeAttachOrForWindowZero) {
  // The number of descriptors the server holds serves as a count of connections: it must stay
  // level through the calls before Attach, then rise by one.
  const int before = SharedXvfb()->ServerDescriptors();
  Options o;
  o.scalable = true;
  EditorView& v = Make(o);
  (void)v.InitialSize();
  EXPECT_OK(Scaler().SetScaleFactor(1.5f));
  EXPECT_TRUE(v.Attach(native::kPlatformX11, 0).SameAs(ErrInvalidAttachment));
  EXPECT_FALSE(Input().OnKey({'a', 0, 0}, true));
  EXPECT_FALSE(Input().OnWheel(1));
  Input().OnFocus(true);
  EXPECT_EQ(SharedXvfb()->ServerDescriptors(), before);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  EXPECT_EQ(SharedXvfb()->ServerDescriptors(), before + 1);
  v.Remove();
  // The server may close its end some time after the view does, so the count is polled for up to
  // 50 × 10 ms.
  for (int i = 0; i < 50 && SharedXvfb()->ServerDescriptors() != before; ++i) usleep(10000);
  EXPECT_EQ(SharedXvfb()->ServerDescriptors(), before);
}

TEST_F(EditorKitTest, TimerFailureRemovesTheWindowAndReturnsTheError) {
  // With the timer refused, Attach hands back the host's own error and leaves neither a child
  // window nor a painted frame, so painting has to wait until the timer has started.
  host_.timerError = hoststream::ErrNotImplemented;
  EditorView& v = Make();
  Error err = v.Attach(native::kPlatformX11, parent_);
  EXPECT_TRUE(err.SameAs(hoststream::ErrNotImplemented)) << err.Message();
  EXPECT_EQ(x_->Children(parent_), 0);
  EXPECT_EQ(content_->paints, 0);
  host_.timerError = {};
  EXPECT_OK(v.Attach(native::kPlatformX11, parent_));  // detached again, so it can retry
}

TEST_F(EditorKitTest, AttachToAVanishedParentFails) {
  EditorView& v = Make();
  xcb_window_t gone = x_->CreateParent(100, 100);
  x_->Destroy(gone);
  // The destroy goes out on the fixture's connection and the attach on the view's, so without Sync
  // the server could handle the attach first.
  x_->Sync();
  Error err = v.Attach(native::kPlatformX11, gone);
  EXPECT_TRUE(Is(err, native::ErrParentGone)) << err.Message();
  EXPECT_EQ(host_.timers.size(), 0u);
}

TEST_F(EditorKitTest, IdleTicksPaintNothingAndChangesPaintOnce) {
  EditorView& v = Make();
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  for (int i = 0; i < 20; ++i) host_.Tick();
  EXPECT_EQ(content_->ticks, 20);
  EXPECT_EQ(content_->paints, 1);
  EXPECT_EQ(kit_->Presented(), 1u);

  content_->color = {10, 220, 30, 255};
  // Changing the colour does not ask for a frame; Invalidate does. It runs in one tick, and the
  // two ticks after it must add no paint, which leaves 1 + 1 = 2.
  content_->onTick = [](Kit& kit) { kit.Invalidate(); };
  host_.Tick();
  content_->onTick = nullptr;
  host_.Tick();
  host_.Tick();
  EXPECT_EQ(content_->paints, 2);
  EXPECT_EQ(kit_->Painted(), 2u);
  EXPECT_EQ(kit_->Presented(), 2u);
  EXPECT_EQ(ShownAt(200, 150), content_->color);
}

// A host that hides its window keeps the view attached: the content keeps
// changing, yet nothing is painted, presented or even ticked until the window
// can be seen again, and then one frame shows the content as it is now.
TEST_F(EditorKitTest, AHiddenViewPaintsNothingAndOneFrameWhenShownAgain) {
  EditorView& v = Make();
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  for (int i = 0; i < 4; ++i) host_.Tick();
  const uint64_t painted = kit_->Painted(), presented = kit_->Presented();
  // The content asks for a repaint in each tick it gets, so a tick that still did work while
  // hidden would raise the counters.
  content_->onTick = [](Kit& kit) { kit.Invalidate(); };

  // Ticks until the window is hidden (or shown) as wanted (up to ~1 s).
  const auto tickUntilHidden = [this](bool want) {
    // The view learns of the change from X events it reads during ticks, so the wait has to tick
    // as well as sleep.
    for (int i = 0; i < 100 && kit_->Window()->Hidden() != want; ++i) {
      host_.Tick();
      usleep(10000);
    }
    return kit_->Window()->Hidden() == want;
  };
  // The parent is unmapped, not the view's own window. The child stays mapped but cannot be seen,
  // and that must count as hidden.
  xcb_unmap_window(x_->Conn(), parent_);
  x_->Sync();
  ASSERT_TRUE(tickUntilHidden(true));
  const uint64_t hiddenPainted = kit_->Painted(), hiddenPresented = kit_->Presented();
  const int ticks = content_->ticks;
  content_->color = {10, 220, 30, 255};
  for (int i = 0; i < 30; ++i) host_.Tick();
  EXPECT_EQ(kit_->Painted(), hiddenPainted);
  EXPECT_EQ(kit_->Presented(), hiddenPresented);
  EXPECT_EQ(content_->ticks, ticks);
  // The tick that heard of it painted at most what it had before.
  EXPECT_LE(hiddenPainted - painted, 1u);
  EXPECT_LE(hiddenPresented - presented, 1u);

  // With the hook gone nothing asks for further frames, so the count must rise by exactly one,
  // however many ticks passed while hidden.
  content_->onTick = nullptr;
  xcb_map_window(x_->Conn(), parent_);
  x_->Sync();
  ASSERT_TRUE(tickUntilHidden(false));
  host_.Tick();
  EXPECT_EQ(kit_->Presented(), hiddenPresented + 1);
  EXPECT_EQ(ShownAt(200, 150), content_->color);
}

TEST_F(EditorKitTest, RemoveStopsTheTimerBeforeDetachedAndLaterTicksDoNothing) {
  std::vector<std::string> log;
  host_.log = &log;
  // The replacement hook still has to set kit_. It writes to the same log as the host, which gives
  // one order for both sides.
  content_->onAttached = [&](Kit& kit) {
    kit_ = &kit;
    log.push_back("attached");
  };
  EditorView& v = Make();
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // A copy of the callback lets the test call it after the host has stopped the timer.
  TickFunc tick = host_.timers[0]->tick;
  content_->onTick = [&](Kit&) { log.push_back("tick"); };
  tick();
  // Detached is logged by the content's call list; merge by appending.
  v.Remove();
  log.push_back(content_->calls.back());
  EXPECT_EQ(log, (std::vector<std::string>{"timer started", "attached", "tick", "timer stopped",
                                           "detached"}));
  EXPECT_EQ(x_->Children(parent_), 0);
  EXPECT_EQ(kit_->Window(), nullptr);

  const int paints = content_->paints, ticks = content_->ticks;
  tick();  // a tick already on its way when the host unregistered
  kit_->Invalidate();
  tick();
  EXPECT_EQ(content_->paints, paints);
  EXPECT_EQ(content_->ticks, ticks);
  v.Remove();  // nothing when detached
  // One stop after two Remove calls: the second must not stop the timer again.
  EXPECT_EQ(host_.timers[0]->stops, 1);
}

TEST_F(EditorKitTest, ReleasingTheViewWhileAttachedRemovesIt) {
  Make();
  ASSERT_OK(view_->Attach(native::kPlatformX11, parent_));
  // Destroying the view does the work of Remove: the timer is stopped, the content told and the
  // window gone. The callback the host still holds must then cope with a view that no longer
  // exists.
  view_.reset();
  EXPECT_EQ(host_.timers[0]->stops, 1);
  EXPECT_EQ(content_->calls.back(), "detached");
  EXPECT_EQ(x_->Children(parent_), 0);
  host_.timers[0]->tick();  // the view is gone: nothing happens
}

TEST_F(EditorKitTest, ScaleFactorBeforeAttachChangesTheSizeTheViewReports) {
  Options o;
  o.scalable = true;
  EditorView& v = Make(o);
  ASSERT_OK(Scaler().SetScaleFactor(1.5f));
  EXPECT_EQ(v.InitialSize(), (EditorSize{600, 450}));
  EXPECT_TRUE(host_.resizes.empty());  // no host window yet
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // 400 × 1.5 = 600 and 300 × 1.5 = 450. The window and the painted frame are in scaled pixels,
  // and the content is told the scale.
  EXPECT_EQ(kit_->Window()->Size(), (native::Size{600, 450}));
  EXPECT_EQ(content_->lastFrame, (EditorSize{600, 450}));
  EXPECT_DOUBLE_EQ(content_->lastScale, 1.5);
  // The host, told the size before it had a window, hears it once more.
  EXPECT_EQ(host_.resizes, (std::vector<EditorSize>{{600, 450}}));
}

TEST_F(EditorKitTest, ScaleWhileAttachedAsksTheHostAndPointerReachesLogicalUnits) {
  Options o;
  o.scalable = true;
  EditorView& v = Make(o);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // This calls Resize from inside SetScaleFactor. The view must already count 600 × 450 as its
  // size when it asks the host, or Resize would refuse it as a fixed-size view does with other
  // sizes.
  host_.onResize = [&](EditorSize s) { EXPECT_OK(v.Resize(s)); };  // a host that grants at once
  ASSERT_OK(Scaler().SetScaleFactor(1.5f));
  EXPECT_EQ(host_.resizes, (std::vector<EditorSize>{{600, 450}}));
  EXPECT_EQ(kit_->Window()->Size(), (native::Size{600, 450}));
  EXPECT_EQ(content_->lastFrame, (EditorSize{600, 450}));

  // Window pixels are divided by the scale: 300 / 1.5 = 200 and 225 / 1.5 = 150.
  x_->MovePointer(300, 225);
  ASSERT_TRUE(TickUntil(EventKind::kPointerMove));
  // A reference into events, so it is read before the clear below.
  const native::Event& e = content_->events.back();
  EXPECT_DOUBLE_EQ(e.x, 200);
  EXPECT_DOUBLE_EQ(e.y, 150);

  // The host's wheel goes to the last pointer position, in logical units.
  content_->events.clear();
  EXPECT_TRUE(Input().OnWheel(2));
  ASSERT_EQ(content_->events.size(), 1u);
  EXPECT_EQ(content_->events[0].kind, EventKind::kWheel);
  EXPECT_DOUBLE_EQ(content_->events[0].wheelY, 2);
  EXPECT_DOUBLE_EQ(content_->events[0].x, 200);
  EXPECT_DOUBLE_EQ(content_->events[0].y, 150);
}

TEST_F(EditorKitTest, ARefusedHostResizeRollsTheScaleBack) {
  Options o;
  o.scalable = true;
  EditorView& v = Make(o);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  host_.resizeError = Error::New("host resizeView returned 1");
  Error err = Scaler().SetScaleFactor(2);
  EXPECT_EQ(err.Message(), "host resizeView returned 1");
  EXPECT_EQ(v.InitialSize(), (EditorSize{400, 300}));
  // 800 × 600 was the size at scale 2. That it is refused now, while 400 × 300 is accepted, shows
  // the scale is back at 1.
  EXPECT_TRUE(v.Resize({800, 600}).SameAs(ErrFixedSize));
  EXPECT_OK(v.Resize({400, 300}));
}

TEST_F(EditorKitTest, ScaleFactorLimits) {
  struct Case {
    bool scalable;
    float factor;
    const char* error;  // null: accepted
    EditorSize size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both ends of the range 0.5 to 8 are accepted. A view without scaling accepts 1, which changes
  // nothing, and answers the other factors with its own error. NaN makes ordered comparisons
  // false, so a range check must be written to reject it.
  const Case cases[] = {
      {false, 1.0f, nullptr, {400, 300}},
      {false, 0.75f, "editorkit: content scaling not supported", {400, 300}},
      {false, nan, "editorkit: content scaling not supported", {400, 300}},
      {true, 8.0f, nullptr, {3200, 2400}},
      {true, 0.5f, nullptr, {200, 150}},
      {true, 8.01f, "editorkit: scale out of range", {400, 300}},
      {true, 0.49f, "editorkit: scale out of range", {400, 300}},
      {true, nan, "editorkit: scale out of range", {400, 300}},
      {true, 1.25f, nullptr, {500, 375}},
      {true, 1.001f, nullptr, {400, 300}},    // 400.4 and 300.3 round down
      {true, 1.00125f, nullptr, {401, 300}},  // 400.5 rounds away from zero
  };
  for (const Case& c : cases) {
    Options o;
    o.scalable = c.scalable;
    // A new view for each row keeps an accepted factor from carrying over, so a refused one must
    // leave 400 × 300.
    EditorView& v = Make(o);
    Error err = Scaler().SetScaleFactor(c.factor);
    if (c.error) {
      EXPECT_EQ(err.Message(), c.error) << c.factor;
    } else {
      EXPECT_OK(err) << c.factor;
    }
    EXPECT_EQ(v.InitialSize(), c.size) << c.factor;
  }
}

TEST_F(EditorKitTest, ResizeOfFixedAndConstrainedViews) {
  EditorView& fixed = Make();
  EXPECT_OK(fixed.Resize({400, 300}));
  EXPECT_EQ(fixed.Resize({401, 300}).Message(), "editorkit: the editor has a fixed size");
  // The size itself is checked before the fixed-size rule, so a zero or negative side gets its own
  // message.
  EXPECT_EQ(fixed.Resize({0, 100}).Message(), "editorkit: invalid size");
  EXPECT_EQ(fixed.Resize({100, -1}).Message(), "editorkit: invalid size");

  Options o;
  // {2000, 800} becomes {1000, 400}. {0, 1} becomes {0, 0} by integer division, and the view then
  // raises both sides to 1.
  o.constrain = [](EditorSize s) { return EditorSize{std::min(s.width, 1000), s.height / 2}; };
  // This replaces the view, so fixed must not be used from here on.
  EditorView& free = Make(o);
  auto& r = dynamic_cast<framework::ResizableEditor&>(free);
  EXPECT_EQ(r.ConstrainSize({2000, 800}), (EditorSize{1000, 400}));
  EXPECT_EQ(r.ConstrainSize({0, 1}), (EditorSize{1, 1}));  // raised to at least 1
  ASSERT_OK(free.Attach(native::kPlatformX11, parent_));
  // Resize takes the size as given: the height stays 200, where constrain would have made it 100.
  // A host that wants the constraint has to call ConstrainSize first.
  ASSERT_OK(free.Resize({300, 200}));
  EXPECT_EQ(kit_->Window()->Size(), (native::Size{300, 200}));
  EXPECT_EQ(free.InitialSize(), (EditorSize{300, 200}));
  EXPECT_EQ(content_->lastFrame, (EditorSize{300, 200}));
  EXPECT_EQ(ShownAt(299, 199), content_->color);
}

TEST_F(EditorKitTest, BackingResolutionPaintsAtTheWindowsPixels) {
  Options o;
  o.backingResolution = true;
  o.constrain = [](EditorSize s) { return s; };
  EditorView& v = Make(o);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // 200 / 400 = 0.5 across and 600 / 300 = 2 down. The smaller ratio becomes the scale, so the
  // content fits, while the frame covers the whole window.
  ASSERT_OK(v.Resize({200, 600}));
  EXPECT_EQ(content_->lastFrame, (EditorSize{200, 600}));
  EXPECT_DOUBLE_EQ(content_->lastScale, 0.5);
}

TEST_F(EditorKitTest, DestroyedParentDeliversOnceThenTheViewRemovesItself) {
  EditorView& v = Make();
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // Destroying an X window destroys its children, so the view's window goes with the parent.
  // Clearing parent_ keeps TearDown from destroying it a second time.
  x_->Destroy(parent_);
  parent_ = 0;
  ASSERT_TRUE(TickUntil(EventKind::kDestroyed));
  EXPECT_EQ(content_->Count(EventKind::kDestroyed), 1);
  EXPECT_EQ(host_.timers[0]->stops, 1);
  EXPECT_EQ(content_->calls.back(), "detached");
  const int ticks = content_->ticks;
  host_.timers[0]->tick();
  EXPECT_EQ(content_->ticks, ticks);
  EXPECT_EQ(kit_->Window(), nullptr);
}

TEST_F(EditorKitTest, HostRemovingTheViewInsideItsCallsStopsEachStep) {
  // Inside the timer registration.
  {
    EditorView& v = Make();
    // Remove runs while Attach is in the middle of registering the timer. Attach must notice this
    // when the registration returns, see that the new timer is stopped and report failure.
    host_.duringStartTimer = [&] { v.Remove(); };
    Error err = v.Attach(native::kPlatformX11, parent_);
    EXPECT_EQ(err.Message(), "editorkit: view removed during timer registration");
    EXPECT_EQ(host_.timers.back()->stops, 1);
    // The hook refers to this block's view, which the next Make destroys, so it is cleared first.
    host_.duringStartTimer = nullptr;
    EXPECT_EQ(x_->Children(parent_), 0);
  }
  // Inside the content's Attached.
  {
    EditorView& v = Make();
    // This replaces the fixture's hook, so later attaches in this test do not set kit_, and the
    // blocks below do without it.
    content_->onAttached = [&](Kit&) { v.Remove(); };
    Error err = v.Attach(native::kPlatformX11, parent_);
    EXPECT_EQ(err.Message(), "editorkit: view removed during attachment");
    EXPECT_EQ(content_->paints, 0);
    content_->onAttached = nullptr;
  }
  // Inside the host resize request of a scale change: the scale stands,
  // since the view was removed meanwhile.
  {
    Options o;
    o.scalable = true;
    EditorView& v = Make(o);
    ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
    host_.onResize = [&](EditorSize) { v.Remove(); };
    host_.resizeError = Error::New("refused");
    EXPECT_FALSE(Scaler().SetScaleFactor(2).Message().empty());
    // 400 × 300 at scale 2. Had the view still been attached, the refusal would have rolled this
    // back to 400 × 300.
    EXPECT_EQ(v.InitialSize(), (EditorSize{800, 600}));
    host_.onResize = nullptr;
  }
  // From the content, while handling an event inside the pump.
  {
    EditorView& v = Make();
    ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
    content_->onEvent = [&](Kit&, const native::Event&) {
      v.Remove();
      return true;
    };
    // Two moves, so that another event may already be waiting when the handler of the first
    // removes the view.
    x_->MovePointer(50, 50);
    x_->MovePointer(60, 60);
    for (int i = 0; i < 100 && content_->events.empty(); ++i) {
      host_.Tick();
      usleep(10000);
    }
    EXPECT_EQ(content_->events.size(), 1u);  // the pump stopped with the window
    EXPECT_EQ(content_->calls.back(), "detached");
    EXPECT_EQ(x_->Children(parent_), 0);
  }
}

TEST_F(EditorKitTest, HostKeysAndFocusReachTheContentOnlyWhenAttached) {
  EditorView& v = Make();
  EXPECT_FALSE(Input().OnKey({'x', 0, 0}, true));
  EXPECT_TRUE(content_->keys.empty());
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  EXPECT_TRUE(Input().OnKey({'x', 5, 1}, true));
  // This call returns false, yet its key is recorded below, so the result does not tell whether
  // the content got the key.
  EXPECT_FALSE(Input().OnKey({0, 5, 1}, false));
  ASSERT_EQ(content_->keys.size(), 2u);
  EXPECT_EQ(content_->keys[0].first.code, 5);
  EXPECT_FALSE(content_->keys[1].second);
  Input().OnFocus(true);
  Input().OnFocus(false);
  EXPECT_EQ(content_->Count(EventKind::kFocusIn), 1);
  EXPECT_EQ(content_->Count(EventKind::kFocusOut), 1);

  // A content without the optional contracts: no host keys.
  view_ = New(host_.Context(), std::make_shared<PlainContent>(), {});
  EXPECT_EQ(view_->InitialSize(), (EditorSize{120, 80}));
  ASSERT_OK(view_->Attach(native::kPlatformX11, parent_));
  // The view still offers EditorInput, since Input() would throw otherwise, but it answers false
  // even while attached.
  EXPECT_FALSE(Input().OnKey({'x', 0, 0}, true));
}

// ---- drags ------------------------------------------------------------------

TEST(ParamDragTest, SetClampsAndIgnoresNaN) {
  struct Case {
    double value;
    const char* sent;  // null: nothing sent
  };
  // Values are clamped to 0..1, so 1.7 is sent as 1 and -0.2 as 0. NaN has no nearest bound and is
  // dropped, but begin and end still come as a pair.
  const Case cases[] = {
      {1.7, "perform 1 1"}, {-0.2, "perform 1 0"}, {0.3, "perform 1 0.3"}, {std::nan(""), nullptr}};
  for (const Case& c : cases) {
    FakeParams p;
    ParamDrag d(&p);
    ASSERT_OK(d.Begin(1, 0, 0));
    d.Set(c.value);
    d.End();
    std::vector<std::string> want{"begin 1"};
    if (c.sent) want.push_back(c.sent);
    want.push_back("end 1");
    EXPECT_EQ(p.log, want) << c.value;
  }
}

TEST(ParamDragTest, BeginEndAndTheirFailures) {
  FakeParams p;
  ParamDrag d(&p);
  d.Set(0.5);  // idle: nothing
  d.End();
  EXPECT_TRUE(p.log.empty());

  // An unknown id is refused before any begin is reported, so the log stays empty and the drag
  // idle.
  EXPECT_TRUE(d.Begin(99, 0, 0).SameAs(ErrUnknownParameter));
  EXPECT_EQ(d.Begin(99, 0, 0).Message(), "editorkit: unknown parameter");
  EXPECT_FALSE(d.Active());
  EXPECT_TRUE(p.log.empty());

  d.horizontal = false;
  ASSERT_OK(d.Begin(1, 10, 20));
  // No Set has taken effect, so 0.25 is the parameter's own value, picked up by Begin. A vertical
  // drag keeps -y, here -20, because y grows downwards on the screen and moving up should count as
  // an increase.
  EXPECT_DOUBLE_EQ(d.Value(), 0.25);
  EXPECT_DOUBLE_EQ(d.Last(), -20);
  d.horizontal = true;
  ASSERT_OK(d.Begin(2, 10, 20));  // ends the running gesture first
  EXPECT_DOUBLE_EQ(d.Last(), 10);
  EXPECT_EQ(d.Id(), 2u);
  EXPECT_EQ(p.log, (std::vector<std::string>{"begin 1", "end 1", "begin 2"}));

  p.log.clear();
  d.End();
  // Here begin is reached and logged, but refused. The gesture has not started, so no end may
  // follow and Set sends nothing.
  p.beginError = Error::New("refused");
  EXPECT_EQ(d.Begin(1, 0, 0).Message(), "refused");
  EXPECT_FALSE(d.Active());
  d.Set(0.9);
  EXPECT_EQ(p.log, (std::vector<std::string>{"end 2", "begin 1"}));
}

// An embedder (a GTK socket sizing its child to its allocation) resizes the
// child itself: the content stays as it was at the top left, the rest of a
// larger window shows the surround colour, a smaller one clips, and the
// host's notion of the view's size follows the window.
TEST_F(EditorKitTest, AnEmbedderResizeKeepsTheContentAndShowsTheSurroundAround) {
  // The new parent is larger than the window sizes used below, which leaves bare parent to probe
  // around them. Keeping it in parent_ lets TearDown destroy it.
  x_->Destroy(parent_);
  parent_ = x_->CreateParent(1000, 700);  // black where nothing covers it
  content_->logical = {768, 512};
  Options o;
  o.surround = {60, 33, 23, 255};
  EditorView& v = Make(o);
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  host_.Tick();
  const image::Color content = content_->color, surround = o.surround, outside{0, 0, 0, 255};
  const uint32_t child = Backend(*kit_->Window()).Id();
  // Resizes the view's window directly on the server, past the view's own Resize, then ticks until
  // the view has heard of it, for at most 20 sleeps of 5 ms. The tick after the loop gives it one
  // more chance to repaint.
  const auto embedderSizes = [&](uint32_t w, uint32_t h) {
    // X reads the values in the order of the mask bits, lowest first, so width comes before
    // height.
    const uint32_t wh[] = {w, h};
    xcb_configure_window(x_->Conn(), child, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
    x_->Sync();
    for (int i = 0; i < 20 && kit_->Window()->Size() != native::Size{int32_t(w), int32_t(h)}; ++i) {
      usleep(5000);
      host_.Tick();
    }
    host_.Tick();
  };
  struct Probe {
    int x, y;
    const image::Color* want;
    const char* what;
  };
  const auto check = [&](std::initializer_list<Probe> probes, const char* when) {
    for (const Probe& p : probes) {
      const image::Color got = ShownAt(p.x, p.y);
      EXPECT_EQ(got, *p.want) << when << ": " << p.what << " at " << p.x << "," << p.y << " is "
                              << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
  };

  // The window gains 960 - 768 = 192 columns to the right of the content and 600 - 512 = 88 rows
  // below it. The probes sit on both sides of these edges.
  embedderSizes(960, 600);
  EXPECT_EQ(kit_->Window()->Size(), (native::Size{960, 600}));
  ASSERT_FALSE(host_.sized.empty());
  EXPECT_EQ(host_.sized.back(), (EditorSize{960, 600}));
  EXPECT_EQ(content_->lastFrame, (EditorSize{768, 512})) << "the content keeps its size";
  check({{0, 0, &content, "content"},
         {767, 511, &content, "content's last pixel"},
         {768, 0, &surround, "right of the content"},
         {959, 300, &surround, "right edge"},
         {0, 512, &surround, "below the content"},
         {959, 599, &surround, "window's last pixel"},
         {960, 300, &outside, "right of the window"},
         {500, 600, &outside, "below the window"}},
        "960 x 600");
  // Pointer positions still reach the content in its own units.
  x_->MovePointer(384, 256);
  x_->Sync();
  // Earlier events are dropped so that the wait ends on this move and not on an older one.
  content_->events.clear();
  ASSERT_TRUE(TickUntil(EventKind::kPointerMove));
  EXPECT_EQ(content_->events.back().x, 384);
  EXPECT_EQ(content_->events.back().y, 256);

  // (700, 300) showed content at 960 × 600 and must now show the bare parent.
  embedderSizes(600, 400);
  EXPECT_EQ(host_.sized.back(), (EditorSize{600, 400}));
  check({{599, 399, &content, "clipped content"},
         {700, 300, &outside, "where the window was"},
         {100, 550, &outside, "below the smaller window"}},
        "600 x 400");

  // At exactly the content's size no surround is left: the window's last pixel is the content's.
  embedderSizes(768, 512);
  EXPECT_EQ(host_.sized.back(), (EditorSize{768, 512}));
  check({{767, 511, &content, "content"},
         {800, 100, &outside, "right of the window"},
         {100, 530, &outside, "below the window"}},
        "back at 768 x 512");

  // Removed after the embedder had its way: the host hears the view's own
  // size again, which the next window opens at.
  embedderSizes(900, 560);
  // Counted after the resize, so that the one report Remove makes stands apart from those the
  // embedder caused.
  const size_t reports = host_.sized.size();
  v.Remove();
  ASSERT_EQ(host_.sized.size(), reports + 1);
  EXPECT_EQ(host_.sized.back(), (EditorSize{768, 512}));
}

TEST_F(EditorKitTest, FocusLossEndsARunningDragOnceBeforeTheContentSeesIt) {
  ParamDrag drag(host_.params.get());
  std::vector<std::string>& log = host_.params->log;
  // Writing the content's events to the parameter log puts both in one sequence, which is how the
  // end of the gesture is shown to come before the content's focus event.
  content_->onEvent = [&](Kit&, const native::Event& e) {
    log.push_back("content " + std::to_string(static_cast<int>(e.kind)));
    return true;
  };
  EditorView& v = Make();
  ASSERT_OK(v.Attach(native::kPlatformX11, parent_));
  // Tracked twice and losing focus twice, the drag must still end once, although the content hears
  // of both focus losses.
  kit_->Track(&drag);
  kit_->Track(&drag);
  ASSERT_OK(drag.Begin(2, 0, 0));
  drag.Set(0.75);
  Input().OnFocus(false);
  Input().OnFocus(false);
  const std::string out = "content " + std::to_string(static_cast<int>(EventKind::kFocusOut));
  EXPECT_EQ(log, (std::vector<std::string>{"begin 2", "perform 2 0.75", "end 2", out, out}));

  // Removal ends a running gesture too.
  log.clear();
  // The drag is still tracked after its first gesture, so this one needs no new Track call.
  ASSERT_OK(drag.Begin(1, 0, 0));
  v.Remove();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "end 1"}));
}

}  // namespace
}  // namespace velkin::editorkit::testing
