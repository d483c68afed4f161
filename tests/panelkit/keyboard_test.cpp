// Keys, focus, the text entry, the choice list and host-forwarded keys.
#include <gtest/gtest.h>

#include "panel_fixture.h"
#include "panelkit/editor.h"

namespace velkin::panelkit::testing {
namespace {

using KeyboardTest = PanelFixture;
using native::kModShift;

// Tab walks the widgets in layout order. With the dial, widget 0, disabled, five presses give 1,
// 2, 3, 4 and then 1 again. Detaching and attaching drops the focus, so the Shift+Tab that follows
// starts from none and must land on the last widget, 4. The separate back-tab key then steps to 3
// just as Shift+Tab would.
TEST_F(KeyboardTest, TabWrapsAndShiftTabFromNoFocusReachesTheLastEnabled) {
  Layout l = DemoLayout();
  std::get<Dial>(l.controls[0]).common.enabled = [] { return false; };
  Make(std::move(l));
  std::vector<Widget*> seen;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Key(native::kKeyTab));
    seen.push_back(panel->Focus());
  }
  EXPECT_EQ(seen, (std::vector<Widget*>{&W(1), &W(2), &W(3), &W(4), &W(1)}))
      << "the disabled dial is skipped and the order wraps";
  panel->Detach();
  panel->Attach(&win);
  EXPECT_TRUE(Key(native::kKeyTab, kModShift));
  EXPECT_EQ(panel->Focus(), &W(4));
  EXPECT_TRUE(Key(native::kKeyBackTab));
  EXPECT_EQ(panel->Focus(), &W(3));
}

// The cases run in order on one panel and share its focus, so they can't be reordered freely. SetN
// puts the start value back before the key, which keeps the values independent of each other even
// though the focus is not.
TEST_F(KeyboardTest, ArrowsPagesHomeAndEnd) {
  Key(native::kKeyTab);  // the dial
  struct Case {
    uint32_t id;
    // Counted from wherever the previous case left the focus: 0 stays, 2 moves from the dial to
    // the selector, and 2 more moves on to the number field.
    int tabs;
    double start;
    native::Key key;
    native::Modifiers mods;
    double want;
  };
  // The dial moves 0.01 on an arrow, 0.001 with Shift and 0.1 on a page key. Stepped parameters
  // move in whole steps instead: a choice by 1/4, the gain by 2/24 on Page Up and by 1/24 with
  // Shift. On the selector Up goes to the previous choice, so it lowers the value where on the
  // dial it raises it.
  for (Case c :
       {Case{kDepth, 0, 0.5, native::kKeyUp, 0, 0.51},
        Case{kDepth, 0, 0.5, native::kKeyLeft, 0, 0.49},
        Case{kDepth, 0, 0.5, native::kKeyRight, kModShift, 0.501},
        Case{kDepth, 0, 0.5, native::kKeyPageUp, 0, 0.6},
        Case{kDepth, 0, 0.5, native::kKeyHome, 0, 0}, Case{kDepth, 0, 0.5, native::kKeyEnd, 0, 1},
        Case{kStages, 2, 0.5, native::kKeyPageDown, 0, 0.75},  // 4 steps: one step, next choice
        Case{kStages, 0, 0.5, native::kKeyUp, 0, 0.25},        // previous choice
        Case{kStages, 0, 0.5, native::kKeyRight, 0, 0.75},
        Case{kGain, 2, 0.5, native::kKeyPageUp, 0, 0.5 + 2.0 / 24},
        Case{kGain, 0, 0.5, native::kKeyDown, kModShift, 0.5 - 1.0 / 24}}) {
    for (int i = 0; i < c.tabs; ++i) Key(native::kKeyTab);
    SetN(c.id, c.start);
    EXPECT_TRUE(Key(c.key, c.mods));
    EXPECT_NEAR(N(c.id), c.want, 1e-12) << "id " << c.id << " key " << int(c.key);
  }
  // Keys with Control, Alt or Meta are left to the host.
  EXPECT_FALSE(Key(native::kKeyUp, native::kModControl));
}

