// The plug-view object and the editor behind it, driven the way Linux hosts
// drive them: through the instance's IEditController face and the IPlugView
// function table, with a real child window in a private Xvfb.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hoststream/stream.h"
#include "support/expect_ok.h"
#include "view_support.h"

// Host rectangles compared and printed (global: the record is a C type).
inline bool operator==(const Steinberg_ViewRect& a, const Steinberg_ViewRect& b) {
  // The record is four 32-bit integers with no padding between them, so comparing bytes is the
  // same as comparing the fields.
  return std::memcmp(&a, &b, sizeof a) == 0;
}
// Lets GoogleTest print a failing rectangle as its four edges instead of as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Steinberg_ViewRect& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace velkin::instance::testing {
namespace {

using host::ComponentHandler;
using host::PlugFrame;
using host::Ptr;
using host::RunLoop;
using native::EventKind;
using velkin::testing::SharedXvfb;
using velkin::testing::Xvfb;
using XHost = native::testing::Host;
using Kind = ComponentHandler::Kind;

// The platform type string under which a VST 3 host passes an X11 window ID to attached.
constexpr const char* kX11 = "X11EmbedWindowID";

// A plain view of one created object. Copies share the same single reference and do no counting,
// and the fixture gives that reference back in TearDown.
struct Instance {
  Steinberg_FUnknown* unknown = nullptr;
  bridge::Component* object() const { return reinterpret_cast<bridge::Component*>(unknown); }
  // The controller face is a field inside the component, so its address serves as the interface
  // pointer and no query or extra reference is involved.
  Steinberg_Vst_IEditController* controller() const {
    return reinterpret_cast<Steinberg_Vst_IEditController*>(&object()->editController);
  }
  // Reads the count directly, so looking at it does not change it as an addRef and release pair
  // would for a moment.
  uint32_t refs() const { return object()->refCount.load(); }
};

// Holds what a host would hold: parent window, run loop, frame, component handler, and one
// reference for each instance and view it made. Tests change the script first and create views
// afterwards, because the processor and editor read it when they are created.
class PlugViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here still leads to TearDown, which is why TearDown tests x_
    // before using it.
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_NE(SharedXvfb(), nullptr);
    SharedXvfb()->Export();
    x_ = std::make_unique<XHost>(SharedXvfb()->Display());
    ASSERT_TRUE(x_->Ok());
    parent_ = x_->CreateParent(800, 600);
    // Class registration is shared by the whole process, so it is reset before registering here
    // and again in TearDown.
    product::ResetForTesting();
    script_ = std::make_shared<EditorScript>();
    ASSERT_OK(
        product::RegisterClasses({std::make_shared<EditorPlugin>("org.test.editor", script_)}));
    // Derived from the same string the plug-in gives as its ID, so CreateComponent finds the
    // registered class.
    cid_ = framework::GenerateDeterministicUID("org.test.editor");
    // The baseline for leak checks. Tests compare with it instead of with zero.
    handlesBefore_ = viewhandles::Count();
  }
  void TearDown() override {
    // Views go first, as a view holds a reference to its instance. The instances then drop their
    // last references, the handle count is compared, and the parent window is destroyed when no
    // view is left inside it.
    for (Steinberg_IPlugView* v : views_) v->lpVtbl->release(v);
    views_.clear();
    for (Instance& i : instances_) i.unknown->lpVtbl->release(i.unknown);
    instances_.clear();
    if (x_) {
      EXPECT_EQ(viewhandles::Count(), handlesBefore_) << "handles left behind";
      if (parent_) x_->Destroy(parent_);
    }
    product::ResetForTesting();
  }

  Instance NewInstance() {
    Instance i{bridge::CreateComponent(reinterpret_cast<const char*>(cid_.data()))};
    EXPECT_NE(i.unknown, nullptr);
    // Every instance reports to the same handler, so its call list mixes the edits of all
    // instances in a test.
    i.controller()->lpVtbl->setComponentHandler(i.controller(), handler_->Handler());
    instances_.push_back(i);
    return i;
  }
  // createView on a new instance (or the given one); kept for TearDown.
  Steinberg_IPlugView* NewView(const char* name = "editor", Instance* on = nullptr) {
    // Without a given instance each call creates a new one. Two calls therefore give two views of
    // two instances, not two views of one.
    Instance i = on ? *on : NewInstance();
    Steinberg_IPlugView* v = i.controller()->lpVtbl->createView(i.controller(), name);
    // A refused view is null and must not be stored, since TearDown calls through every pointer in
    // the list.
    if (v) views_.push_back(v);
    return v;
  }
  // Releases a view the fixture holds, now.
  uint32_t Release(Steinberg_IPlugView* v) {
    // Taken off the list before the release, so that TearDown does not release it a second time.
    // The returned count lets a test check that it was the last reference.
    std::erase(views_, v);
    return v->lpVtbl->release(v);
  }
  // The index is the order in which editors were created. The checked access throws if no such
  // editor was made.
  TestContent& Content(size_t i = 0) { return *script_->contents.at(i); }

  static Steinberg_ViewRect Size(Steinberg_IPlugView* v) {
    // Starts with values no test expects, so a call that reports success without writing is
    // noticed.
    Steinberg_ViewRect r{-1, -1, -1, -1};
    EXPECT_EQ(v->lpVtbl->getSize(v, &r), Steinberg_kResultOk);
    return r;
  }
  static Steinberg_tresult Attach(Steinberg_IPlugView* v, uintptr_t parent) {
    // The window ID itself travels in the pointer argument; it is not the address of anything.
    return v->lpVtbl->attached(v, reinterpret_cast<void*>(parent), kX11);
  }
  static Steinberg_IPlugViewContentScaleSupport* Scale(Steinberg_IPlugView* v) {
    void* obj = nullptr;
    if (v->lpVtbl->queryInterface(v, Steinberg_IPlugViewContentScaleSupport_iid, &obj) !=
        Steinberg_kResultOk) {
      return nullptr;
    }
    auto* s = static_cast<Steinberg_IPlugViewContentScaleSupport*>(obj);
    s->lpVtbl->release(s);  // the view's own reference keeps the face valid
    return s;
  }
  static Steinberg_tresult SetScale(Steinberg_IPlugView* v, float f) {
    Steinberg_IPlugViewContentScaleSupport* s = Scale(v);
    return s ? s->lpVtbl->setContentScaleFactor(s, f) : Steinberg_kNoInterface;
  }

  // The colour the server shows at (x, y) of window w.
  image::Color ShownAt(xcb_window_t w, int x, int y) {
    x_->Sync();
    std::vector<uint8_t> px = x_->GetImage(w, x, y, 1, 1);
    if (px.size() < 4) return {};
    // The first three bytes of the pixel are in the reverse order of Color's channels, hence 2, 1,
    // 0. Alpha is set to 255 so that the result compares equal with an opaque content colour.
    return {px[2], px[1], px[0], 255};
  }
  // Ticks the host's run loop until pred holds (up to ~1 s).
  template <typename P>
  bool TickUntil(P pred) {
    // 100 rounds of 10 ms make the limit of about a second. The condition is tested right after
    // each tick, so a quick success does not sleep at all.
    for (int i = 0; i < 100; ++i) {
      loop_->Tick();
      if (pred()) return true;
      usleep(10000);
    }
    return false;
  }

  std::unique_ptr<XHost> x_;
  xcb_window_t parent_ = 0;
  std::shared_ptr<EditorScript> script_;
  framework::UID cid_{};
  size_t handlesBefore_ = 0;
  // Kept by the fixture, so its recorded calls can still be read after a view is gone.
  Ptr<ComponentHandler> handler_ = ComponentHandler::New();
  Ptr<RunLoop> loop_ = RunLoop::New();
  // Must stay below loop_: members are initialized in the order of declaration, and this
  // initializer uses the loop.
  Ptr<PlugFrame> frame_ = PlugFrame::New(loop_);
  std::vector<Instance> instances_;
  std::vector<Steinberg_IPlugView*> views_;
};

