// The demonstration panel as a real editor: a view attached inside a host
// parent window on a private Xvfb, driven by XTEST pointer and key input,
// the host's timer ticked by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "demo.h"
#include "panelkit/editor.h"
#include "support/expect_ok.h"
#include "support/xvfb.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace velkin::panelkit::testing {
namespace {

using velkin::testing::SharedXvfb;
using velkin::testing::Xvfb;
using XHost = native::testing::Host;

constexpr uint32_t kShiftSym = 0xFFE1, kControlSym = 0xFFE3;
constexpr uint32_t kTabSym = 0xFF09, kReturnSym = 0xFF0D, kEscapeSym = 0xFF1B, kDownSym = 0xFF54;

class XPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    // Wide enough for the demonstration panel at scale 2 (1536 pixels).
    Xvfb* server = SharedXvfb("1600x600x24");
    ASSERT_NE(server, nullptr);
    server->Export();
    x_ = std::make_unique<XHost>(server->Display());
    ASSERT_TRUE(x_->Ok());
    reg_ = DemoRegistry();
    params_ = std::make_shared<RecordingParams>(*reg_);
  }
  void TearDown() override {
    if (view_) view_->Remove();
    view_.reset();
    if (x_ && parent_ != 0) x_->Destroy(parent_);
  }

  // Opens the editor at scale in a parent of exactly its size.
  void Open(double scale = 1) {
    framework::EditorHooks hooks;
    hooks.startTimer = [this](std::chrono::nanoseconds,
                              framework::TickFunc tick) -> Result<framework::StopFunc> {
      tick_ = std::move(tick);
      return framework::StopFunc([this] { tick_ = nullptr; });
    };
    view_ = NewEditor(framework::EditorContext(params_, hooks), SourceOf(*reg_), DemoLayout(),
                      &editor_);
    ASSERT_NE(view_, nullptr);
    if (scale != 1) {
      ASSERT_OK(dynamic_cast<framework::ScalableEditor&>(*view_).SetScaleFactor(
          static_cast<float>(scale)));
    }
    parent_ = x_->CreateParent(static_cast<int>(768 * scale), static_cast<int>(240 * scale));
    ASSERT_OK(view_->Attach(native::kPlatformX11, parent_));
    scale_ = scale;
    Run();
  }

  // Lets the server deliver what was sent and the editor handle it.
  void Run(int ticks = 4) {
    for (int i = 0; i < ticks; ++i) {
      x_->Sync();
      usleep(3000);
      if (tick_) tick_();
    }
  }
  // Pointer positions in logical units of the panel.
  void MoveTo(double x, double y) {
    x_->MovePointer(static_cast<int>(x * scale_), static_cast<int>(y * scale_));
    Run();
  }
  void Button(uint8_t b, bool press) {
    x_->Button(b, press);
    Run();
  }
  void Click(double x, double y) {
    MoveTo(x, y);
    Button(1, true);
    Button(1, false);
  }
  void Hold(uint32_t sym, bool press) {
    x_->Key(x_->Keycode(sym), press);
    Run(1);
  }
  void Tap(uint32_t sym) {
    Hold(sym, true);
    Hold(sym, false);
    Run();
  }
  void Chord(uint32_t modifier, uint32_t sym) {
    Hold(modifier, true);
    Tap(sym);
    Hold(modifier, false);
    Run();
  }
  double N(uint32_t id) const { return reg_->Get(id)->GetNormalized(); }
  void SetN(uint32_t id, double v) {
    reg_->Get(id)->SetNormalized(v);
    Run(1);
  }
  Panel& P() { return editor_->GetPanel(); }
  framework::EditorInput& Input() { return dynamic_cast<framework::EditorInput&>(*view_); }

  std::unique_ptr<XHost> x_;
  std::unique_ptr<param::Registry> reg_;
  std::shared_ptr<RecordingParams> params_;
  std::unique_ptr<framework::EditorView> view_;
  std::shared_ptr<Editor> editor_;
  framework::TickFunc tick_;
  xcb_window_t parent_ = 0;
  double scale_ = 1;
};