// Opening selects the whole text (anchor 0, caret 3), which is why typing 450 replaces 300 without
// deleting first. The commit must reach the host as one begin, perform, end group for parameter 2,
// with 450 turned back into 0.45.
TEST_F(KeyboardTest, EnterOpensTheDigitsSelectedAndTypingCommitsOneEdit) {
  SetN(kFrequency, 0.3);
  Key(native::kKeyTab);
  Key(native::kKeyTab);  // the handle
  ASSERT_TRUE(Key(native::kKeyEnter));
  const Entry* e = panel->OpenEntry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text(), "300");
  EXPECT_EQ(e->anchor, 0);
  EXPECT_EQ(e->caret, 3);
  TypeText(U"450");
  EXPECT_EQ(panel->OpenEntry()->Text(), "450");
  // Cleared here so that the comparison below covers just what the committing Enter sends.
  params->log.clear();
  EXPECT_TRUE(Key(native::kKeyEnter));
  EXPECT_EQ(panel->OpenEntry(), nullptr);
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 2", "perform 2 0.45", "end 2"}));
}

TEST_F(KeyboardTest, UnchangedEntryEscapeAndClickElsewhere) {
  // Parsing the shown "300" would give 0.3 and lose the 0.00004, so Enter on an untouched entry
  // must not write the value back.
  SetN(kFrequency, 0.30004);  // shown rounded as 300
  panel->Open(W(1));
  Key(native::kKeyEnter);
  EXPECT_TRUE(params->log.empty()) << "an untouched entry sends nothing";
  panel->Open(W(1));
  TypeText(U"700");
  EXPECT_TRUE(Key(native::kKeyEscape));
  EXPECT_EQ(panel->OpenEntry(), nullptr);
  EXPECT_EQ(N(kFrequency), 0.30004);
  EXPECT_TRUE(params->log.empty());
  panel->Open(W(1));
  TypeText(U"700");
  // The row is 180 wide with five choices of 36 each, so 3.5 * 36 is the middle of the fourth,
  // index 3, and 3/4 is 0.75. The same press does two jobs: it commits the 700 typed in the entry
  // and operates the selector.
  Click(kRowX + 3.5 * 36, kStagesY + 10);  // elsewhere: the selector
  EXPECT_NEAR(N(kFrequency), 0.7, 1e-12);
  EXPECT_EQ(N(kStages), 0.75);
  panel->Open(W(1));
  TypeText(U"oops");
  Key(native::kKeyEnter);
  EXPECT_NEAR(N(kFrequency), 0.7, 1e-12) << "a text that does not parse is dropped";
}

// The outcome depends on the fake clock: a press one second after the opening click moves the
// caret, while another 100 ms later at the same point counts as a double click, closes the entry
// and brings the gain back to 0.5.
TEST_F(KeyboardTest, PressOnTheOpenFieldPlacesTheCaretAndDoubleClickResets) {
  SetN(kGain, 0.75);
  double cx = kRowX + kRowW / 2;
  Click(cx, kGainY + 10);  // opens the entry on "6 dB" -> "6"
  ASSERT_NE(panel->OpenEntry(), nullptr);
  EXPECT_EQ(panel->OpenEntry()->Text(), "6");
  Advance(1000);
  Click(kRowX + 30, kGainY + 10);  // far left of the text
  EXPECT_EQ(panel->OpenEntry()->caret, 0);
  EXPECT_EQ(panel->OpenEntry()->anchor, 0);
  Advance(100);
  Click(kRowX + 30, kGainY + 10);  // double click on a number field's value resets it
  EXPECT_EQ(panel->OpenEntry(), nullptr);
  EXPECT_EQ(N(kGain), 0.5);
}

TEST_F(KeyboardTest, EntryEditing) {
  panel->Open(W(1));
  // The reference is used through the whole test, so no step here may close the entry, as Enter or
  // Escape would.
  Entry& e = *panel->MutableEntry();
  // Control characters are refused; the limit is 24 characters.
  TypeText(
      U"1\t2\x7f"
      U"3\u0085");
  // The literal above is split after \x7f because a hex escape takes in as many hex digits as
  // follow and would swallow the 3.
  EXPECT_EQ(e.Text(), "123");
  e.SelectAll();
  // An insertion that is too long is cut to fit rather than refused whole: 40 nines leave 24.
  e.Insert(std::u32string(40, U'9'));
  EXPECT_EQ(e.text.size(), 24u);
  EXPECT_EQ(e.caret, 24);
  TypeText(U"x");
  EXPECT_EQ(e.text.size(), 24u);
  // Backspace at 0 and Delete at the end delete nothing.
  e.SelectAll();
  e.Insert(U"abcd");
  Key(native::kKeyEnd);
  Key(native::kKeyDelete);
  EXPECT_EQ(e.Text(), "abcd");
  Key(native::kKeyHome);
  Key(native::kKeyBackspace);
  EXPECT_EQ(e.Text(), "abcd");
  // Shift+Left twice from the end selects the last two; typing replaces them.
  Key(native::kKeyEnd);
  Key(native::kKeyLeft, kModShift);
  Key(native::kKeyLeft, kModShift);
  // The anchor stays at 4 while the caret moves back to 2, so the selection is the text between
  // them.
  EXPECT_EQ(e.Selected(), "cd");
  TypeText(U"Z");
  EXPECT_EQ(e.Text(), "abZ");
  Key(native::kKeyBackspace);
  EXPECT_EQ(e.Text(), "ab");
  // Up, Down and function keys are used without effect.
  EXPECT_TRUE(Key(native::kKeyUp));
  EXPECT_EQ(e.Text(), "ab");
}

