// How the child window behaves towards a host that does not speak XEmbed:
// keys it does not use go on to the host, the keyboard focus is taken only
// when asked for and given back, and a size the embedder imposes is noticed.
#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

constexpr uint32_t kSymA = 0x61, kSymB = 0x62, kSymSpace = 0x20;

class MannersTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    if (IsSkipped()) return;
    xcb_connection_t* c = host_->Conn();
    parent_ = host_->CreateParent(300, 200);
    // The host listens for keys on its own window, as toolkits do.
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_change_window_attributes(c, parent_, XCB_CW_EVENT_MASK, &mask);
    other_ = host_->CreateParent(40, 40);
    Options o;
    o.size = {200, 150};
    o.input = kInputKeyboard;
    // The editor uses "a" and nothing else.
    o.handler = [this](Window&, const Event& e) {
      events_.push_back(e);
      return (e.kind == EventKind::kKeyDown || e.kind == EventKind::kKeyUp) && e.rawKey == kSymA;
    };
    auto w = Window::Open(kPlatformX11, parent_, std::move(o));
    ASSERT_OK(w);
    win_ = std::move(*w);
    host_->MovePointer(100, 100);  // over the editor, clear of the other window
    FocusOn(parent_);
    Drain(*win_);
    HostEvents();
    events_.clear();
  }
  void TearDown() override {
    if (win_) win_->Close();
    if (parent_ != 0) host_->Destroy(parent_);
    if (other_ != 0) host_->Destroy(other_);
  }

  void FocusOn(xcb_window_t w) {
    xcb_set_input_focus(host_->Conn(), XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    host_->Sync();
  }
  uint32_t FocusNow() {
    xcb_connection_t* c = host_->Conn();
    Freed<xcb_get_input_focus_reply_t> f(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return f ? f->focus : 0xFFFFFFFFu;
  }
  void Tap(uint32_t sym) {
    const uint8_t code = host_->Keycode(sym);
    ASSERT_NE(code, 0) << std::hex << sym;
    host_->Key(code, true);
    host_->Key(code, false);
    Drain(*win_);
  }
  // Key events that reached the host's connection since the last call, as
  // (type, key code, sent by a client).
  struct HostKey {
    uint8_t type;
    uint8_t code;
    bool sent;
    uint32_t window;
  };
  std::vector<HostKey> HostEvents() {
    std::vector<HostKey> out;
    for (int round = 0; round < 3; ++round) {
      host_->Sync();
      usleep(2000);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(host_->Conn())) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
          const auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
          out.push_back({type, k->detail, (ev->response_type & 0x80) != 0, k->event});
        }
        std::free(ev);
      }
    }
    return out;
  }

  xcb_window_t parent_ = 0;
  xcb_window_t other_ = 0;
  std::unique_ptr<Window> win_;
  std::vector<Event> events_;
};

TEST_F(MannersTest, KeysTheEditorDoesNotUseReachTheHostsWindowWhole) {
  SKIP_WITHOUT_XVFB();
  // The pointer is over the editor, so the server gives it the keys even
  // though the host's window has the focus.
  Tap(kSymB);
  std::vector<HostKey> got = HostEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, XCB_KEY_PRESS);
  EXPECT_EQ(got[1].type, XCB_KEY_RELEASE);
  for (const HostKey& k : got) {
    EXPECT_EQ(k.code, host_->Keycode(kSymB));
    EXPECT_TRUE(k.sent);
    EXPECT_EQ(k.window, parent_);
  }
  ASSERT_GE(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, EventKind::kKeyDown) << "the editor saw it first";

  Tap(kSymA);  // used: the host never hears of it
  EXPECT_TRUE(HostEvents().empty());
  EXPECT_EQ(Backend(*win_).ForwardedKeys(), 2);
}

TEST_F(MannersTest, AnXembedEmbedderKeepsItsKeys) {
  SKIP_WITHOUT_XVFB();
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = Backend(*win_).Id();
  m.type = host_->Atom("_XEMBED");
  m.data.data32[1] = 0;  // EMBEDDED_NOTIFY
  m.data.data32[3] = parent_;
  host_->Send(m.window, &m);
  Drain(*win_);
  ASSERT_EQ(Backend(*win_).Embedder(), parent_);
  Tap(kSymB);
  EXPECT_TRUE(HostEvents().empty()) << "an embedder forwards keys itself; none come back";
  EXPECT_EQ(Backend(*win_).ForwardedKeys(), 0);
}

