// Pointer gestures on the demonstration panel through synthetic events.
#include <gtest/gtest.h>

#include "panel_fixture.h"

namespace velkin::panelkit::testing {
namespace {

using GestureTest = PanelFixture;

TEST_F(GestureTest, DialDragUpMovesHalfTheRangePer100UnitsAndATenthWithShift) {
  struct Case {
    native::Modifiers mods;
    double up;
    double want;
  };
  for (Case c : {Case{0, 100, 1.0}, Case{native::kModShift, 100, 0.55}, Case{0, -100, 0.0},
                 Case{native::kModShift, -100, 0.45}}) {
    SetN(kDepth, 0.5);
    params->log.clear();
    ASSERT_TRUE(Down(kDialX, kDialY));
    EXPECT_TRUE(win.captured);
    EXPECT_TRUE(MoveTo(kDialX, kDialY - c.up, c.mods));
    EXPECT_NEAR(N(kDepth), c.want, 1e-12) << "mods " << int(c.mods) << " up " << c.up;
    EXPECT_TRUE(Up(kDialX, kDialY - c.up));
    EXPECT_FALSE(win.captured);
    EXPECT_EQ(params->log.front(), "begin 1");
    EXPECT_EQ(params->log.back(), "end 1");
    EXPECT_EQ(params->Count("begin"), 1);
    EXPECT_EQ(params->Count("end"), 1);
    // Waiting keeps the next case's press from counting as the second half of a double click.
    Advance(1000);
  }
}

TEST_F(GestureTest, DialStopsAtItsEndsAndMovesBackAtOnceWhenReversed) {
  SetN(kDepth, 0.9);
  ASSERT_TRUE(Down(kDialX, kDialY));
  MoveTo(kDialX, kDialY - 100);  // would be 1.4
  EXPECT_EQ(N(kDepth), 1.0);
  // Travel past the end is thrown away: the 10 units back count from 1.0 and give 1.0 − 0.05 =
  // 0.95, not 1.4 − 0.05.
  MoveTo(kDialX, kDialY - 90);  // 10 units back down
  EXPECT_NEAR(N(kDepth), 0.95, 1e-12);
  // A purely horizontal motion of a dial changes nothing.
  int performs = params->Count("perform");
  MoveTo(kDialX + 50, kDialY - 90);
  EXPECT_EQ(params->Count("perform"), performs);
  Up(kDialX, kDialY - 90);
}

TEST_F(GestureTest, DoubleClickResetsWithinTimeAndReach) {
  struct Case {
    int ms;
    double dx;
    bool resets;
  };
  // Both limits are inclusive: 400 ms and 4 units still reset to the default of 0.5, while 401 ms
  // or 5 units do not.
  for (Case c : {Case{300, 3, true}, Case{400, 4, true}, Case{500, 3, false}, Case{300, 5, false},
                 Case{401, 0, false}}) {
    SetN(kDepth, 0.8);
    Advance(1000);
    Click(kDialX, kDialY);
    Advance(c.ms);
    Click(kDialX + c.dx, kDialY);
    EXPECT_EQ(N(kDepth), c.resets ? 0.5 : 0.8) << c.ms << " ms, " << c.dx << " units";
  }
}

TEST_F(GestureTest, DragBetweenClicksCancelsTheDoubleClickButHorizontalMotionDoesNot) {
  SetN(kDepth, 0.8);
  Down(kDialX, kDialY);
  // The 2 units change the value by 0.01, which makes this a drag; otherwise the click 100 ms
  // later would reset the dial to 0.5.
  MoveTo(kDialX, kDialY - 2);
  Up(kDialX, kDialY - 2);
  Advance(100);
  Click(kDialX, kDialY - 2);
  EXPECT_NEAR(N(kDepth), 0.81, 1e-12) << "a drag forgets the click";

  Advance(1000);
  SetN(kDepth, 0.8);
  Down(kDialX, kDialY);
  MoveTo(kDialX + 3, kDialY);
  Up(kDialX + 3, kDialY);
  Advance(100);
  Click(kDialX, kDialY);
  EXPECT_EQ(N(kDepth), 0.5) << "horizontal motion moves no dial and keeps the click";
}

// A double click uses up the click before it, so the third press starts over instead of pairing
// with the second.
TEST_F(GestureTest, ThirdQuickClickIsAnOrdinaryPress) {
  SetN(kDepth, 0.8);
  Click(kDialX, kDialY);
  Advance(100);
  Click(kDialX, kDialY);
  EXPECT_EQ(N(kDepth), 0.5);
  SetN(kDepth, 0.7);
  Advance(100);
  ASSERT_TRUE(Down(kDialX, kDialY));
  EXPECT_EQ(N(kDepth), 0.7) << "the third click must not reset again";
  EXPECT_EQ(panel->Held(), &W(0)) << "it grabs the knob";
  Up(kDialX, kDialY);
}

TEST_F(GestureTest, HandleDraggedPastItsEndStaysThereUntilThePointerReturns) {
  SetN(kFrequency, 0.9);
  double gx = kAxisX + 0.9 * kAxisW;
  ASSERT_TRUE(Down(gx, kAxisY));
  MoveTo(kAxisX + kAxisW + 50, kAxisY);
  EXPECT_EQ(N(kFrequency), 1.0);
  // Unlike the dial, the handle keeps count of travel beyond its end, so 30 units past it is still
  // 1.0. At 24 units inside an axis of 240 the value is 1 − 0.1 = 0.9.
  MoveTo(kAxisX + kAxisW + 30, kAxisY);  // back 20: still beyond the end
  EXPECT_EQ(N(kFrequency), 1.0);
  MoveTo(kAxisX + kAxisW - 24, kAxisY);  // 24 units inside the end
  EXPECT_NEAR(N(kFrequency), 0.9, 1e-12);
  Up(kAxisX + kAxisW - 24, kAxisY);
  EXPECT_EQ(params->Count("begin"), 1);
  EXPECT_EQ(params->Count("end"), 1);
}

TEST_F(GestureTest, WheelFractionsAccumulateOnSteppedControls) {
  double x = kRowX + kRowW - 5, y = kGainY + 12;  // the number field's plus button
  SetN(kGain, 0.5);
  // Fractions add up until they reach a whole notch: 0.4 and 0.8 do nothing, 1.2 makes one step
  // and leaves 0.2 for later. The event counts as handled even when the value stays.
  EXPECT_TRUE(Wheel(x, y, 0.4));
  EXPECT_EQ(N(kGain), 0.5);
  EXPECT_TRUE(Wheel(x, y, 0.4));
  EXPECT_EQ(N(kGain), 0.5);
  EXPECT_TRUE(Wheel(x, y, 0.4));
  EXPECT_NEAR(N(kGain), 0.5 + 1.0 / 24, 1e-12) << "1.2 notches make one step";
  EXPECT_NEAR(W(4).Data().wheel, 0.2, 1e-12);
  // A continuous dial moves 1 % per notch, a tenth of that with Shift.
  SetN(kDepth, 0.5);
  Wheel(kDialX, kDialY, 1);
  EXPECT_NEAR(N(kDepth), 0.51, 1e-12);
  Wheel(kDialX, kDialY, 1, native::kModShift);
  EXPECT_NEAR(N(kDepth), 0.511, 1e-12);
}

TEST_F(GestureTest, WheelOverDisabledOrWhileTypingOrOverNothing) {
  Layout l = DemoLayout();
  std::get<Dial>(l.controls[0]).common.enabled = [] { return false; };
  Make(std::move(l));
  SetN(kDepth, 0.5);
  EXPECT_FALSE(Wheel(kDialX, kDialY, 1)) << "a disabled control is transparent";
  EXPECT_EQ(N(kDepth), 0.5);
  EXPECT_FALSE(Wheel(5, 230, 1)) << "over nothing";
  // Open an entry on the frequency's value field, then wheel over the selector.
  panel->Open(W(1));
  ASSERT_NE(panel->OpenEntry(), nullptr);
  double stages = N(kStages);
  // With an entry open the wheel event is taken but not acted on, so the call returns true and the
  // selector keeps its value.
  EXPECT_TRUE(Wheel(kRowX + 10, kStagesY + 10, 1));
  EXPECT_EQ(N(kStages), stages);
}

TEST_F(GestureTest, MiddleAndRightButtonsAreNotUsed) {
  SetN(kDepth, 0.5);
  EXPECT_FALSE(Down(kDialX, kDialY, native::kButtonMiddle));
  EXPECT_FALSE(Down(kDialX, kDialY, native::kButtonRight));
  EXPECT_EQ(panel->Held(), nullptr);
  EXPECT_TRUE(params->log.empty());
}

TEST_F(GestureTest, RefusedBeginOrCaptureEndsTheGestureAtOnce) {
  params->beginError = Error::New("host says no");
  EXPECT_TRUE(Down(kDialX, kDialY));
  EXPECT_EQ(panel->Held(), nullptr);
  EXPECT_FALSE(win.captured);
  params->beginError = {};
  Up(kDialX, kDialY);
  Advance(1000);
  win.allowCapture = false;
  params->log.clear();
  EXPECT_TRUE(Down(kDialX, kDialY));
  EXPECT_EQ(panel->Held(), nullptr);
  // The edit has already begun when the capture is refused, so it must be closed again or it would
  // stay open without a drag.
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "end 1"}));
}