TEST_F(KeyboardTest, ClipboardKeysWhileTyping) {
  panel->Open(W(1));  // "300", all selected
  EXPECT_TRUE(Ctrl('c'));
  EXPECT_EQ(win.clipboard, "300");
  EXPECT_TRUE(Ctrl('x'));
  EXPECT_EQ(panel->OpenEntry()->Text(), "");
  TypeText(U"12");
  EXPECT_TRUE(Ctrl('a'));
  EXPECT_EQ(panel->OpenEntry()->Selected(), "12");
  // Pasting takes two steps: the key merely asks the window for the clipboard, and the text
  // arrives later in a separate event, built by hand below.
  EXPECT_TRUE(Ctrl('v'));
  EXPECT_EQ(win.clipboardRequests, 1);
  native::Event clip;
  clip.kind = native::EventKind::kClipboard;
  clip.ok = true;
  // Just the first line is pasted, without its surrounding blanks. It replaces the selected "12";
  // had it been appended, the text would read "1212".
  clip.text = "  12\nabc\n";
  EXPECT_TRUE(panel->Event(clip));
  EXPECT_EQ(panel->OpenEntry()->Text(), "12");
  clip.text = std::string(40, '7');
  panel->MutableEntry()->SelectAll();
  panel->Event(clip);
  EXPECT_EQ(panel->OpenEntry()->Text(), std::string(24, '7'));
  // Control+Alt types the character instead (AltGr layouts).
  panel->MutableEntry()->SelectAll();
  Key(native::kKeyNone, native::kModControl | native::kModAlt, '@', 'q');
  EXPECT_EQ(panel->OpenEntry()->Text(), "@");
  // Command-key equivalents act like the Control shortcuts.
  native::Event eq;
  eq.kind = native::EventKind::kKeyEquivalent;
  // Caps Lock is ignored and the upper-case rune still means select all, while adding Shift to the
  // command key, as at the end, leaves the event unused.
  eq.mods = native::kModMeta | native::kModCapsLock;
  eq.rune = 'A';
  EXPECT_TRUE(panel->Event(eq));
  EXPECT_EQ(panel->OpenEntry()->Selected(), "@");
  eq.mods = native::kModMeta | native::kModShift;
  EXPECT_FALSE(panel->Event(eq));
}

TEST_F(KeyboardTest, ChoiceListOpensBelowItsBoxAndChoosesWithKeys) {
  SetN(kMode, 0.5);  // Triangle
  ASSERT_TRUE(Click(kRowX + 10, kModeY + 10));
  ASSERT_NE(panel->OpenedList(), nullptr);
  EXPECT_TRUE(win.listOpen);
  EXPECT_EQ(win.listX, kRowX);
  // The box is 24 high and the popup starts 2 below it. Its height is three rows of 24 plus 8,
  // which is 4 above and 4 below the rows.
  EXPECT_EQ(win.listY, kModeY + 24 + 2);
  EXPECT_EQ(win.listW, kRowW);
  EXPECT_EQ(win.listH, 3 * 24 + 8);
  EXPECT_EQ(panel->OpenedList()->hover, 1);
  EXPECT_TRUE(Key(native::kKeyDown));
  // The second Down finds the hover already on the last row, 2; it is still used but doesn't wrap.
  // Enter then sends 2/2, which is 1.
  EXPECT_TRUE(Key(native::kKeyDown));
  EXPECT_EQ(panel->OpenedList()->hover, 2);
  params->log.clear();
  EXPECT_TRUE(Key(native::kKeyEnter));
  EXPECT_EQ(panel->OpenedList(), nullptr);
  EXPECT_FALSE(win.listOpen);
  EXPECT_EQ(N(kMode), 1);
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 4", "perform 4 1", "end 4"}));
}