// ---- creation, interfaces, references ------------------------------------

TEST_F(PlugViewTest, CreateViewOnlyForTheEditorNameOfAnInstanceWithAnEditor) {
  // The name has to match exactly: a capital letter, an empty string and a null pointer are all
  // refused.
  EXPECT_EQ(NewView("Editor"), nullptr);
  EXPECT_EQ(NewView(""), nullptr);
  EXPECT_EQ(NewView(nullptr), nullptr);
  // The script is read when the editor is created, so the change affects the next NewView without
  // registering the class again.
  script_->noView = true;
  EXPECT_EQ(NewView(), nullptr);
  script_->noView = false;
  script_->logical = {0, 300};
  EXPECT_EQ(NewView(), nullptr);  // an initial size below 1 x 1
  // The refused views left no handle behind, although their instances are still alive until
  // TearDown.
  EXPECT_EQ(viewhandles::Count(), handlesBefore_);
  script_->logical = {400, 300};

  Steinberg_IPlugView* v = NewView();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 400, 300}));
  EXPECT_EQ(v->lpVtbl->getSize(v, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(v->lpVtbl->isPlatformTypeSupported(v, kX11), Steinberg_kResultOk);
  EXPECT_EQ(v->lpVtbl->isPlatformTypeSupported(v, "HWND"), Steinberg_kResultFalse);
  // A null type counts as an unsupported platform here, while attached treats it as an invalid
  // argument.
  EXPECT_EQ(v->lpVtbl->isPlatformTypeSupported(v, nullptr), Steinberg_kResultFalse);
  // The options contain no constrain function, which makes this a fixed-size editor.
  EXPECT_EQ(v->lpVtbl->canResize(v), Steinberg_kResultFalse);
}

TEST_F(PlugViewTest, AnInstanceWithoutTheCapabilityHasNoView) {
  // The plug-in then creates a processor that does not implement the editor interface at all.
  script_->offerEditor = false;
  EXPECT_EQ(NewView(), nullptr);
}

// What the instance offers is decided once, when it is created: an editor the
// processor implements but does not offer is never asked for.
TEST_F(PlugViewTest, AnEditorTheProcessorDoesNotOfferIsNeverCreated) {
  script_->withdrawEditor = true;
  EXPECT_EQ(NewView(), nullptr);
  // CreateEditor adds an entry to contents as it builds an editor, so an empty list proves it did
  // not get that far.
  EXPECT_TRUE(script_->contents.empty());
  script_->withdrawEditor = false;
  // This call creates a second instance, which reads the changed script. The first one keeps the
  // decision made at its own creation.
  EXPECT_NE(NewView(), nullptr);
  EXPECT_EQ(script_->contents.size(), 1u);
}

TEST_F(PlugViewTest, InterfacesShareOneCountAndTheViewHoldsItsInstance) {
  Instance i = NewInstance();
  // Taken after the instance is complete, so the difference below is what the view alone adds.
  const uint32_t before = i.refs();
  Steinberg_IPlugView* v = NewView("editor", &i);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(i.refs(), before + 1);

  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(v->lpVtbl->queryInterface(v, Steinberg_IPlugViewContentScaleSupport_iid, &obj),
            Steinberg_kResultOk);
  auto* s = static_cast<Steinberg_IPlugViewContentScaleSupport*>(obj);
  void* back = nullptr;
  EXPECT_EQ(s->lpVtbl->queryInterface(s, Steinberg_IPlugView_iid, &back), Steinberg_kResultOk);
  EXPECT_EQ(back, v);
  // The count runs 1 after creation, 2 and 3 after the two queries, then 4 here. The three
  // releases bring it back to the fixture's single reference, and the one made through the scale
  // face lowers the same count.
  EXPECT_EQ(v->lpVtbl->addRef(v), 4u);  // ours, the scale face's and the query's
  EXPECT_EQ(s->lpVtbl->release(s), 3u);
  EXPECT_EQ(v->lpVtbl->release(v), 2u);
  EXPECT_EQ(v->lpVtbl->release(v), 1u);

  obj = reinterpret_cast<void*>(1);
  // An interface the view does not have gives no reference and clears the output pointer, so there
  // is nothing to release.
  EXPECT_EQ(v->lpVtbl->queryInterface(v, Steinberg_IPlugFrame_iid, &obj), Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(v->lpVtbl->queryInterface(v, nullptr, &obj), Steinberg_kInvalidArgument);
  EXPECT_EQ(v->lpVtbl->queryInterface(v, Steinberg_IPlugView_iid, nullptr),
            Steinberg_kInvalidArgument);

  v->lpVtbl->setFrame(v, frame_->Frame());
  // The frame starts with the fixture's reference, and setFrame adds one that the view must return
  // when it is destroyed.
  EXPECT_EQ(frame_->RefCount(), 2u);
  EXPECT_EQ(Release(v), 0u);
  EXPECT_EQ(frame_->RefCount(), 1u);
  EXPECT_EQ(i.refs(), before);
}

// ---- attach, ticks, remove -------------------------------------------------

TEST_F(PlugViewTest, AttachEmbedsAChildAndTimerTicksPaintFrames) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  // A zero window and a null type are invalid arguments, while a well-formed but foreign type is
  // just refused. After all three the parent has no child and removed has nothing to undo.
  EXPECT_EQ(Attach(v, 0), Steinberg_kInvalidArgument);
  EXPECT_EQ(v->lpVtbl->attached(v, reinterpret_cast<void*>(parent_), nullptr),
            Steinberg_kInvalidArgument);
  EXPECT_EQ(v->lpVtbl->attached(v, reinterpret_cast<void*>(parent_), "HWND"),
            Steinberg_kResultFalse);
  EXPECT_EQ(v->lpVtbl->removed(v), Steinberg_kResultFalse);
  EXPECT_EQ(x_->Children(parent_), 0);

  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // A second attach is refused and leaves the existing child window and its timer as they are.
  EXPECT_EQ(Attach(v, parent_), Steinberg_kResultFalse);
  EXPECT_EQ(x_->Children(parent_), 1);
  ASSERT_EQ(loop_->Timers().size(), 1u);
  EXPECT_EQ(loop_->Timers()[0].intervalMs, 16u);
  // Read before the first tick, so attaching must have painted a frame already.
  EXPECT_EQ(ShownAt(parent_, 200, 150), Content().color);

  Content().color = {0, 90, 250, 255};
  // Changing the colour does not repaint by itself. The tick callback invalidates the content, and
  // the same tick then paints it.
  Content().onTick = [](editorkit::Kit& kit) { kit.Invalidate(); };
  EXPECT_EQ(loop_->Tick(), 1);
  EXPECT_EQ(ShownAt(parent_, 200, 150), Content().color);
  const int paints = Content().paints;
  Content().onTick = nullptr;
  for (int i = 0; i < 10; ++i) loop_->Tick();
  EXPECT_EQ(Content().paints, paints);  // nothing changed, nothing painted
}

TEST_F(PlugViewTest, RemoveStopsTimersBeforeTheEditorAndLaterTicksDoNothing) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  Steinberg_Linux_ITimerHandler* timer = loop_->Timers().at(0).handler;
  // Keeps the handler alive past its unregistration, as for a host that has already picked it up
  // for a call.
  timer->lpVtbl->addRef(timer);  // a tick already on its way
  // A value the loop cannot have, so the 0 below proves the callback ran and saw the timers
  // already gone.
  size_t timersAtDetach = 99;
  Content().onDetached = [&](editorkit::Kit&) { timersAtDetach = loop_->Timers().size(); };

  EXPECT_EQ(v->lpVtbl->removed(v), Steinberg_kResultOk);
  EXPECT_EQ(timersAtDetach, 0u);
  // The callback refers to a local variable. The view is attached again below and detached in
  // TearDown, after that local has ended, so the callback has to be cleared now.
  Content().onDetached = nullptr;
  EXPECT_EQ(loop_->Unregistrations(), 1);
  EXPECT_EQ(x_->Children(parent_), 0);
  EXPECT_EQ(v->lpVtbl->removed(v), Steinberg_kResultFalse);
  EXPECT_EQ(v->lpVtbl->onKeyDown(v, 'a', 0, 0), Steinberg_kResultFalse);

  const int ticks = Content().ticks, paints = Content().paints;
  // The late tick arrives at a handler whose view is detached: it must neither tick nor paint the
  // content.
  timer->lpVtbl->onTimer(timer);
  EXPECT_EQ(Content().ticks, ticks);
  EXPECT_EQ(Content().paints, paints);
  // A result of 0 shows that neither the run loop nor the view kept a reference to the handler.
  EXPECT_EQ(timer->lpVtbl->release(timer), 0u);  // our hold was the last

  // Attach again: a new window and a new timer.
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_EQ(loop_->Timers().size(), 1u);
  EXPECT_EQ(x_->Children(parent_), 1);
}