TEST_F(XPanelTest, DialDragsHalfTheRangePer100UnitsAndATenthWithShift) {
  Open();
  SetN(kDepth, 0.2);
  MoveTo(90, 150);
  Button(1, true);
  MoveTo(90, 50);
  EXPECT_NEAR(N(kDepth), 0.7, 1e-9);
  Button(1, false);
  EXPECT_EQ(params_->Count("begin 1"), 1);
  EXPECT_EQ(params_->Count("end 1"), 1);
  usleep(450000);
  Hold(kShiftSym, true);
  MoveTo(90, 150);
  Button(1, true);
  MoveTo(90, 50);
  Button(1, false);
  Hold(kShiftSym, false);
  EXPECT_NEAR(N(kDepth), 0.75, 1e-9);
}

TEST_F(XPanelTest, DoubleClickResetsDragBetweenCancelsThirdIsOrdinary) {
  Open();
  SetN(kDepth, 0.8);
  Click(90, 126);
  Click(91, 126);
  EXPECT_EQ(N(kDepth), 0.5) << "double click resets to the default";
  SetN(kDepth, 0.7);
  Click(91, 126);
  EXPECT_EQ(N(kDepth), 0.7) << "a third click is ordinary";
  usleep(450000);
  MoveTo(90, 126);
  Button(1, true);
  MoveTo(90, 124);
  Button(1, false);
  Click(90, 124);
  EXPECT_NEAR(N(kDepth), 0.71, 1e-9) << "a drag between the clicks cancels the double click";
}

TEST_F(XPanelTest, HandleDraggedPastItsEndAndBack) {
  Open();
  SetN(kFrequency, 0.9);
  MoveTo(200 + 216, 126);
  Button(1, true);
  MoveTo(440 + 50, 126);
  EXPECT_EQ(N(kFrequency), 1);
  MoveTo(440 + 30, 126);
  EXPECT_EQ(N(kFrequency), 1) << "still past the end";
  MoveTo(440 - 24, 126);
  EXPECT_NEAR(N(kFrequency), 0.9, 1e-9);
  Button(1, false);
}

TEST_F(XPanelTest, HostWheelFractionsAccumulateAndMiddleButtonIsUnused) {
  Open();
  SetN(kGain, 0.5);
  MoveTo(560 + 90, 158 + 12);
  for (int i = 0; i < 2; ++i) {
    Input().OnWheel(0.4f);
    EXPECT_EQ(N(kGain), 0.5);
  }
  Input().OnWheel(0.4f);
  EXPECT_NEAR(N(kGain), 0.5 + 1.0 / 24, 1e-9);
  // A real wheel notch (button 4) is one step at once.
  Button(4, true);
  Button(4, false);
  EXPECT_NEAR(N(kGain), 0.5 + 2.0 / 24, 1e-9);
  params_->log.clear();
  MoveTo(90, 126);
  Button(2, true);
  MoveTo(90, 60);
  Button(2, false);
  EXPECT_TRUE(params_->log.empty());
}

TEST_F(XPanelTest, KeyboardTabEntryAndEdits) {
  Open();
  SetN(kFrequency, 0.3);
  Click(90, 126);  // focus the editor (and the dial)
  params_->log.clear();
  Tap(kTabSym);
  EXPECT_EQ(P().Focus(), P().Widgets()[1].get());
  Chord(kShiftSym, kTabSym);
  Chord(kShiftSym, kTabSym);
  EXPECT_EQ(P().Focus(), P().Widgets()[4].get()) << "Shift+Tab wraps to the last";
  Tap(kTabSym);
  Tap(kTabSym);
  ASSERT_EQ(P().Focus(), P().Widgets()[1].get());
  Tap(kReturnSym);
  ASSERT_NE(P().OpenEntry(), nullptr);
  EXPECT_EQ(P().OpenEntry()->Text(), "300");
  EXPECT_EQ(P().OpenEntry()->Selected(), "300");
  Tap('4');
  Tap('5');
  Tap('0');
  Tap(kReturnSym);
  EXPECT_EQ(params_->log, (std::vector<std::string>{"begin 2", "perform 2 0.45", "end 2"}));
  Tap(kReturnSym);
  Tap('9');
  Tap(kEscapeSym);
  EXPECT_EQ(P().OpenEntry(), nullptr);
  EXPECT_NEAR(N(kFrequency), 0.45, 1e-9);
  Tap(kReturnSym);
  Tap('7');
  Click(560 + 3.5 * 36, 70 + 10);  // elsewhere: commits
  EXPECT_NEAR(N(kFrequency), 0.007, 1e-9);
}

