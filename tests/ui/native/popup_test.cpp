/*
 * Checks popups, which are windows placed on the root and opened from an owner window. The host
 * connection plays a second X client: it moves the pointer, reads geometry, and tries or holds
 * grabs to find out who has the input. Events for a popup come through its owner's pump and go to
 * the popup's own handler, and closing the owner closes its popups. Grabs are shared by all
 * clients of the server, so each test has to leave them free for the next.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

class PopupTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // When the base class skipped, host_ is null and must not be used.
    if (IsSkipped()) return;
    parent_ = host_->CreateParent(400, 300);
    owner_ = OpenOn(parent_, {300, 200}, kInputKeyboard);
    ASSERT_TRUE(owner_);
  }
  void TearDown() override {
    // The owner goes first because destroying the parent on the server destroys its child windows
    // too.
    owner_.reset();
    if (parent_ != 0) host_->Destroy(parent_);
  }
  // Empty when the server answers with an error, as it does for a window that no longer exists;
  // Exists() rests on that.
  Freed<xcb_get_geometry_reply_t> Geometry(xcb_window_t w) {
    xcb_connection_t* c = host_->Conn();
    return Freed<xcb_get_geometry_reply_t>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  }
  bool Exists(xcb_window_t w) { return static_cast<bool>(Geometry(w)); }
  // Whether the host could take the pointer and keyboard now (and gives them back).
  bool HostCanGrab() {
    xcb_connection_t* c = host_->Conn();
    Freed<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, host_->Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    Freed<xcb_grab_keyboard_reply_t> k(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, host_->Root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    // A grab held by another client shows up as a status in the reply, not as an error, so both
    // the reply and its status are checked.
    const bool ok =
        p && k && p->status == XCB_GRAB_STATUS_SUCCESS && k->status == XCB_GRAB_STATUS_SUCCESS;
    // Both are released whichever succeeded, since letting go of a grab one does not hold has no
    // effect. The sync makes the server handle this before a popup asks for the grabs on another
    // connection.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    host_->Sync();
    return ok;
  }

  xcb_window_t parent_ = 0;
  std::unique_ptr<Window> owner_;
};

TEST_F(PopupTest, PlacedAndClampedToTheScreen) {
  // x and y are the expected corner. Near the right edge 1000 + 200 exceeds 1024, so x becomes
  // 1024 - 200 = 824; near the bottom 760 becomes 768 - 80 = 688. A popup wider than the screen
  // starts at 0 rather than at a negative x.
  struct Case {
    const char* name;
    bool atPointer;
    image::Point pointer, at;
    Size size;
    int x, y;
  };
  // The screen is 1024 x 768; the owner sits at (0, 0).
  const Case cases[] = {
      {"at a point", false, {5, 5}, {40, 50}, {100, 80}, 40, 50},
      {"at the pointer", true, {200, 150}, {0, 0}, {100, 80}, 200, 150},
      {"pointer near the right edge", true, {1000, 100}, {0, 0}, {200, 80}, 824, 100},
      {"pointer near the bottom right", true, {1020, 760}, {0, 0}, {100, 80}, 924, 688},
      {"wider than the screen", true, {500, 10}, {0, 0}, {2000, 80}, 0, 10},
      {"point beyond the bottom", false, {5, 5}, {10, 900}, {50, 50}, 10, 718},
  };
  for (const Case& c : cases) {
    // The pointer has to be in place before opening, since atPointer takes the position from it.
    host_->MovePointer(c.pointer.x, c.pointer.y);
    const int rootChildren = host_->Children(host_->Root());
    Recorder rec;
    PopupOptions o;
    o.atPointer = c.atPointer;
    o.at = c.at;
    o.size = c.size;
    o.title = "choices";
    o.handler = rec.Take();
    auto popup = owner_->OpenPopup(o);
    ASSERT_OK(popup) << c.name;
    EXPECT_EQ((*popup)->Owner(), owner_.get());
    const xcb_window_t id = Backend(**popup).Id();
    auto g = Geometry(id);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->x, c.x) << c.name;
    EXPECT_EQ(g->y, c.y) << c.name;
    EXPECT_EQ(g->width, c.size.width) << c.name;
    // One more child of the root shows that the popup is not nested in its owner, whose 300 x 200
    // area would clip it.
    EXPECT_EQ(host_->Children(host_->Root()), rootChildren + 1) << c.name;
    EXPECT_FALSE(HostCanGrab()) << c.name << ": the popup holds the grabs";
    (*popup)->Close();
    EXPECT_FALSE(Exists(id)) << c.name;
    EXPECT_TRUE(HostCanGrab()) << c.name;
  }
}

TEST_F(PopupTest, EventsArriveThroughTheOwnersPump) {
  // The pointer starts outside the popup, so the later move into it produces an event.
  host_->MovePointer(10, 10);
  Recorder rec;
  PopupOptions o;
  o.at = {100, 50};
  o.size = {120, 90};
  o.handler = rec.Take();
  auto popup = owner_->OpenPopup(o);
  ASSERT_OK(popup);
  ASSERT_OK((*popup)->Present(Pattern(120, 90)));
  EXPECT_EQ(Shown(*host_, **popup, 120, 90), Backend(**popup).Frame());
  EXPECT_EQ((*popup)->Pump(256), 0) << "a popup's own pump does nothing";
  Drain(*owner_);
  // Both recorders are emptied after draining, so what opening and presenting caused does not mix
  // with the click.
  rec.events.clear();
  rec_.events.clear();
  host_->MovePointer(130, 70);  // inside the popup at (30, 20)
  host_->Button(1, true);
  host_->Button(1, false);
  Drain(*owner_);
  std::vector<EventKind> kinds;
  for (const Event& e : rec.events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::kPointerMove, EventKind::kPointerDown,
                                           EventKind::kPointerUp}));
  ASSERT_FALSE(rec.events.empty());
  // Coordinates are relative to the popup: 130 - 100 = 30 and 70 - 50 = 20.
  EXPECT_EQ(rec.events[1].x, 30);
  EXPECT_EQ(rec.events[1].y, 20);
  EXPECT_EQ(rec_.Count(EventKind::kPointerDown), 0) << "the owner saw the popup's click";
  (*popup)->Close();
}

TEST_F(PopupTest, RefusedWhileAnotherClientHoldsAGrab) {
  xcb_connection_t* c = host_->Conn();
  struct Case {
    const char* name;
    bool pointer;
  };
  // A popup needs both pointer and keyboard, so each is blocked alone to show that either one is
  // enough for a refusal.
  for (const Case k : {Case{"pointer grabbed", true}, Case{"keyboard grabbed", false}}) {
    if (k.pointer) {
      Freed<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
          c,
          xcb_grab_pointer(c, 0, host_->Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                           XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
          nullptr));
      ASSERT_TRUE(r && r->status == XCB_GRAB_STATUS_SUCCESS);
    } else {
      Freed<xcb_grab_keyboard_reply_t> r(
          xcb_grab_keyboard_reply(c,
                                  xcb_grab_keyboard(c, 0, host_->Root(), XCB_CURRENT_TIME,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                  nullptr));
      ASSERT_TRUE(r && r->status == XCB_GRAB_STATUS_SUCCESS);
    }
    // Counted before the attempt, so that a window created and not removed on failure is noticed.
    const int rootChildren = host_->Children(host_->Root());
    PopupOptions o;
    o.size = {50, 50};
    auto popup = owner_->OpenPopup(o);
    ASSERT_FALSE(popup) << k.name;
    EXPECT_EQ(popup.error().Message(), "native: popup could not grab input") << k.name;
    EXPECT_EQ(host_->Children(host_->Root()), rootChildren) << k.name << ": a window was left";
    // Releasing both here lets the second round start with the keyboard alone blocked.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    host_->Sync();
  }
  // Whatever the failed attempt grabbed was given back.
  EXPECT_TRUE(HostCanGrab());
  PopupOptions bad;
  bad.size = {0, 10};
  // The grabs are free by now, so this failure comes from the zero width and carries its own
  // message.
  auto popup = owner_->OpenPopup(bad);
  ASSERT_FALSE(popup);
  EXPECT_EQ(popup.error().Message(), "native: invalid popup size");
}

TEST_F(PopupTest, ClosedWithTheirOwner) {
  PopupOptions o;
  o.size = {60, 40};
  auto first = owner_->OpenPopup(o);
  ASSERT_OK(first);
  // A second popup opened and dropped by its caller leaves the owner's list.
  auto dropped = owner_->OpenPopup(o);
  ASSERT_OK(dropped);
  // The id is read first because reset() destroys the handle it comes from.
  const xcb_window_t droppedId = Backend(**dropped).Id();
  dropped->reset();
  EXPECT_FALSE(Exists(droppedId));
  // This opens while the first popup is still open, so popups of one owner do not refuse each
  // other the way another client's grab does.
  auto second = owner_->OpenPopup(o);
  ASSERT_OK(second);
  const xcb_window_t a = Backend(**first).Id();
  const xcb_window_t b = Backend(**second).Id();
  const xcb_window_t child = Backend(*owner_).Id();
  // The owner's close must reach both open popups and skip the dropped one, whose handle no longer
  // exists.
  owner_->Close();
  EXPECT_TRUE((*first)->Closed());
  EXPECT_TRUE((*second)->Closed());
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
  EXPECT_FALSE(Exists(child));
  EXPECT_TRUE(HostCanGrab());
  // The popups outlive their owner as closed handles.
  EXPECT_EQ((*first)->Present(Pattern(60, 40)).Message(), "");
  EXPECT_FALSE((*first)->Alive());
  // The owner is destroyed before the popups, so their destructors have to work without it.
  owner_.reset();
  first->reset();
  second->reset();
}

}  // namespace
}  // namespace velkin::native::testing