TEST_F(PlugViewTest, ReleasingTheLastReferenceWhileAttachedRemovesFirst) {
  Instance i = NewInstance();
  const uint32_t instanceRefs = i.refs();
  Steinberg_IPlugView* v = NewView("editor", &i);
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // Holds the content beyond the life of the view, so its recorded calls can be read after the
  // release.
  std::shared_ptr<TestContent> keep = script_->contents[0];
  // The last release has to do all the work of removed: detach the editor, stop the timer, destroy
  // the child window, and return the references to the frame and the instance.
  EXPECT_EQ(Release(v), 0u);
  EXPECT_EQ(keep->calls.back(), "detached");
  EXPECT_TRUE(loop_->Timers().empty());
  EXPECT_EQ(x_->Children(parent_), 0);
  EXPECT_EQ(frame_->RefCount(), 1u);
  EXPECT_EQ(i.refs(), instanceRefs);
}

TEST_F(PlugViewTest, RemovedFromInsideATimerTickUnregistersEverything) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // Not a result the call gives, so a tick that never reached the callback would be noticed.
  Steinberg_tresult inner = -99;
  // The view is taken down while its own timer handler is still running, so the code after the
  // callback must cope with an editor that is already detached.
  Content().onTick = [&](editorkit::Kit&) { inner = v->lpVtbl->removed(v); };
  EXPECT_EQ(loop_->Tick(), 1);
  EXPECT_EQ(inner, Steinberg_kResultOk);
  EXPECT_TRUE(loop_->Timers().empty());
  // The watch on the window's connection must go together with the timer, or the loop would go on
  // calling a view that has been removed.
  EXPECT_TRUE(loop_->FdHandlers().empty());
  EXPECT_EQ(loop_->Unregistrations(), 1);
  EXPECT_EQ(x_->Children(parent_), 0);
  EXPECT_EQ(loop_->Tick(), 0);
}