TEST_F(GestureTest, SelectorSegmentsAndNumberFieldRepeat) {
  // Each segment is 180 / 5 = 36 units wide, so 3.5 × 36 is the middle of index 3, and 3 of 4
  // steps is 0.75.
  Click(kRowX + 3.5 * 36, kStagesY + 10);  // the fourth of five segments
  EXPECT_EQ(N(kStages), 0.75);
  SetN(kGain, 0.5);
  ASSERT_TRUE(Down(kRowX + 5, kGainY + 10));  // minus
  EXPECT_NEAR(N(kGain), 0.5 - 1.0 / 24, 1e-12);
  Advance(399);
  panel->Tick();
  EXPECT_NEAR(N(kGain), 0.5 - 1.0 / 24, 1e-12) << "repeats start after 400 ms";
  Advance(1);
  panel->Tick();
  EXPECT_NEAR(N(kGain), 0.5 - 2.0 / 24, 1e-12);
  // After the first repeat at 400 ms the next follows 50 ms later. The press and its repeats form
  // one edit, hence the single begin and end.
  Advance(50);
  panel->Tick();
  EXPECT_NEAR(N(kGain), 0.5 - 3.0 / 24, 1e-12);
  Up(kRowX + 5, kGainY + 10);
  EXPECT_EQ(params->Count("begin 5"), 1);
  EXPECT_EQ(params->Count("end 5"), 1);
}