TEST_F(XPanelTest, ClipboardKeysWithAnotherClient) {
  Open();
  // The peer: another client with a window of its own.
  std::vector<native::Event> got;
  native::Options o;
  o.size = {10, 10};
  o.handler = [&got](native::Window&, const native::Event& e) {
    got.push_back(e);
    return true;
  };
  auto peer = native::Window::Open(native::kPlatformX11, parent_, o);
  ASSERT_OK(peer);
  auto pumpBoth = [&] {
    for (int i = 0; i < 20; ++i) {
      (*peer)->Pump(64);
      Run(1);
    }
  };
  SetN(kFrequency, 0.3);
  Click(200 + 72, 126 + 20);  // the value field under the grip opens an entry
  ASSERT_NE(P().OpenEntry(), nullptr);
  Chord(kControlSym, 'a');
  Chord(kControlSym, 'c');
  (*peer)->RequestClipboardText();
  pumpBoth();
  const native::Event* clip = nullptr;
  for (const auto& e : got) {
    if (e.kind == native::EventKind::kClipboard) clip = &e;
  }
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->ok);
  EXPECT_EQ(clip->text, "300");
  Chord(kControlSym, 'x');
  EXPECT_EQ(P().OpenEntry()->Text(), "");
  ASSERT_OK((*peer)->SetClipboardText("  12\nabc"));
  Chord(kControlSym, 'v');
  pumpBoth();
  EXPECT_EQ(P().OpenEntry()->Text(), "12");
}

TEST_F(XPanelTest, HostKeysUntilTheWindowDeliversItsOwn) {
  Open();
  Click(200 + 72, 126 + 20);  // an entry on the frequency
  ASSERT_NE(P().OpenEntry(), nullptr);
  EXPECT_FALSE(Input().OnKey({'a', 0, 0}, false)) << "releases are never used";
  EXPECT_TRUE(Input().OnKey({'a', 0, 0}, true));
  EXPECT_TRUE(Input().OnKey({0, 29, 0}, true));  // keypad 5
  EXPECT_EQ(P().OpenEntry()->Text(), "a5");
  EXPECT_TRUE(Input().OnKey({'a', 0, 4}, true));  // Command-A selects all
  EXPECT_EQ(P().OpenEntry()->Selected(), "a5");
  Tap('1');  // the window's own key press
  EXPECT_TRUE(editor_->NativeKeys());
  EXPECT_FALSE(Input().OnKey({'2', 0, 0}, true)) << "the native path wins";
  EXPECT_EQ(P().OpenEntry()->Text(), "1");
  Input().OnFocus(false);
  EXPECT_FALSE(editor_->NativeKeys());
  EXPECT_NEAR(N(kFrequency), 0.001, 1e-9) << "focus loss commits the entry";
  Click(200, 126 + 20);  // the grip is now at the axis's start
  ASSERT_NE(P().OpenEntry(), nullptr);
  EXPECT_TRUE(Input().OnKey({'3', 0, 0}, true));
}

// A host that does not speak XEmbed (the common case on Linux): the host's
// window keeps the keyboard focus through clicks on the controls, keys the
// editor does not use reach it, and a text entry borrows the focus and
// gives it back.
class XHostFocusTest : public XPanelTest {
 protected:
  void OpenInHost() {
    Open();
    xcb_connection_t* c = x_->Conn();
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_change_window_attributes(c, parent_, XCB_CW_EVENT_MASK, &mask);
    FocusOn(parent_);
    child_ = OnlyChild(parent_);
    ASSERT_NE(child_, 0u);
    HostKeys();
  }
  void FocusOn(xcb_window_t w) {
    xcb_set_input_focus(x_->Conn(), XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    x_->Sync();
    Run();
  }
  uint32_t FocusNow() {
    Run(1);
    xcb_connection_t* c = x_->Conn();
    native::testing::Freed<xcb_get_input_focus_reply_t> f(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return f ? f->focus : 0;
  }
  xcb_window_t OnlyChild(xcb_window_t w) {
    xcb_connection_t* c = x_->Conn();
    native::testing::Freed<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!r || xcb_query_tree_children_length(r.p) != 1) return 0;
    return xcb_query_tree_children(r.p)[0];
  }
  // Key presses the host's window got since the last call (sent ones too).
  std::vector<uint8_t> HostKeys() {
    std::vector<uint8_t> codes;
    for (int round = 0; round < 3; ++round) {
      x_->Sync();
      usleep(2000);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(x_->Conn())) {
        if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) {
          codes.push_back(reinterpret_cast<xcb_key_press_event_t*>(ev)->detail);
        }
        std::free(ev);
      }
    }
    return codes;
  }
  xcb_window_t child_ = 0;
};