TEST_F(PlugViewTest, ReleasedFromInsideATimerTickWhileAttached) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  std::shared_ptr<TestContent> keep = script_->contents[0];
  // Goes one step further than removed: the view's last reference disappears in the middle of its
  // own tick. Release also takes it off the fixture's list, so TearDown leaves it alone.
  keep->onTick = [&](editorkit::Kit&) { Release(v); };
  EXPECT_EQ(loop_->Tick(), 1);
  EXPECT_EQ(keep->calls.back(), "detached");
  EXPECT_TRUE(loop_->Timers().empty());
  EXPECT_EQ(x_->Children(parent_), 0);
}

TEST_F(PlugViewTest, AFrameWithoutARunLoopRefusesTheAttachment) {
  // This frame is made without a run loop, so it can be set on a view but offers nothing to
  // register a timer with.
  Ptr<PlugFrame> bare = PlugFrame::New();
  struct Case {
    const char* name;
    Steinberg_IPlugFrame* frame;
  };
  const Case cases[] = {{"no frame", nullptr}, {"frame without IRunLoop", bare->Frame()}};
  for (const Case& c : cases) {
    Steinberg_IPlugView* v = NewView();
    v->lpVtbl->setFrame(v, c.frame);
    // A refused attach has to leave the view as it was before: no child window, no extra handle,
    // and nothing for removed to do.
    EXPECT_EQ(Attach(v, parent_), Steinberg_kResultFalse) << c.name;
    EXPECT_EQ(x_->Children(parent_), 0) << c.name;
    EXPECT_EQ(viewhandles::Count(), handlesBefore_ + 1) << c.name;  // only the view's own
    EXPECT_EQ(v->lpVtbl->removed(v), Steinberg_kResultFalse) << c.name;
    // Released inside the loop so that the next case again counts exactly one handle above the
    // baseline.
    Release(v);
  }
  // A host that refuses the timer.
  loop_->SetRegisterResult(Steinberg_kResultFalse);
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  EXPECT_EQ(Attach(v, parent_), Steinberg_kResultFalse);
  EXPECT_EQ(x_->Children(parent_), 0);
}

TEST_F(PlugViewTest, TimerIntervalsRoundUpToWholeMilliseconds) {
  struct Case {
    int64_t ns;
    uint64_t ms;
  };
  // 15.5 ms becomes 16 and 1,000,001 ns becomes 2 ms. Rounding up also keeps a very short
  // interval, such as 1 ns, from turning into 0.
  const Case cases[] = {{16'000'000, 16}, {15'500'000, 16}, {1, 1}, {1'000'001, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(TimerMilliseconds(std::chrono::nanoseconds(c.ns)), c.ms) << c.ns;
  }
  // Sends the same rounding through the full path, from the editor's option to the interval the
  // host is asked for.
  script_->options.tick = std::chrono::nanoseconds(15'500'000);
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_EQ(loop_->Timers().at(0).intervalMs, 16u);
}

// ---- scale and size --------------------------------------------------------

TEST_F(PlugViewTest, ScaleWhileAttachedResizesThroughTheHostAndMapsThePointer) {
  script_->options.scalable = true;
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  ASSERT_EQ(SetScale(v, 1.5f), Steinberg_kResultOk);
  ASSERT_EQ(frame_->Resizes().size(), 1u);  // granted, answered by onSize, never asked again
  // 400 x 1.5 = 600 and 300 x 1.5 = 450. The rectangle given to the host is in scaled pixels.
  EXPECT_EQ(frame_->Resizes()[0].rect, (Steinberg_ViewRect{0, 0, 600, 450}));
  EXPECT_EQ(frame_->Resizes()[0].view, v);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 600, 450}));
  EXPECT_EQ(Content().lastFrame, (framework::EditorSize{600, 450}));
  // The last pixel of the enlarged window: it has the content's colour only if window and painted
  // frame both grew.
  EXPECT_EQ(ShownAt(parent_, 599, 449), Content().color);

  // Input comes when the window's connection has something to read, through
  // the run loop's watch on it, with no timer tick.
  ASSERT_EQ(loop_->FdHandlers().size(), 1u);
  // The move is in window pixels, but the content receives logical ones: 300 / 1.5 = 200 and 225 /
  // 1.5 = 150.
  x_->MovePointer(300, 225);
  for (int i = 0; i < 100 && Content().Count(EventKind::kPointerMove) == 0; ++i) loop_->Pump(10);
  ASSERT_GT(Content().Count(EventKind::kPointerMove), 0);
  EXPECT_DOUBLE_EQ(Content().events.back().x, 200);
  EXPECT_DOUBLE_EQ(Content().events.back().y, 150);
  EXPECT_EQ(frame_->Resizes().size(), 1u);
}