TEST_F(MannersTest, FocusIsTakenOnlyWhenAskedAndGivenBack) {
  SKIP_WITHOUT_XVFB();
  win_->RequestFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), parent_) << "no embedder: a polite request leaves the host's focus";

  win_->TakeFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), Backend(*win_).Id());
  EXPECT_TRUE(win_->HoldsFocus());
  EXPECT_EQ(Backend(*win_).FocusTakenFrom(), parent_);
  win_->TakeFocus();  // again while holding it: still returns to the host
  win_->ReturnFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), parent_);
  EXPECT_FALSE(win_->HoldsFocus());

  // The user moves the focus on while the editor holds it: it stays there.
  win_->TakeFocus();
  Drain(*win_);
  FocusOn(other_);
  win_->ReturnFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), other_);

  // From PointerRoot back to PointerRoot.
  FocusOn(XCB_INPUT_FOCUS_POINTER_ROOT);
  win_->TakeFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), Backend(*win_).Id());
  win_->ReturnFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), uint32_t{XCB_INPUT_FOCUS_POINTER_ROOT});

  // The window it came from is gone by then: the host's parent gets it.
  xcb_window_t gone = host_->CreateParent(20, 20);
  FocusOn(gone);
  win_->TakeFocus();
  Drain(*win_);
  host_->Destroy(gone);
  win_->ReturnFocus();
  Drain(*win_);
  EXPECT_EQ(FocusNow(), parent_);
}

TEST_F(MannersTest, KeysTypedWhileHoldingTheFocusGoBackToWhereItCameFrom) {
  SKIP_WITHOUT_XVFB();
  host_->MovePointer(600, 500);  // not over the editor
  win_->TakeFocus();
  Drain(*win_);
  ASSERT_EQ(FocusNow(), Backend(*win_).Id());
  events_.clear();
  Tap(kSymSpace);
  ASSERT_FALSE(events_.empty()) << "the focus brings the keys to the editor";
  std::vector<HostKey> got = HostEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].window, parent_);
  EXPECT_EQ(got[0].code, host_->Keycode(kSymSpace));
  win_->ReturnFocus();
}

TEST_F(MannersTest, ASizeTheEmbedderImposesIsReportedOnce) {
  SKIP_WITHOUT_XVFB();
  const Size before = win_->Size();
  const uint32_t wh[] = {250, 120};
  xcb_configure_window(host_->Conn(), Backend(*win_).Id(),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
  // Moving it is not a new size.
  const uint32_t xy[] = {3, 4};
  xcb_configure_window(host_->Conn(), Backend(*win_).Id(),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  host_->Sync();
  Drain(*win_);
  int resized = 0;
  for (const Event& e : events_) resized += e.kind == EventKind::kResized;
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(before, (Size{200, 150}));
  EXPECT_EQ(win_->Size(), (Size{250, 120}));
  EXPECT_FALSE(Backend(*win_).FrameOk());
  // Its own resizing is no news to it.
  events_.clear();
  ASSERT_OK(win_->Resize({180, 90}));
  host_->Sync();
  Drain(*win_);
  for (const Event& e : events_) EXPECT_NE(e.kind, EventKind::kResized);
  EXPECT_EQ(win_->Size(), (Size{180, 90}));
}

// Before any frame covers it, the server fills the window with the
// background it was opened with: black by default, the given colour else.
TEST_F(MannersTest, WhatNoFrameCoversShowsTheBackgroundColour) {
  SKIP_WITHOUT_XVFB();
  Options o;
  o.size = {40, 30};
  o.background = {60, 33, 23, 255};
  auto w = Window::Open(kPlatformX11, parent_, std::move(o));
  ASSERT_OK(w);
  Drain(**w);
  const uint32_t wh[] = {80, 60};
  xcb_configure_window(host_->Conn(), Backend(**w).Id(),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
  host_->Sync();
  // Read where the host's other window does not cover the parent.
  for (auto [x, y] : {std::pair{45, 35}, std::pair{79, 59}}) {
    std::vector<uint8_t> px = host_->GetImage(parent_, x, y, 1, 1);
    ASSERT_GE(px.size(), 3u);
    EXPECT_EQ(px[2], 60) << x << "," << y;
    EXPECT_EQ(px[1], 33);
    EXPECT_EQ(px[0], 23);
  }
  std::vector<uint8_t> black = host_->GetImage(parent_, 150, 100, 1, 1);
  ASSERT_GE(black.size(), 3u);
  EXPECT_EQ(black[0] | black[1] | black[2], 0) << "the default stays black";
}

}  // namespace
}  // namespace velkin::native::testing
