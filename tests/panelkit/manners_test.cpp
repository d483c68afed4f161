// The panel as a guest in a host's window: the focus ring only while the
// keyboard reaches the panel, the keyboard focus taken by a text entry and
// given back whichever way it ends, a visible sign for every refused typed
// value, and typed text kept inside its box.
#include <gtest/gtest.h>

#include <functional>

#include "panel_fixture.h"

namespace velkin::panelkit::testing {
namespace {

using MannersTest = PanelFixture;
using native::EventKind;

// The demonstration dial: centre (90, 126), radius 36, value field
// (46, 166, 88, 20).
constexpr Rect kDialField{46, 166, 88, 20};

image::RGBA PaintOf(Panel& p) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 240));
  p.Paint(img, 1);
  return img;
}

int CountIn(const image::RGBA& img, Color c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += img.At(x, y) == c;
  return n;
}

// Pixels of the focus halo around the demonstration dial.
int DialRing(Panel& p) {
  return CountIn(PaintOf(p), FocusColor(), 40, 76, 140, 176);
}

bool Send(Panel& p, EventKind k) {
  native::Event e;
  e.kind = k;
  return p.Event(e);
}

TEST_F(MannersTest, AClickSelectsAControlWithoutTakingTheKeyboard) {
  Click(kDialX, kDialY);
  EXPECT_EQ(panel->Focus(), &W(0)) << "selected for the keys the host forwards";
  EXPECT_EQ(win.focusRequests, 1) << "asked politely";
  EXPECT_EQ(win.focusTakes, 0);
  EXPECT_FALSE(panel->Keyboard());
  EXPECT_EQ(DialRing(*panel), 0) << "no ring without the keyboard";
}

TEST_F(MannersTest, TheFocusRingFollowsTheKeyboard) {
  Click(kDialX, kDialY);
  Send(*panel, EventKind::kFocusIn);
  EXPECT_TRUE(panel->Keyboard());
  EXPECT_GT(DialRing(*panel), 50);
  Send(*panel, EventKind::kFocusOut);
  EXPECT_FALSE(panel->Keyboard());
  EXPECT_EQ(DialRing(*panel), 0) << "losing the focus removes the ring";

  // Keys that reach a control while the pointer is over the panel count as
  // the keyboard; once the pointer leaves they go to the host again.
  Click(kDialX, kDialY);
  EXPECT_FALSE(Key(native::kKeyF1)) << "a key nobody uses";
  EXPECT_EQ(DialRing(*panel), 0);
  EXPECT_TRUE(Key(native::kKeyUp));
  EXPECT_GT(DialRing(*panel), 50);
  win.invalidations = 0;
  Send(*panel, EventKind::kPointerLeave);
  EXPECT_GT(win.invalidations, 0);
  EXPECT_EQ(DialRing(*panel), 0);

  // A focus the window holds stays when the pointer leaves.
  Send(*panel, EventKind::kFocusIn);
  Send(*panel, EventKind::kPointerLeave);
  EXPECT_GT(DialRing(*panel), 50);

  // An idle tick after painting leaves the picture alone.
  PaintOf(*panel);
  win.invalidations = 0;
  panel->Tick();
  EXPECT_EQ(win.invalidations, 0);
}

TEST_F(MannersTest, AnEntryTakesTheKeyboardAndGivesItBackHoweverItEnds) {
  struct Case {
    const char* name;
    std::function<void()> end;
    bool returned;
  };
  const Case cases[] = {
      {"Enter", [this] { Key(native::kKeyEnter); }, true},
      {"Escape", [this] { Key(native::kKeyEscape); }, true},
      {"click elsewhere", [this] { Click(kRowX + 10, kStagesY + 10); }, true},
      {"focus lost", [this] { Send(*panel, EventKind::kFocusOut); }, true},
      {"Tab (the keyboard stays in the panel)", [this] { Key(native::kKeyTab); }, false},
      {"refused on Enter (stays open)",
       [this] {
         TypeText(U"oops");
         Key(native::kKeyEnter);
       },
       false},
  };
  for (const Case& c : cases) {
    win = RecordingWindow();
    SetUp();
    Click(kDialX, kDialY + 50);  // the dial's value field
    ASSERT_NE(panel->OpenEntry(), nullptr) << c.name;
    EXPECT_EQ(win.focusTakes, 1) << c.name;
    EXPECT_TRUE(win.holdsFocus) << c.name;
    c.end();
    EXPECT_EQ(win.focusReturns, c.returned ? 1 : 0) << c.name;
    EXPECT_EQ(win.holdsFocus, !c.returned) << c.name;
  }
}

TEST_F(MannersTest, TheFocusOutOfHandingTheKeyboardBackKeepsTheSelection) {
  Click(kDialX, kDialY + 50);
  ASSERT_NE(panel->OpenEntry(), nullptr);
  Send(*panel, EventKind::kFocusIn);
  TypeText(U"40");
  Key(native::kKeyEnter);
  ASSERT_EQ(win.focusReturns, 1);
  Send(*panel, EventKind::kFocusOut);  // the window's own doing
  EXPECT_EQ(panel->Focus(), &W(0)) << "still selected for the keys";
  EXPECT_FALSE(panel->Keyboard());
  EXPECT_TRUE(Key(native::kKeyEnter)) << "Enter opens the entry again";
  EXPECT_NE(panel->OpenEntry(), nullptr);
  Key(native::kKeyEscape);
  Send(*panel, EventKind::kFocusOut);
  Send(*panel, EventKind::kFocusOut);  // the user went elsewhere
  EXPECT_EQ(panel->Focus(), nullptr);
}