// List events use the popup's own coordinates: rows start at y 4 and are 24 high, so y 33 is row 1
// and y 57 is row 2. The press row is what counts, not the exact point, so releasing one unit
// lower still chooses.
TEST_F(KeyboardTest, ListChoosesOnlyByPressAndReleaseOnOneRow) {
  SetN(kMode, 0);
  Click(kRowX + 10, kModeY + 10);
  auto ev = [](native::EventKind k, double x, double y) { return Pointer(k, x, y); };
  using native::EventKind;
  EXPECT_TRUE(panel->ListEvent(ev(EventKind::kPointerDown, 20, 4 + 24 + 5)));  // row 1
  EXPECT_TRUE(panel->ListEvent(ev(EventKind::kPointerMove, 20, 4 + 48 + 5)));  // row 2
  EXPECT_EQ(panel->OpenedList()->hover, 2);
  EXPECT_TRUE(panel->ListEvent(ev(EventKind::kPointerUp, 20, 4 + 48 + 5)));
  ASSERT_NE(panel->OpenedList(), nullptr) << "different rows choose nothing";
  EXPECT_EQ(N(kMode), 0);
  panel->ListEvent(ev(EventKind::kPointerDown, 20, 4 + 48 + 5));
  panel->ListEvent(ev(EventKind::kPointerUp, 20, 4 + 48 + 6));
  EXPECT_EQ(panel->OpenedList(), nullptr);
  EXPECT_EQ(N(kMode), 1);
}

TEST_F(KeyboardTest, ReopeningRightAfterADismissalIsSuppressed) {
  Click(kRowX + 10, kModeY + 10);
  ASSERT_NE(panel->OpenedList(), nullptr);
  Advance(100);
  Click(kRowX + 10, kModeY + 10);  // the press that dismisses the list
  EXPECT_EQ(panel->OpenedList(), nullptr);
  // The wait is counted from the dismissing press: at 249 ms a click opens nothing, at 250 ms it
  // does. The click at 249 doesn't restart the wait.
  Advance(249);
  Click(kRowX + 10, kModeY + 10);
  EXPECT_EQ(panel->OpenedList(), nullptr);
  Advance(1);
  Click(kRowX + 10, kModeY + 10);
  EXPECT_NE(panel->OpenedList(), nullptr);
  // A press outside the popup closes it too; a refused popup leaves no list.
  panel->ListEvent(Pointer(native::EventKind::kPointerDown, -5, 10));
  EXPECT_EQ(panel->OpenedList(), nullptr);
  win.allowList = false;
  // Goes well past the 250 ms wait, so that the window's refusal is what keeps the list closed.
  Advance(1000);
  Click(kRowX + 10, kModeY + 10);
  EXPECT_EQ(panel->OpenedList(), nullptr);
}

// A selector focused by a click leaves Space unused, so the host can have it. Once Tab has reached
// the same selector, Space moves it to the next choice, from 0 to 0.25.
TEST_F(KeyboardTest, SpaceActivatesOnlyWhatTabReached) {
  SetN(kStages, 0);
  EXPECT_FALSE(Key(native::kKeySpace)) << "no focus";
  Click(kRowX + 5, kStagesY + 5);  // focus by pointer
  EXPECT_FALSE(Key(native::kKeySpace, 0, ' '));
  panel->Detach();
  panel->Attach(&win);
  Key(native::kKeyTab);
  Key(native::kKeyTab);
  Key(native::kKeyTab);  // the selector, by keyboard
  EXPECT_TRUE(Key(native::kKeySpace, 0, ' '));
  EXPECT_EQ(N(kStages), 0.25);
}

