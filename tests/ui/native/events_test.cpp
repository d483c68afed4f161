/*
 * Checks how X11 input and XEMBED messages turn into the window's own events. The host's separate
 * connection moves the pointer, presses keys or sends client messages; pumping the window then
 * translates what the server queued and hands it to a handler, which records it. Most tests follow
 * the pattern of acting through the host, calling Take, and comparing the kinds and fields of what
 * came back. Pointer position, lock keys, keyboard mapping and input focus live in the server and
 * not in the window, so tests that change a lock or the mapping put it back.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

class EventsTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    if (IsSkipped()) return;
    parent_ = host_->CreateParent(300, 200);
    win_ = OpenOn(parent_, {200, 150}, kInputHover | kInputKeyboard);
    ASSERT_TRUE(win_);
    // Puts the pointer at a known place inside the window; the Buttons test expects exactly these
    // coordinates. The drain and clear then remove the events of opening and entering, so each
    // test starts from an empty record.
    host_->MovePointer(20, 30);
    Drain(*win_);
    rec_.events.clear();
  }
  void TearDown() override {
    if (win_) win_->Close();
    if (parent_ != 0) host_->Destroy(parent_);
  }
  // The events the server produced for what the host did.
  std::vector<Event> Take() {
    Drain(*win_);
    std::vector<Event> out;
    // Swapping empties the record, so the next Take returns only newer events.
    out.swap(rec_.events);
    return out;
  }
  // Sends an XEMBED message in its standard layout: the opcode is in word 1, and word 3 carries an
  // extra value such as the embedder's window in the embedding notice. Word 0, the time, stays 0.
  void ClientMessage(uint32_t opcode, uint32_t detail3 = 0) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Backend(*win_).Id();
    m.type = host_->Atom("_XEMBED");
    m.data.data32[1] = opcode;
    m.data.data32[3] = detail3;
    host_->Send(Backend(*win_).Id(), &m);
  }
  // Presses and releases the key that carries the keysym, which gives two events. Keycode 0 means
  // that no key has it; the ASSERT then leaves only this helper, and the test carries on.
  void Tap(uint32_t sym) {
    const uint8_t code = host_->Keycode(sym);
    ASSERT_NE(code, 0) << std::hex << sym;
    host_->Key(code, true);
    host_->Key(code, false);
  }

  xcb_window_t parent_ = 0;
  std::unique_ptr<Window> win_;
};

// X reports wheel steps as buttons 4 to 7, so these become one wheel event on press and nothing on
// release. Button 10 has no name of its own: it still arrives as a pointer press, with
// kButtonNone, and only rawButton tells which one it was.
TEST_F(EventsTest, Buttons) {
  struct Case {
    uint8_t detail;
    EventKind press;  // kNone: nothing
    EventKind release;
    Button button;
    double wheelX, wheelY;
  };
  const Case cases[] = {
      {1, EventKind::kPointerDown, EventKind::kPointerUp, kButtonLeft, 0, 0},
      {2, EventKind::kPointerDown, EventKind::kPointerUp, kButtonMiddle, 0, 0},
      {3, EventKind::kPointerDown, EventKind::kPointerUp, kButtonRight, 0, 0},
      {4, EventKind::kWheel, EventKind::kNone, kButtonNone, 0, 1},
      {5, EventKind::kWheel, EventKind::kNone, kButtonNone, 0, -1},
      {6, EventKind::kWheel, EventKind::kNone, kButtonNone, -1, 0},
      {7, EventKind::kWheel, EventKind::kNone, kButtonNone, 1, 0},
      {8, EventKind::kPointerDown, EventKind::kPointerUp, kButtonX1, 0, 0},
      {9, EventKind::kPointerDown, EventKind::kPointerUp, kButtonX2, 0, 0},
      {10, EventKind::kPointerDown, EventKind::kPointerUp, kButtonNone, 0, 0},
  };
  for (const Case& c : cases) {
    host_->Button(c.detail, true);
    std::vector<Event> down = Take();
    // Taking after the press and again after the release ties each event to its cause. ASSERT
    // guards the index below.
    ASSERT_EQ(down.size(), 1u) << "button " << int(c.detail);
    EXPECT_EQ(down[0].kind, c.press) << int(c.detail);
    EXPECT_EQ(down[0].button, c.button) << int(c.detail);
    EXPECT_EQ(down[0].rawButton, c.detail);
    EXPECT_EQ(down[0].clicks, 1);
    EXPECT_EQ(down[0].wheelX, c.wheelX);
    EXPECT_EQ(down[0].wheelY, c.wheelY);
    EXPECT_EQ(down[0].x, 20);
    EXPECT_EQ(down[0].y, 30);
    host_->Button(c.detail, false);
    std::vector<Event> up = Take();
    if (c.release == EventKind::kNone) {
      EXPECT_TRUE(up.empty()) << "release of button " << int(c.detail);
    } else {
      ASSERT_EQ(up.size(), 1u) << int(c.detail);
      EXPECT_EQ(up[0].kind, c.release);
      EXPECT_EQ(up[0].button, c.button);
      EXPECT_EQ(up[0].rawButton, c.detail);
    }
  }
}

TEST_F(EventsTest, PointerMotionCrossingAndHeldButtons) {
  // The button is released before the pointer leaves, so the move is seen with the button held and
  // the leave comes last.
  host_->Button(1, true);
  host_->MovePointer(50, 60);
  host_->Button(1, false);
  host_->MovePointer(250, 60);  // out of the 200-wide window
  const std::vector<Event> ev = Take();
  std::vector<EventKind> kinds;
  for (const Event& e : ev) kinds.push_back(e.kind);
  const std::vector<EventKind> want = {EventKind::kPointerDown, EventKind::kPointerMove,
                                       EventKind::kPointerUp, EventKind::kPointerLeave};
  ASSERT_EQ(kinds, want);
  EXPECT_EQ(ev[1].x, 50);
  EXPECT_EQ(ev[1].y, 60);
  // buttons is a bit set indexed by the Button value, while rawState keeps the X state word, where
  // 256 (1 << 8) is the bit for button 1.
  EXPECT_EQ(ev[1].buttons, 1 << kButtonLeft);
  EXPECT_EQ(ev[1].rawState & 256u, 256u);
  EXPECT_EQ(ev[2].buttons, 1 << kButtonLeft);  // the state before the release
  host_->MovePointer(20, 30);
  const std::vector<Event> back = Take();
  ASSERT_FALSE(back.empty());
  // Only the first event is checked, so further events after the enter are accepted.
  EXPECT_EQ(back[0].kind, EventKind::kPointerEnter);
}

TEST_F(EventsTest, Keys) {
  const uint8_t shift = host_->Keycode(0xFFE1);
  const uint8_t control = host_->Keycode(0xFFE3);
  const uint8_t a = host_->Keycode(0x61);
  // Keycodes depend on the server's keyboard mapping, so they are looked up from keysyms; 0 would
  // mean that the key is missing.
  ASSERT_NE(shift, 0);
  ASSERT_NE(control, 0);
  ASSERT_NE(a, 0);

  Tap(0x61);
  std::vector<Event> ev = Take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, EventKind::kKeyDown);
  EXPECT_EQ(ev[1].kind, EventKind::kKeyUp);
  EXPECT_EQ(ev[0].rawKey, 0x61u);
  EXPECT_EQ(ev[0].rune, 'a');
  EXPECT_EQ(ev[0].X11Keycode(), a);
  EXPECT_EQ(ev[0].x, 0);  // key events carry no position

  host_->Key(shift, true);
  Tap(0x61);
  host_->Key(shift, false);
  ev = Take();
  // Four events: Shift down, letter down, letter up, Shift up. Index 1 is therefore the letter's
  // press, here and in the Control case below.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1].rawKey, 0x41u);
  EXPECT_EQ(ev[1].rune, 'A');
  EXPECT_EQ(ev[1].mods, kModShift);

  host_->Key(control, true);
  Tap(0x61);
  host_->Key(control, false);
  ev = Take();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1].rawKey, 0x61u);
  // Control leaves the keysym at 0x61 but suppresses the character, so a shortcut is not taken for
  // typed text.
  EXPECT_EQ(ev[1].rune, 0);
  EXPECT_EQ(ev[1].mods, kModControl);

  struct Named {
    uint32_t sym;
    Key key;
  };
  for (const Named n : {Named{0xFF0D, kKeyEnter}, Named{0xFF1B, kKeyEscape},
                        Named{0xFF51, kKeyLeft}, Named{0xFFBE, kKeyF1}, Named{0x20, kKeySpace}}) {
    Tap(n.sym);
    ev = Take();
    ASSERT_EQ(ev.size(), 2u) << std::hex << n.sym;
    EXPECT_EQ(ev[0].key, n.key) << std::hex << n.sym;
    EXPECT_EQ(ev[0].rawKey, n.sym);
  }
}

TEST_F(EventsTest, CapsLockAndNumLock) {
  const uint8_t shift = host_->Keycode(0xFFE1);
  // A lock key toggles server state that outlasts the tap, hence the second tap further down. The
  // Take after it throws away the lock key's own events.
  Tap(0xFFE5);  // Caps Lock on
  Take();
  Tap(0x61);
  std::vector<Event> ev = Take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].rawKey, 0x41u);
  EXPECT_EQ(ev[0].rune, 'A');
  EXPECT_TRUE(ev[0].mods & kModCapsLock);
  host_->Key(shift, true);
  Tap(0x61);
  host_->Key(shift, false);
  ev = Take();
  ASSERT_EQ(ev.size(), 4u);
  // Shift does not cancel Caps Lock: both together still give 'A'.
  EXPECT_EQ(ev[1].rawKey, 0x41u);
  Tap(0xFFE5);  // off again
  Take();

  const uint8_t kp1 = host_->Keycode(0xFF9C);  // KP_End / KP_1
  ASSERT_NE(kp1, 0);
  Tap(0xFF7F);  // Num Lock on
  Take();
  host_->Key(kp1, true);
  host_->Key(kp1, false);
  ev = Take();
  ASSERT_EQ(ev.size(), 2u);
  // With Num Lock on, the keypad key gives the digit's keysym 0xFFB1 and the character '1', but no
  // named key.
  EXPECT_EQ(ev[0].rawKey, 0xFFB1u);
  EXPECT_EQ(ev[0].rune, '1');
  EXPECT_EQ(ev[0].key, kKeyNone);
  host_->Key(shift, true);
  host_->Key(kp1, true);
  host_->Key(kp1, false);
  host_->Key(shift, false);
  ev = Take();
  ASSERT_EQ(ev.size(), 4u);
  // Shift reverses Num Lock on the keypad: the same key now gives 0xFF9C, which maps to kKeyEnd
  // and has no character.
  EXPECT_EQ(ev[1].rawKey, 0xFF9Cu);
  EXPECT_EQ(ev[1].key, kKeyEnd);
  EXPECT_EQ(ev[1].rune, 0);
  Tap(0xFF7F);  // Num Lock off
  Take();
}

// The host's keyboard mapping changes while the window is open: the window
// reloads it on MappingNotify. Here the Lock key becomes Shift_Lock, after
// which Lock alone on the "1" key gives its second keysym. The key events
// are sent with SendEvent so that their state word is exactly the one given.
TEST_F(EventsTest, MappingChangeMakesLockAShiftLock) {
  xcb_connection_t* c = host_->Conn();
  const uint8_t caps = host_->Keycode(0xFFE5);
  const uint8_t one = host_->Keycode(0x31);
  ASSERT_NE(caps, 0);
  ASSERT_NE(one, 0);
  Freed<xcb_get_keyboard_mapping_reply_t> before(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, caps, 1), nullptr));
  ASSERT_TRUE(before);
  const int per = before->keysyms_per_keycode;
  const xcb_keysym_t* old = xcb_get_keyboard_mapping_keysyms(before.p);
  // Keeps all keysyms of the Lock key, since the mapping is shared by the whole server and is
  // written back at the end.
  const std::vector<xcb_keysym_t> saved(old, old + per);

  // Sends one key press with exactly this state word and returns the keysym the window reported.
  // If anything other than one event arrives it returns 0xFFFFFFFF, which equals none of the
  // expected keysyms.
  const auto press = [&](uint8_t code, uint16_t state) {
    xcb_key_press_event_t k{};
    k.response_type = XCB_KEY_PRESS;
    k.detail = code;
    k.root = host_->Root();
    k.event = Backend(*win_).Id();
    k.state = state;
    k.same_screen = 1;
    // The event mask makes the server deliver to clients that selected key presses on this window.
    host_->Send(k.event, &k, XCB_EVENT_MASK_KEY_PRESS);
    const std::vector<Event> ev = Take();
    return ev.size() == 1 ? ev[0].rawKey : 0xFFFFFFFFu;
  };
  EXPECT_EQ(press(one, XCB_MOD_MASK_LOCK), 0x31u) << "Caps Lock leaves digits alone";

  // The request replaces the whole row for the keycode, so the list has per entries; the zeros
  // mean no symbol.
  std::vector<xcb_keysym_t> shiftLock(size_t(per), 0);
  shiftLock[0] = 0xFFE6;
  xcb_change_keyboard_mapping(c, 1, caps, uint8_t(per), shiftLock.data());
  // The server has now queued the mapping notice for the window ahead of the next key press, so
  // the following Take reloads the mapping first.
  host_->Sync();
  EXPECT_EQ(press(one, XCB_MOD_MASK_LOCK), 0x21u) << "Shift Lock gives the second keysym";
  // Without the Lock bit in the state the digit keeps its first keysym, so the change depends on
  // the modifier and not on the new mapping alone.
  EXPECT_EQ(press(one, 0), 0x31u);

  xcb_change_keyboard_mapping(c, 1, caps, uint8_t(per), saved.data());
  host_->Sync();
  EXPECT_EQ(press(one, XCB_MOD_MASK_LOCK), 0x31u) << "the mapping is reloaded again";
}

TEST_F(EventsTest, XembedFocusMessages) {
  ClientMessage(4);  // FOCUS_IN
  ClientMessage(5);  // FOCUS_OUT
  ClientMessage(2);  // WINDOW_DEACTIVATE
  ClientMessage(9);  // unknown
  std::vector<Event> ev = Take();
  // Four messages give three events: deactivation also arrives as a focus-out, and the unknown
  // opcode 9 gives nothing.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, EventKind::kFocusIn);
  EXPECT_EQ(ev[1].kind, EventKind::kFocusOut);
  EXPECT_EQ(ev[2].kind, EventKind::kFocusOut);

  // Without an input mask, focus-in is not delivered; focus-out is.
  Recorder quiet;
  Options o;
  o.size = {10, 10};
  o.handler = quiet.Take();
  // Opens a second window that asks for no input. It has its own recorder, so its events do not
  // mix with those of win_.
  auto w = Window::Open(kPlatformX11, parent_, o);
  ASSERT_OK(w);
  Drain(**w);
  quiet.events.clear();
  for (uint32_t op : {4u, 5u}) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Backend(**w).Id();
    m.type = host_->Atom("_XEMBED");
    m.data.data32[1] = op;
    host_->Send(m.window, &m);
  }
  Drain(**w);
  // Opcode 4 is swallowed and opcode 5 gets through, which leaves a single event.
  ASSERT_EQ(quiet.events.size(), 1u);
  EXPECT_EQ(quiet.events[0].kind, EventKind::kFocusOut);
}

TEST_F(EventsTest, FocusGoesDirectlyThenThroughTheEmbedder) {
  xcb_connection_t* c = host_->Conn();
  win_->Focus();
  ASSERT_TRUE(win_->Alive());  // the SetInputFocus has been processed
  Freed<xcb_get_input_focus_reply_t> f(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->focus, Backend(*win_).Id());
  std::vector<Event> ev = Take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, EventKind::kFocusIn);

  // The host embeds: from now on focus is asked of the embedder (the parent).
  ClientMessage(0, parent_);
  Take();
  // The embedder's window was taken from word 3 of the message.
  EXPECT_EQ(Backend(*win_).Embedder(), parent_);
  // Moves the focus away from the window first. Otherwise the last check could not tell a direct
  // focus change from one left over from the first half. Queued events are then thrown away, so
  // the wait below sees the message caused by Focus.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                      XCB_CURRENT_TIME);
  host_->Sync();
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  win_->Focus();
  Freed<xcb_generic_event_t> got(host_->WaitEvent(XCB_CLIENT_MESSAGE));
  ASSERT_TRUE(got);
  const auto* m = reinterpret_cast<xcb_client_message_event_t*>(got.p);
  EXPECT_EQ(m->window, parent_);
  EXPECT_EQ(m->type, host_->Atom("_XEMBED"));
  EXPECT_EQ(m->data.data32[1], 3u);  // REQUEST_FOCUS
  Freed<xcb_get_input_focus_reply_t> f2(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ASSERT_TRUE(f2);
  // The host does not act on the request, so the focus has to stay elsewhere; finding it on the
  // window would mean that Focus had bypassed the embedder.
  EXPECT_NE(f2->focus, Backend(*win_).Id());
}

TEST_F(EventsTest, PumpTakesAtMostLimit) {
  // 300 messages against a limit of 256: the first pump takes 256, the second the remaining 300 -
  // 256 = 44, and the third finds nothing. The messages are sent unflushed, and the Sync after the
  // loop makes sure they have reached the server.
  for (int i = 0; i < 300; ++i) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Backend(*win_).Id();
    m.type = host_->Atom("_XEMBED");
    m.data.data32[1] = 5;  // FOCUS_OUT: one delivery each
    xcb_send_event(host_->Conn(), 0, m.window, 0, reinterpret_cast<const char*>(&m));
  }
  host_->Sync();
  EXPECT_EQ(win_->Pump(256), 256);
  EXPECT_EQ(rec_.events.size(), 256u);
  EXPECT_EQ(win_->Pump(256), 44);
  EXPECT_EQ(rec_.events.size(), 300u);
  EXPECT_EQ(win_->Pump(256), 0);
}

TEST_F(EventsTest, HandlerClosingTheWindowEndsThePump) {
  Window* seen = nullptr;
  int calls = 0;
  Options o;
  o.size = {10, 10};
  o.handler = [&](Window& w, const Event&) {
    ++calls;
    seen = &w;
    // Closing during the first delivery must keep the other queued messages from reaching the
    // handler, so calls stays at 1. The Window object itself lives on, which is why it can still
    // be asked for Closed and pumped again with result 0.
    w.Close();
    return true;
  };
  auto w = Window::Open(kPlatformX11, parent_, o);
  ASSERT_OK(w);
  for (int i = 0; i < 5; ++i) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Backend(**w).Id();
    m.type = host_->Atom("_XEMBED");
    m.data.data32[1] = 5;
    xcb_send_event(host_->Conn(), 0, m.window, 0, reinterpret_cast<const char*>(&m));
  }
  host_->Sync();
  const int taken = (*w)->Pump(256);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, w->get());
  EXPECT_LT(taken, 6);
  EXPECT_TRUE((*w)->Closed());
  EXPECT_EQ((*w)->Pump(256), 0);
}

// A host may drop the whole window from inside its handler (the editor
// removing itself on kDestroyed); the pump must not touch it afterwards.
TEST_F(EventsTest, HandlerDestroyingTheWindowEndsThePump) {
  // Declared before the handler, which captures it by reference and resets it from inside the
  // callback.
  std::unique_ptr<Window> w;
  int calls = 0;
  Options o;
  o.size = {10, 10};
  o.handler = [&](Window&, const Event&) {
    ++calls;
    w.reset();
    return true;
  };
  auto opened = Window::Open(kPlatformX11, parent_, o);
  ASSERT_OK(opened);
  w = std::move(*opened);
  // The pump is called through a plain pointer because w is null by the time it returns. The
  // pointer dangles after that call, so only the returned count is used.
  Window* raw = w.get();
  for (int i = 0; i < 5; ++i) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = Backend(*w).Id();
    m.type = host_->Atom("_XEMBED");
    m.data.data32[1] = 5;
    xcb_send_event(host_->Conn(), 0, m.window, 0, reinterpret_cast<const char*>(&m));
  }
  host_->Sync();
  const int taken = raw->Pump(256);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(w, nullptr);
  // The count must still come back after the object is gone, and it includes at least the event
  // whose handler destroyed the window.
  EXPECT_GE(taken, 1);
}

TEST_F(EventsTest, CaptureGrabsThePointer) {
  ASSERT_TRUE(win_->Capture());
  // While captured another client cannot grab.
  xcb_connection_t* c = host_->Conn();
  // Tries a grab from the host's connection and reports whether it worked. A successful grab is
  // given up at once, so that the probe does not hold the pointer itself; a missing reply counts
  // as failure.
  const auto tryGrab = [&] {
    Freed<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, host_->Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    if (ok) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // Makes sure the server has handled the ungrab before the next step.
    host_->Sync();
    return ok;
  };
  EXPECT_FALSE(tryGrab());
  win_->ReleaseCapture();
  // A round trip on the window's own connection: the ungrab has been processed
  // before the host, on another connection, tries again.
  EXPECT_TRUE(win_->Alive());
  EXPECT_TRUE(tryGrab());
}

}  // namespace
}  // namespace velkin::native::testing