TEST_F(PlugViewTest, ARefusedHostResizeRollsTheScaleBack) {
  script_->options.scalable = true;
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // From now on the frame answers resizeView with a refusal. The scale was part of that request,
  // so it must return to its old value with the size.
  frame_->SetResizeResult(Steinberg_kResultFalse);
  EXPECT_EQ(SetScale(v, 2), Steinberg_kResultFalse);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 400, 300}));
  // This would be the right size at scale 2. It is refused because the scale is back at 1, where
  // the fixed editor accepts its 400 x 300.
  Steinberg_ViewRect big{0, 0, 800, 600};
  EXPECT_EQ(v->lpVtbl->onSize(v, &big), Steinberg_kResultFalse);  // still 400 x 300
  Steinberg_ViewRect same{0, 0, 400, 300};
  EXPECT_EQ(v->lpVtbl->onSize(v, &same), Steinberg_kResultOk);
}

TEST_F(PlugViewTest, ScaleFactorsTheViewRefuses) {
  struct Case {
    bool scalable;
    float factor;
    Steinberg_tresult want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An editor that is not scalable takes 1.0 and refuses 0.75. A scalable one takes 8.0 but not
  // 8.01. Zero, negative and non-finite factors are invalid arguments instead of plain refusals.
  const Case cases[] = {
      {false, 0.75f, Steinberg_kResultFalse},
      {false, 1.0f, Steinberg_kResultOk},
      {true, 8.01f, Steinberg_kResultFalse},
      {true, 8.0f, Steinberg_kResultOk},
      {true, 0.0f, Steinberg_kInvalidArgument},
      {true, -1.0f, Steinberg_kInvalidArgument},
      {true, nan, Steinberg_kInvalidArgument},
      {true, std::numeric_limits<float>::infinity(), Steinberg_kInvalidArgument},
  };
  for (const Case& c : cases) {
    // Set before NewView, since the options are copied into the editor when it is created.
    script_->options.scalable = c.scalable;
    Steinberg_IPlugView* v = NewView();
    EXPECT_EQ(SetScale(v, c.factor), c.want) << c.scalable << " " << c.factor;
    Release(v);
  }
}

TEST_F(PlugViewTest, HostOrderFrameThenScaleThenSizeThenAttach) {
  // Scale before attach: first 1.0, then the real factor, repeated, then a
  // getSize that already reports the scaled size; attach opens at it.
  script_->options.scalable = true;
  Steinberg_IPlugView* v = NewView();
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 400, 300}));  // getSize before anything
  v->lpVtbl->setFrame(v, frame_->Frame());
  EXPECT_EQ(SetScale(v, 1.0f), Steinberg_kResultOk);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 400, 300}));
  EXPECT_EQ(SetScale(v, 1.5f), Steinberg_kResultOk);
  // Repeating the current factor succeeds and must not multiply the size again: it stays at 600 x
  // 450.
  EXPECT_EQ(SetScale(v, 1.5f), Steinberg_kResultOk);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 600, 450}));
  // Before attach the new size is just reported by getSize. The host is not asked to resize,
  // although a frame is already set.
  EXPECT_TRUE(frame_->Resizes().empty());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_EQ(Content().lastFrame, (framework::EditorSize{600, 450}));
  EXPECT_EQ(ShownAt(parent_, 599, 449), Content().color);
  // One request during attach is allowed but not required, so the test does not depend on it.
  EXPECT_LE(frame_->Resizes().size(), 1u);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 600, 450}));

  // A late scale, after attach.
  ASSERT_EQ(SetScale(v, 1.0f), Steinberg_kResultOk);
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 400, 300}));
  EXPECT_EQ(Content().lastFrame, (framework::EditorSize{400, 300}));
}

TEST_F(PlugViewTest, AHostThatNeverSendsAScaleGetsTheLogicalSize) {
  script_->options.scalable = true;
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_EQ(Content().lastFrame, (framework::EditorSize{400, 300}));
  EXPECT_TRUE(frame_->Resizes().empty());
  // Without a scale, window pixels and logical units are the same, so the coordinates arrive
  // unchanged.
  x_->MovePointer(123, 45);
  ASSERT_TRUE(TickUntil([&] { return Content().Count(EventKind::kPointerMove) > 0; }));
  EXPECT_DOUBLE_EQ(Content().events.back().x, 123);
  EXPECT_DOUBLE_EQ(Content().events.back().y, 45);
}