TEST_F(XHostFocusTest, AClickLeavesTheHostsFocusAndUnusedKeysReachIt) {
  OpenInHost();
  SetN(kDepth, 0.5);
  Click(90, 126);  // the dial
  EXPECT_EQ(FocusNow(), parent_) << "the click did not take the host's keyboard";
  EXPECT_EQ(P().Focus(), P().Widgets()[0].get()) << "but selected the dial";
  // Keys the host forwards through the view: used ones answered as used,
  // press and release alike; the others handed back.
  EXPECT_TRUE(Input().OnKey({0, 12, 0}, true)) << "Up";
  EXPECT_TRUE(Input().OnKey({0, 12, 0}, false));
  EXPECT_NEAR(N(kDepth), 0.51, 1e-9);
  EXPECT_FALSE(Input().OnKey({' ', 7, 0}, true)) << "Space";
  EXPECT_FALSE(Input().OnKey({' ', 7, 0}, false));
  EXPECT_FALSE(Input().OnKey({0, 31, 0}, true)) << "F1";
  EXPECT_FALSE(Input().OnKey({0, 31, 0}, false));
  // Keys the server brings to the editor's window (the pointer is over it).
  HostKeys();
  Tap(' ');  // no use to a dial selected by the pointer
  EXPECT_EQ(HostKeys(), std::vector<uint8_t>{x_->Keycode(' ')}) << "the host's shortcut works";
  Tap(0xFF52);  // Up: the dial's
  EXPECT_NEAR(N(kDepth), 0.52, 1e-9);
  EXPECT_TRUE(HostKeys().empty());
}

TEST_F(XHostFocusTest, ATextEntryBorrowsTheFocusAndGivesItBack) {
  OpenInHost();
  SetN(kFrequency, 0.3);
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"Enter", [this] { Tap(kReturnSym); }},
      {"Escape", [this] { Tap(kEscapeSym); }},
      {"a click elsewhere", [this] { Click(560 + 20, 70 + 10); }},
  };
  for (const Ending& e : endings) {
    Click(200 + 72, 126 + 20);  // the value field under the grip
    ASSERT_NE(P().OpenEntry(), nullptr) << e.name;
    EXPECT_EQ(FocusNow(), child_) << e.name << ": typing needs the keyboard";
    EXPECT_TRUE(P().Keyboard()) << e.name;
    e.end();
    EXPECT_EQ(P().OpenEntry(), nullptr) << e.name;
    EXPECT_EQ(FocusNow(), parent_) << e.name << ": back where it was";
    EXPECT_FALSE(P().Keyboard()) << e.name << ": no ring once it is gone";
  }
  // The user takes the focus elsewhere while typing: it stays there, and
  // what was typed is committed.
  xcb_window_t other = x_->CreateParent(20, 20);
  Click(200 + 72, 126 + 20);
  ASSERT_NE(P().OpenEntry(), nullptr);
  Tap('5');
  FocusOn(other);
  EXPECT_EQ(P().OpenEntry(), nullptr);
  EXPECT_NEAR(N(kFrequency), 0.005, 1e-9);
  EXPECT_EQ(FocusNow(), other);
  EXPECT_EQ(P().Focus(), nullptr);
  x_->Destroy(other);
}