TEST_F(GestureTest, TickInvalidatesOnlyForChangesAndAnimation) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 240));
  panel->Paint(img, 1);
  win.invalidations = 0;
  panel->Tick();
  EXPECT_EQ(win.invalidations, 0);
  SetN(kGain, 0.25);  // host automation
  panel->Tick();
  EXPECT_EQ(win.invalidations, 1);
}

// Keeps a copy of the states instead of drawing. The copy is needed because a span owns nothing
// and the test reads the states after Paint has returned. Tick returns animate, which lets a test
// ask for repaints.
class CountingSkin : public Skin {
 public:
  void Paint(image::RGBA&, double, std::span<const State> s) override {
    states.assign(s.begin(), s.end());
  }
  bool Tick() override { return animate; }
  std::vector<State> states;
  bool animate = false;
};

TEST_F(GestureTest, SkinGetsOneStatePerControlAndItsTickRepaints) {
  Layout l = DemoLayout();
  auto skin = std::make_shared<CountingSkin>();
  l.skin = skin;
  std::get<NumberBox>(l.controls[4]).common.enabled = [] { return false; };
  Make(std::move(l));
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 240));
  panel->Open(W(0));
  panel->Paint(img, 1);
  ASSERT_EQ(skin->states.size(), 5u);
  const uint32_t ids[] = {kDepth, kFrequency, kStages, kMode, kGain};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(skin->states[i].id, ids[i]);
  EXPECT_EQ(skin->states[0].text, "50 %");
  EXPECT_TRUE(skin->states[0].typing);
  EXPECT_TRUE(skin->states[4].disabled);
  EXPECT_EQ(skin->states[3].text, "Sine");
  win.invalidations = 0;
  panel->Tick();
  EXPECT_EQ(win.invalidations, 0);
  skin->animate = true;
  panel->Tick();
  EXPECT_EQ(win.invalidations, 1);
}

TEST_F(GestureTest, DetachEndsEverythingAndEventsAreIgnoredAfterwards) {
  ASSERT_TRUE(Down(kDialX, kDialY));
  // Detaching in the middle of a drag closes the open edit, and later presses are turned down.
  panel->Detach();
  EXPECT_EQ(panel->Held(), nullptr);
  EXPECT_EQ(params->log.back(), "end 1");
  EXPECT_FALSE(Down(kDialX, kDialY));
}

}  // namespace
}  // namespace velkin::panelkit::testing