TEST_F(MannersTest, RefusedValuesShowASignEitherWay) {
  SetN(kDepth, 0.3);
  // On Enter the entry stays open, its text marked and framed as refused.
  panel->Open(W(0));
  TypeText(U"oops");
  EXPECT_TRUE(Key(native::kKeyEnter));
  const Entry* e = panel->OpenEntry();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->refused);
  EXPECT_EQ(e->Selected(), "oops");
  EXPECT_EQ(N(kDepth), 0.3);
  image::RGBA img = PaintOf(*panel);
  EXPECT_GT(CountIn(img, kColorRefused, 40, 160, 140, 192), 100);
  Type(U'4');  // the next edit clears the mark
  EXPECT_FALSE(panel->OpenEntry()->refused);
  EXPECT_EQ(CountIn(PaintOf(*panel), kColorRefused, 0, 0, 768, 240), 0);
  Key(native::kKeyEnter);
  EXPECT_NEAR(N(kDepth), 0.04, 1e-12);

  // Closed by a click elsewhere, the field shows the refused text for a
  // moment, then the value again.
  panel->Open(W(0));
  TypeText(U"12 parsecs");
  Click(kRowX + 10, kStagesY + 10);
  EXPECT_EQ(panel->OpenEntry(), nullptr);
  ASSERT_NE(panel->Refusal(), nullptr);
  EXPECT_EQ(panel->Refusal()->w, &W(0));
  EXPECT_EQ(panel->Refusal()->Text(), "12 parsecs");
  EXPECT_NEAR(N(kDepth), 0.04, 1e-12);
  EXPECT_GT(CountIn(PaintOf(*panel), kColorRefused, 40, 160, 140, 192), 100);
  Advance(static_cast<int>(kRefusalFlash.count()) - 1);
  panel->Tick();
  EXPECT_NE(panel->Refusal(), nullptr);
  Advance(1);
  win.invalidations = 0;
  panel->Tick();
  EXPECT_EQ(panel->Refusal(), nullptr);
  EXPECT_GT(win.invalidations, 0);
  EXPECT_EQ(CountIn(PaintOf(*panel), kColorRefused, 0, 0, 768, 240), 0);
  Send(*panel, EventKind::kFocusOut);  // what handing the keyboard back brings

  // Focus loss commits with the same sign; a new entry replaces it at once.
  panel->Open(W(0));
  TypeText(U"--");
  Send(*panel, EventKind::kFocusOut);
  ASSERT_NE(panel->Refusal(), nullptr);
  panel->Open(W(1));
  EXPECT_EQ(panel->Refusal(), nullptr);
}

TEST_F(MannersTest, TypedTextStaysInsideItsBoxWithTheCaretInView) {
  const Rect box = kDialField;
  const double left = box.x + kEntryPad, right = box.x + box.w - kEntryPad;
  panel->Open(W(0));
  TypeText(U"1");
  const image::RGBA shortText = PaintOf(*panel);
  TypeText(U"23456789012345678901234567");  // 27 typed, 24 kept
  Entry& e = *panel->MutableEntry();
  ASSERT_EQ(e.text.size(), 24u);
  const image::RGBA longText = PaintOf(*panel);
  // Nothing of the long text outside the box: outside it the two pictures agree.
  int spilled = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 768; ++x) {
      if (box.Contains(x + 0.5, y + 0.5)) continue;
      spilled += longText.At(x, y) != shortText.At(x, y);
    }
  }
  EXPECT_EQ(spilled, 0);
  // The caret at the end is inside, and so is the first character after Home.
  EXPECT_GE(e.Offset(e.caret, box), left);
  EXPECT_LE(e.Offset(e.caret, box) + 1, right);
  EXPECT_GT(e.scroll, 0);
  EXPECT_GT(CountIn(longText, kColorText, static_cast<int>(e.Offset(e.caret, box)), 168,
                    static_cast<int>(e.Offset(e.caret, box)) + 1, 184),
            12)
      << "the caret is drawn where the offset says";
  Key(native::kKeyHome);
  PaintOf(*panel);
  EXPECT_EQ(e.scroll, 0);
  EXPECT_EQ(e.Offset(0, box), left);
  // Moving right scrolls only once the caret reaches the right edge.
  for (int i = 0; i < 24; ++i) {
    Key(native::kKeyRight);
    PaintOf(*panel);
    const double c = e.Offset(e.caret, box);
    EXPECT_GE(c, left) << i;
    EXPECT_LE(c + 1, right) << i;
  }
  // A click places the caret on what is shown, scrolled as it is.
  Click(left + 2, box.y + 10);
  EXPECT_NEAR(e.Offset(e.caret, box), left + 2, 5);
  // Short text again: centred, unscrolled.
  Key(native::kKeyEnd);
  for (int i = 0; i < 22; ++i) Key(native::kKeyBackspace);
  PaintOf(*panel);
  EXPECT_EQ(e.scroll, 0);
  const double whole = Canvas::TextWidth(kTextSize, true, e.Text());
  EXPECT_DOUBLE_EQ(e.Offset(0, box), box.x + box.w / 2 - whole / 2);
}

}  // namespace
}  // namespace velkin::panelkit::testing