TEST_F(XPanelTest, TheXembedPathAsksTheEmbedderAndTheRingFollowsItsFocus) {
  Open();
  const xcb_atom_t xembed = x_->Atom("_XEMBED");
  xcb_window_t child = 0;
  {
    native::testing::Freed<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(x_->Conn(), xcb_query_tree(x_->Conn(), parent_), nullptr));
    ASSERT_TRUE(r);
    child = xcb_query_tree_children(r.p)[0];
  }
  auto send = [&](uint32_t opcode, uint32_t detail3 = 0) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = child;
    m.type = xembed;
    m.data.data32[1] = opcode;
    m.data.data32[3] = detail3;
    x_->Send(child, &m);
    Run();
  };
  auto ring = [&] {
    Run();
    std::vector<uint8_t> px = x_->GetImage(parent_, 40, 76, 100, 100);
    const Color c = FocusColor();
    int n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      n += px[i + 2] == c.r && px[i + 1] == c.g && px[i] == c.b;
    }
    return n;
  };
  send(0, parent_);  // EMBEDDED_NOTIFY: the parent is the embedder
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_->Conn())) std::free(e);
  Click(90, 126);
  native::testing::Freed<xcb_generic_event_t> got(x_->WaitEvent(XCB_CLIENT_MESSAGE));
  ASSERT_TRUE(got) << "the click asks the embedder for the focus";
  EXPECT_EQ(reinterpret_cast<xcb_client_message_event_t*>(got.p)->data.data32[1], 3u);
  EXPECT_EQ(ring(), 0) << "not granted yet";
  send(4);  // FOCUS_IN
  EXPECT_GT(ring(), 50);
  send(5);  // FOCUS_OUT
  EXPECT_EQ(ring(), 0) << "losing the focus removes the ring";
  EXPECT_EQ(P().Focus(), nullptr);
}

TEST_F(XPanelTest, ListPopupAtTheWindowsScale) {
  Open(2);
  ASSERT_EQ(editor_->Scale(), 2);
  ASSERT_TRUE(editor_->OpenList(100, 50.5, 120, 80));
  native::Window* popup = editor_->Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Size(), (native::Size{240, 160}));
  auto* tr = xcb_translate_coordinates_reply(
      x_->Conn(), xcb_translate_coordinates(x_->Conn(), Backend(*popup).Id(), x_->Root(), 0, 0),
      nullptr);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->dst_x, 200);
  EXPECT_EQ(tr->dst_y, 101);
  free(tr);
  editor_->CloseList();
  EXPECT_EQ(editor_->Popup(), nullptr);
}

TEST_F(XPanelTest, ChoiceListChoosesWithKeysAndOnlyByReleaseOnThePressedRow) {
  Open(2);
  SetN(kMode, 0);
  Click(560 + 20, 114 + 12);
  ASSERT_NE(P().OpenedList(), nullptr);
  ASSERT_NE(editor_->Popup(), nullptr);
  EXPECT_EQ(editor_->Popup()->Size(), (native::Size{360, 160}));
  // Rows in the popup: logical y 4 + 24 i below the box's bottom + 2.
  const double top = 114 + 24 + 2;
  MoveTo(560 + 30, top + 4 + 24 + 12);  // row 1
  Button(1, true);
  MoveTo(560 + 30, top + 4 + 48 + 12);  // row 2
  EXPECT_EQ(P().OpenedList()->hover, 2);
  Button(1, false);
  ASSERT_NE(P().OpenedList(), nullptr) << "released on another row: nothing chosen";
  EXPECT_EQ(N(kMode), 0);
  Tap(kDownSym);
  EXPECT_EQ(P().OpenedList()->hover, 2);  // already the last
  Tap(0xFF52);                            // Up
  Tap(kReturnSym);
  EXPECT_EQ(P().OpenedList(), nullptr);
  EXPECT_EQ(editor_->Popup(), nullptr);
  EXPECT_EQ(N(kMode), 0.5);
  // A click on the box while the list is open closes it and does not reopen it.
  Click(560 + 20, 114 + 12);
  ASSERT_NE(P().OpenedList(), nullptr);
  Click(560 + 20, 114 + 12);
  EXPECT_EQ(P().OpenedList(), nullptr);
}

}  // namespace
}  // namespace velkin::panelkit::testing