TEST(HostKeys, ForwardedKeysBecomeNativeEvents) {
  struct Case {
    framework::EditorKey key;
    native::Key want;
    native::Modifiers mods;
    int32_t rune;
    uint32_t raw;
  };
  // The key's fields are character, code and modifiers. A plain character arrives as a rune, but
  // with Control the rune is 0 and the letter goes into the raw key in lower case, whether it came
  // as 'c', 'C' or control character 3. A code that names a key wins over the character, as in the
  // Tab case, and an unknown code still gives an event, with no key and no rune.
  for (Case c : {Case{{'a', 0, 0}, native::kKeyNone, 0, 'a', kNoRawKey},
                 Case{{0, 29, 0}, native::kKeyNone, 0, '5', kNoRawKey},
                 Case{{'c', 0, 4}, native::kKeyNone, native::kModControl, 0, 'c'},
                 Case{{3, 0, 4}, native::kKeyNone, native::kModControl, 0, 'c'},
                 Case{{'C', 0, 5}, native::kKeyNone, native::kModControl | kModShift, 0, 'c'},
                 Case{{0, 11, 0}, native::kKeyLeft, 0, 0, kNoRawKey},
                 Case{{0, 7, 0}, native::kKeySpace, 0, 32, kNoRawKey},
                 Case{{'x', 2, 1}, native::kKeyTab, kModShift, 0, kNoRawKey},
                 Case{{0, 150, 0}, native::kKeyNone, 0, 'f', kNoRawKey},
                 Case{{0, 130, 2}, native::kKeyNone, native::kModAlt, 0, kNoRawKey},
                 Case{{0, 37, 0}, native::kKeyNone, 0, '-', kNoRawKey},
                 Case{{0, 19, 0}, native::kKeyEnter, 0, 0, kNoRawKey},
                 Case{{0, 99, 0}, native::kKeyNone, 0, 0, kNoRawKey}}) {
    native::Event e = HostEvent(c.key);
    EXPECT_EQ(e.kind, native::EventKind::kKeyDown);
    EXPECT_EQ(e.key, c.want) << "code " << c.key.code;
    EXPECT_EQ(e.mods, c.mods) << "code " << c.key.code;
    EXPECT_EQ(e.rune, c.rune) << "code " << c.key.code << " char " << c.key.character;
    EXPECT_EQ(e.rawKey, c.raw) << "code " << c.key.code << " char " << c.key.character;
  }
}

TEST_F(KeyboardTest, ForwardedCommandCCopiesFromTheEntry) {
  panel->Open(W(0));
  EXPECT_TRUE(panel->Event(HostEvent({'c', 0, 4})));
  EXPECT_EQ(win.clipboard, "50");
  EXPECT_TRUE(panel->Event(HostEvent({0, 29, 0})));  // keypad 5 replaces the selection
  EXPECT_EQ(panel->OpenEntry()->Text(), "5");
}

}  // namespace
}  // namespace velkin::panelkit::testing

namespace velkin::panelkit::testing {
namespace {

// The added box shares its parameter with the selector. Five names span 0 to 1 in quarters, so
// 0.75 is row 3. Of the three Downs, the first reaches row 4 and the others stay there, yet all
// are used.
TEST_F(KeyboardTest, ListKeysStopAtTheLastOfFiveNames) {
  Layout l = DemoLayout();
  ChoiceBox five;
  five.common.id = kStages;
  five.x = 20;
  five.y = 200;
  five.w = 100;
  five.choices = {"one", "two", "three", "four", "five"};
  l.controls.push_back(five);
  Make(std::move(l));
  SetN(kStages, 0.75);  // "four": the list opens hovering row 3
  Click(30, 210);
  ASSERT_NE(panel->OpenedList(), nullptr);
  EXPECT_EQ(panel->OpenedList()->hover, 3);
  EXPECT_EQ(panel->OpenedList()->width, 100) << "names narrower than the box keep its width";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Key(native::kKeyDown));
  EXPECT_EQ(panel->OpenedList()->hover, 4);
  EXPECT_TRUE(Key(native::kKeyHome));
  EXPECT_EQ(panel->OpenedList()->hover, 0);
  EXPECT_TRUE(Key(native::kKeyEnd));
  EXPECT_FALSE(Key(native::kKeyF1)) << "other keys are not the list's";
  EXPECT_TRUE(Key(native::kKeyEnter));
  EXPECT_EQ(N(kStages), 1);
  // Escape closes without choosing.
  Advance(1000);
  Click(30, 210);
  // Moves the hover off the current choice, so an Escape that chose by mistake would show as 0.75.
  Key(native::kKeyUp);
  EXPECT_TRUE(Key(native::kKeyEscape));
  EXPECT_EQ(panel->OpenedList(), nullptr);
  EXPECT_EQ(N(kStages), 1);
}

}  // namespace
}  // namespace velkin::panelkit::testing