TEST_F(PlugViewTest, SizeConstraintsOfFixedAndResizableEditors) {
  Steinberg_IPlugView* fixed = NewView();
  Steinberg_ViewRect zero{0, 0, 0, 0};
  // A fixed editor refuses a size other than its own and leaves the rectangle as given, without
  // writing the size it would accept.
  EXPECT_EQ(fixed->lpVtbl->checkSizeConstraint(fixed, &zero), Steinberg_kResultFalse);
  EXPECT_EQ(zero, (Steinberg_ViewRect{0, 0, 0, 0}));
  EXPECT_EQ(fixed->lpVtbl->checkSizeConstraint(fixed, nullptr), Steinberg_kInvalidArgument);

  // Having a constrain function is what makes the editor resizable. This one sets a minimum of 200
  // x 150 and no maximum.
  script_->options.constrain = [](framework::EditorSize s) {
    return framework::EditorSize{std::max(s.width, 200), std::max(s.height, 150)};
  };
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  EXPECT_EQ(v->lpVtbl->canResize(v), Steinberg_kResultOk);
  struct Case {
    Steinberg_ViewRect in, out;
    Steinberg_tresult want;
  };
  // In the third case the size is -5 x -15, which the function raises to 200 x 150, placed at 10,
  // 20. In the fourth the width itself does not fit in 32 bits. In the last the width of 10 is
  // fine, but raising it to 200 would push the right edge past the largest integer. Both overflow
  // cases leave the rectangle unchanged.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 200, 150}, Steinberg_kResultOk},
      {{0, 0, 300, 200}, {0, 0, 300, 200}, Steinberg_kResultOk},  // shrinking works
      {{10, 20, 5, 5}, {10, 20, 210, 170}, Steinberg_kResultOk},  // negative passed on
      {{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 10},
       {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 10},
       Steinberg_kInvalidArgument},
      {{std::numeric_limits<int32_t>::max() - 10, 0, std::numeric_limits<int32_t>::max(), 10},
       {std::numeric_limits<int32_t>::max() - 10, 0, std::numeric_limits<int32_t>::max(), 10},
       Steinberg_kResultFalse},
  };
  for (const Case& c : cases) {
    Steinberg_ViewRect r = c.in;
    EXPECT_EQ(v->lpVtbl->checkSizeConstraint(v, &r), c.want) << c.in;
    EXPECT_EQ(r, c.out) << c.in;
  }
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  Steinberg_ViewRect smaller{10, 10, 310, 210};
  ASSERT_EQ(v->lpVtbl->onSize(v, &smaller), Steinberg_kResultOk);
  // The place is kept as well as the size: 310 - 10 = 300 wide and 210 - 10 = 200 high, still at
  // 10, 10.
  EXPECT_EQ(Size(v), smaller);
  // Index 1, because the fixed view above created the first content.
  EXPECT_EQ(Content(1).lastFrame, (framework::EditorSize{300, 200}));
  // The width is 5 - 10 = -5. Unlike checkSizeConstraint, onSize does not pass a negative size on
  // for correction.
  Steinberg_ViewRect inverted{10, 10, 5, 210};
  EXPECT_EQ(v->lpVtbl->onSize(v, &inverted), Steinberg_kInvalidArgument);
  EXPECT_EQ(v->lpVtbl->onSize(v, nullptr), Steinberg_kInvalidArgument);
  EXPECT_TRUE(frame_->Resizes().empty());  // onSize is never answered with resizeView
}

// ---- edits -----------------------------------------------------------------

TEST_F(PlugViewTest, ADragSendsOneBeginPerformsAndOneEnd) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // About 100 ms of ticks, enough for the server's events to arrive. Draining after every step
  // keeps the two moves apart, so each gives its own edit.
  auto drain = [&] {
    for (int i = 0; i < 20; ++i) {
      loop_->Tick();
      usleep(5000);
    }
  };
  x_->MovePointer(100, 100);
  drain();
  // Leaves the list to start with the button press; the move before it took place without a drag.
  handler_->ClearCalls();
  x_->Button(1, true);
  drain();
  // 300 / 400 = 0.75 of the content's width.
  x_->MovePointer(300, 100);  // 0.75
  drain();
  // 680 / 400 = 1.7. The move still reaches the editor because the press captured the pointer.
  x_->MovePointer(680, 100);  // 1.7 of the width, outside the window: clamped to 1
  drain();
  x_->Button(1, false);
  drain();
  const std::vector<ComponentHandler::Call> want = {
      {Kind::kBeginEdit, 1},
      {Kind::kPerformEdit, 1, 0.75},
      {Kind::kPerformEdit, 1, 1.0},
      {Kind::kEndEdit, 1},
  };
  // The press begins the edit without setting a value, so no perform call for the position at 100
  // appears.
  EXPECT_EQ(handler_->Calls(), want);
  Instance& i = instances_.back();
  EXPECT_DOUBLE_EQ(i.controller()->lpVtbl->getParamNormalized(i.controller(), 1), 1.0);
}

TEST_F(PlugViewTest, FocusLossDuringADragEndsItOnce) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  EXPECT_EQ(v->lpVtbl->onFocus(v, 0), Steinberg_kResultFalse);  // not attached
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  // Valid because the script's processor creates its contents as SliderContent.
  auto* slider = static_cast<SliderContent*>(&Content());
  // Begun directly instead of by a pointer press. The content registered this drag with the kit
  // when it was attached, and so a loss of focus can end it.
  ASSERT_OK(slider->drag.Begin(1, 0, 0));
  slider->drag.Set(0.5);
  EXPECT_EQ(v->lpVtbl->onFocus(v, 0), Steinberg_kResultOk);
  // The second loss of focus still reaches the content as an event but finds no drag to end, hence
  // two events and a single end call.
  EXPECT_EQ(v->lpVtbl->onFocus(v, 0), Steinberg_kResultOk);
  EXPECT_EQ(handler_->Count(Kind::kBeginEdit), 1);
  EXPECT_EQ(handler_->Count(Kind::kEndEdit), 1);
  EXPECT_EQ(Content().Count(EventKind::kFocusOut), 2);

  // Edits the editor cannot make: nothing reaches the host.
  handler_->ClearCalls();
  framework::EditorParameters* p = slider->drag.params;
  // Unknown parameter IDs and a NaN value are refused before the handler is called. A finite value
  // out of range is clamped instead: 1.5 is sent as 1.0.
  EXPECT_TRUE(Is(p->BeginEdit(77), hoststream::ErrInvalidArgument));
  EXPECT_TRUE(Is(p->PerformEdit(1, std::nan("")), hoststream::ErrInvalidArgument));
  EXPECT_TRUE(Is(p->EndEdit(77), hoststream::ErrInvalidArgument));
  EXPECT_FALSE(p->Normalized(77).has_value());
  EXPECT_OK(p->PerformEdit(2, 1.5));
  EXPECT_EQ(handler_->Calls(), (std::vector<ComponentHandler::Call>{{Kind::kPerformEdit, 2, 1.0}}));
}

TEST_F(PlugViewTest, KeysAndWheelReachAnAttachedEditor) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  // Before attach the key is refused without being shown to the content.
  EXPECT_EQ(v->lpVtbl->onKeyDown(v, 'a', 0, 0), Steinberg_kResultFalse);
  EXPECT_TRUE(Content().keys.empty());
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_EQ(v->lpVtbl->onKeyDown(v, 'a', 3, 1), Steinberg_kResultOk);
  // The result tells the host whether the content used the key. The content records it in either
  // case, with false for a key going up.
  EXPECT_EQ(v->lpVtbl->onKeyUp(v, 0, 3, 1), Steinberg_kResultFalse);  // not handled
  ASSERT_EQ(Content().keys.size(), 2u);
  EXPECT_EQ(Content().keys[0].first.character, 'a');
  EXPECT_TRUE(Content().keys[0].second);
  EXPECT_FALSE(Content().keys[1].second);
  EXPECT_EQ(v->lpVtbl->onWheel(v, 1.5f), Steinberg_kResultOk);
  EXPECT_DOUBLE_EQ(Content().events.back().wheelY, 1.5);
}

// ---- the editor's context ------------------------------------------------

TEST_F(PlugViewTest, ResizeRequestsKeepTheViewsOriginAndReportTheHostsAnswer) {
  // Returns the size unchanged, which makes the editor resizable without limiting it.
  script_->options.constrain = [](framework::EditorSize s) { return s; };
  Steinberg_IPlugView* v = NewView();
  // A copy of the editor's context, so it can still be called after the view has been released.
  const framework::EditorContext ctx = script_->contexts.at(0);
  // No frame yet: the view itself answers kResultFalse.
  EXPECT_EQ(ctx.RequestResize({500, 400}).Message(), "host resizeView returned 1");
  v->lpVtbl->setFrame(v, frame_->Frame());
  Steinberg_ViewRect placed{10, 20, 410, 320};
  ASSERT_EQ(v->lpVtbl->onSize(v, &placed), Steinberg_kResultOk);
  // The host grants the request but does not call onSize, which separates asking for a size from
  // having it.
  frame_->SetCallOnSize(false);
  EXPECT_OK(ctx.RequestResize({500, 400}));
  ASSERT_EQ(frame_->Resizes().size(), 1u);
  // The request gives a size alone. The view adds its own place: 10 + 500 = 510 and 20 + 400 =
  // 420.
  EXPECT_EQ(frame_->Resizes()[0].rect, (Steinberg_ViewRect{10, 20, 510, 420}));
  EXPECT_EQ(Size(v), placed);  // unchanged until the host's onSize

  frame_->SetResizeResult(Steinberg_kResultFalse);
  EXPECT_EQ(ctx.RequestResize({500, 400}).Message(), "host resizeView returned 1");
  EXPECT_TRUE(Is(ctx.RequestResize({0, 400}), hoststream::ErrInvalidArgument));
  // With the view at x = 10, a width of the largest 32-bit integer has a right edge that no longer
  // fits.
  EXPECT_TRUE(Is(ctx.RequestResize({std::numeric_limits<int32_t>::max(), 1}),
                 hoststream::ErrInvalidArgument));
  // One granted and one refused request.
  EXPECT_EQ(frame_->Resizes().size(), 2u);  // the bad sizes never reached the host

  Release(v);
  // The context outlives the view and answers with an error once the view is gone.
  EXPECT_TRUE(Is(ctx.RequestResize({500, 400}), hoststream::ErrNotImplemented));
}

TEST_F(PlugViewTest, TimersOnlyWhileAttachedAndStoppedOnce) {
  Steinberg_IPlugView* v = NewView();
  v->lpVtbl->setFrame(v, frame_->Frame());
  const framework::EditorContext ctx = script_->contexts.at(0);
  int ticks = 0;
  auto tick = [&] { ticks++; };
  EXPECT_TRUE(Is(ctx.StartTimer(std::chrono::milliseconds(16), tick).error(),
                 hoststream::ErrNotImplemented));  // detached
  ASSERT_EQ(Attach(v, parent_), Steinberg_kResultOk);
  EXPECT_TRUE(Is(ctx.StartTimer(std::chrono::nanoseconds(0), tick).error(),
                 hoststream::ErrInvalidArgument));
  EXPECT_TRUE(Is(ctx.StartTimer(std::chrono::milliseconds(16), nullptr).error(),
                 hoststream::ErrInvalidArgument));
  auto stop = ctx.StartTimer(std::chrono::milliseconds(40), tick);
  ASSERT_OK(stop);
  // The editor's own timer comes first, so the one started here is at index 1.
  ASSERT_EQ(loop_->Timers().size(), 2u);
  EXPECT_EQ(loop_->Timers()[1].intervalMs, 40u);
  loop_->Tick();
  EXPECT_EQ(ticks, 1);
  // Calling stop twice must unregister once. The comparison is with the count from just before.
  const int unregistered = loop_->Unregistrations();
  (*stop)();
  (*stop)();
  EXPECT_EQ(loop_->Unregistrations(), unregistered + 1);
  EXPECT_EQ(loop_->Timers().size(), 1u);
  loop_->Tick();
  EXPECT_EQ(ticks, 1);

  // A tick that faults is logged and the timer keeps running.
  int faults = 0;
  auto again = ctx.StartTimer(std::chrono::milliseconds(16), [&] {
    faults++;
    // The exception is thrown below a function table the host calls through, so it has to be
    // caught and logged there. Two ticks with two faults show that the timer was not dropped.
    throw std::runtime_error("tick fault");
  });
  ASSERT_OK(again);
  ::testing::internal::CaptureStderr();
  loop_->Tick();
  loop_->Tick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(faults, 2);
  EXPECT_NE(log.find("velkin: panic in PlugViewTimerTick: "), std::string::npos) << log;

  // Removing the view also stops timers the editor started through its context and did not stop
  // itself.
  EXPECT_EQ(v->lpVtbl->removed(v), Steinberg_kResultOk);
  EXPECT_TRUE(loop_->Timers().empty());  // the editor's own and the faulting one
  (*again)();                            // after removal: nothing left to stop
  EXPECT_TRUE(Is(ctx.StartTimer(std::chrono::milliseconds(16), tick).error(),
                 hoststream::ErrNotImplemented));
}

TEST_F(PlugViewTest, AnEditedProgramParameterSelectsTheProgram) {
  script_->programs = true;
  // The view is never attached: parameter edits through the context work without a window.
  NewView();
  framework::EditorParameters* p = script_->contexts.at(0).Parameters();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->Normalized(100).has_value());
  handler_->ClearCalls();
  ASSERT_OK(p->BeginEdit(100));
  ASSERT_OK(p->PerformEdit(100, 1.0));
  ASSERT_OK(p->PerformEdit(100, 0.5));
  ASSERT_OK(p->EndEdit(100));
  // With three programs, 1.0 is index 2 and 0.5 is index 1. Processing is off, so both are applied
  // at once and the first is not replaced by the second.
  EXPECT_EQ(script_->applied, (std::vector<int32_t>{2, 1}));
  const std::vector<ComponentHandler::Call> want = {
      {Kind::kBeginEdit, 100},
      {Kind::kPerformEdit, 100, 1.0},
      {Kind::kPerformEdit, 100, 0.5},
      {Kind::kEndEdit, 100},
  };
  EXPECT_EQ(handler_->Calls(), want);
}

TEST_F(PlugViewTest, MarkDirtyReachesTheHostsSecondHandler) {
  NewView();
  const framework::EditorContext ctx = script_->contexts.at(0);
  EXPECT_OK(ctx.MarkDirty());
  // The handler is the one NewInstance connected, so the call passed from the editor through its
  // instance to the host side.
  EXPECT_EQ(handler_->Count(Kind::kSetDirty), 1);
}

// ---- several views, and the server ----------------------------------------

TEST_F(PlugViewTest, TwoViewsOfTwoInstancesAtOnce) {
  xcb_window_t other = x_->CreateParent(500, 400);
  // Side by side, so neither hides the other from the read-back.
  const uint32_t left = 820;
  // The first parent is 800 pixels wide, so a window starting at 820 lies to the right of it.
  xcb_configure_window(x_->Conn(), other, XCB_CONFIG_WINDOW_X, &left);
  x_->Sync();
  Steinberg_IPlugView* a = NewView();
  Steinberg_IPlugView* b = NewView();
  // Both views use the same frame and run loop, while each has its own instance and content.
  a->lpVtbl->setFrame(a, frame_->Frame());
  b->lpVtbl->setFrame(b, frame_->Frame());
  ASSERT_EQ(Attach(a, parent_), Steinberg_kResultOk);
  ASSERT_EQ(Attach(b, other), Steinberg_kResultOk);
  EXPECT_EQ(loop_->Timers().size(), 2u);
  // A colour of its own for the second content, so a frame painted into the wrong window would
  // show.
  Content(1).color = {20, 200, 20, 255};
  Content(1).onTick = [](editorkit::Kit& kit) { kit.Invalidate(); };
  loop_->Tick();
  EXPECT_EQ(ShownAt(parent_, 50, 50), Content(0).color);
  EXPECT_EQ(ShownAt(other, 50, 50), Content(1).color);
  EXPECT_EQ(a->lpVtbl->removed(a), Steinberg_kResultOk);
  EXPECT_EQ(loop_->Timers().size(), 1u);
  const int paints = Content(1).paints;
  loop_->Tick();
  // The content invalidates itself in its tick, so one tick gives one paint, even after the other
  // view was removed.
  EXPECT_EQ(Content(1).paints, paints + 1);
  // Released while its parent still exists, so the view destroys its own child window first.
  // TearDown does not know about this second parent.
  Release(b);
  x_->Destroy(other);
}

TEST_F(PlugViewTest, NoServerConnectionBeforeAttachOrForWindowZero) {
  script_->options.scalable = true;
  // The baseline is taken before the view exists, so a connection opened too early by any of the
  // calls below would raise the count.
  const int before = SharedXvfb()->ServerDescriptors();
  Steinberg_IPlugView* v = NewView();
  (void)Size(v);
  v->lpVtbl->setFrame(v, frame_->Frame());
  EXPECT_EQ(SetScale(v, 2), Steinberg_kResultOk);
  EXPECT_EQ(Attach(v, 0), Steinberg_kInvalidArgument);
  // 400 x 300 at scale 2 is 800 x 600, the size the detached view now accepts.
  Steinberg_ViewRect r{0, 0, 800, 600};
  EXPECT_EQ(v->lpVtbl->onSize(v, &r), Steinberg_kResultOk);
  EXPECT_EQ(v->lpVtbl->onFocus(v, 1), Steinberg_kResultFalse);
  EXPECT_EQ(SharedXvfb()->ServerDescriptors(), before);
  EXPECT_TRUE(loop_->Timers().empty());
}

// The window's size as an embedder left it is what getSize reports, at the
// view's place; sizes below one pixel are not taken.
TEST_F(PlugViewTest, GetSizeFollowsTheSizeTheViewSaysItsWindowHas) {
  Steinberg_IPlugView* v = NewView();
  ASSERT_NE(v, nullptr);
  ASSERT_FALSE(script_->contexts.empty());
  const framework::EditorContext ctx = script_->contexts.back();
  ctx.Sized({960, 600});
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{0, 0, 960, 600}));
  Steinberg_ViewRect placed{10, 20, 410, 320};
  // The host's onSize replaces the size reported before, bringing the view back to 400 x 300, now
  // placed at 10, 20.
  ASSERT_EQ(v->lpVtbl->onSize(v, &placed), Steinberg_kResultOk);
  ctx.Sized({600, 400});
  // The new size is measured from the place the host gave: 10 + 600 = 610 and 20 + 400 = 420.
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{10, 20, 610, 420}));
  // One side below a pixel is enough to ignore the whole report, so the good width of 600 in the
  // next call is not taken by itself either.
  ctx.Sized({0, 400});
  ctx.Sized({600, -1});
  EXPECT_EQ(Size(v), (Steinberg_ViewRect{10, 20, 610, 420}));
}

}  // namespace
}  // namespace velkin::instance::testing
