// Value functions, build rules and hit tests of the controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "panel_fixture.h"

namespace velkin::panelkit::testing {
namespace {

// Builds the shared part of a control without a panel. The id is read back from b.param because p
// has been moved from by then. Zero steps means a continuous control.
Base BaseOf(std::shared_ptr<param::Parameter> p, int steps) {
  Base b;
  b.param = std::move(p);
  b.common.id = b.param->id;
  b.steps = steps;
  return b;
}

std::shared_ptr<param::Parameter> Param(const std::string& unit, double lo, double hi) {
  return param::New(7, "Thing").Unit(unit).Range(lo, hi).Build();
}

TEST(Values, SnapMovedIndexAt) {
  auto p = Param("", 0, 1);
  struct Case {
    int steps;
    double v;
    double snap;
  };
  // With 4 steps the values go to multiples of 0.25: 0.37 × 4 = 1.48 rounds to 1, and 0.625 × 4 =
  // 2.5 rounds up to 3, giving 0.75. Without steps only the limits 0 and 1 apply.
  for (Case c : {Case{4, 0.37, 0.25}, Case{0, 0.37, 0.37}, Case{4, -3, 0}, Case{4, 7, 1},
                 Case{0, -3, 0}, Case{4, 0.625, 0.75}, Case{2, 0.25, 0.5}}) {
    EXPECT_EQ(BaseOf(p, c.steps).Snap(c.v), c.snap) << c.steps << " " << c.v;
  }
  // One notch moves a continuous control by 0.01 and a stepped one by a whole step, held at the
  // ends. A continuous control has no positions, so its index is 0.
  EXPECT_DOUBLE_EQ(BaseOf(p, 0).Moved(0.5, 1), 0.51);
  EXPECT_EQ(BaseOf(p, 4).Moved(0.5, -1), 0.25);
  EXPECT_EQ(BaseOf(p, 4).Moved(1, 3), 1);
  EXPECT_EQ(BaseOf(p, 4).Index(0.74), 3);
  EXPECT_EQ(BaseOf(p, 0).Index(0.74), 0);
  EXPECT_EQ(BaseOf(p, 4).At(3), 0.75);
  EXPECT_EQ(BaseOf(p, 0).At(1), 1);
}

// The number may carry a sign, one decimal point or comma and an exponent, and the rest loses its
// blanks. An exponent counts only when digits follow it, so "2e" is the number 2 and the rest "e".
// Text that does not start with a number goes to the rest whole.
TEST(Values, SplitTakesTheLeadingNumber) {
  struct Case {
    const char* text;
    const char* digits;
    const char* rest;
  };
  for (Case c :
       {Case{"  440 Hz ", "440", "Hz"}, Case{"-1,5k", "-1,5", "k"}, Case{".5 s", ".5", "s"},
        Case{"+2.", "+2.", ""}, Case{"abc", "", "abc"}, Case{"k 2", "", "k2"},
        Case{"2 k H z", "2", "kHz"}, Case{",", "", ","}, Case{"-.5x", "-.5", "x"},
        Case{"1.2.3", "1.2", ".3"}, Case{"+", "", "+"}, Case{"5,", "5,", ""},
        Case{"1e3", "1e3", ""}, Case{"2.5E-1 kHz", "2.5E-1", "kHz"}, Case{"2e", "2", "e"},
        Case{"4 e+", "4", "e+"}, Case{"-1,5e+2x", "-1,5e+2", "x"}, Case{".5e1", ".5e1", ""}}) {
    auto [digits, rest] = Split(c.text);
    EXPECT_EQ(digits, c.digits) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(Values, ParseWithUnitsAndMultipliers) {
  auto hz = Param("Hz", 0, 4000);
  auto ms = Param("ms", 0, 4000);
  struct Case {
    std::shared_ptr<param::Parameter> p;
    const char* text;
    bool ok;
    double plain;
  };
  // A k multiplies by 1000 and the case of k and the unit is ignored, while a plain s on an ms
  // parameter stands for 1000 ms and must be lower case. Values past the range are clamped, 9000
  // to 4000, but an overflowing 1e999 is refused.
  for (const Case& c : {Case{hz, "2k", true, 2000},    Case{hz, "2 kHz", true, 2000},
                        Case{hz, "2 KHZ", true, 2000}, Case{hz, "2 Hz", true, 2},
                        Case{hz, "2 hz", true, 2},     Case{hz, "2 s", false, 0},
                        Case{ms, "2 s", true, 2000},   Case{ms, "2 S", false, 0},
                        Case{ms, "2 kms", true, 2000}, Case{hz, "1,5", true, 1.5},
                        Case{hz, "NaN", false, 0},     Case{hz, "Inf", false, 0},
                        Case{hz, "-inf", false, 0},    Case{hz, "abc", false, 0},
                        Case{hz, "9000", true, 4000},  Case{hz, "1e999 k", false, 0},
                        Case{hz, "1e3", true, 1000},   Case{hz, "2.5e-1 k", true, 250},
                        Case{hz, "2e", false, 0},      Case{hz, "1.5 KhZ", true, 1500}}) {
    Base b = BaseOf(c.p, 0);
    auto v = b.Parse(c.text, 0);
    EXPECT_EQ(v.has_value(), c.ok) << c.text << " in " << c.p->unit;
    if (v && c.ok) {
      EXPECT_NEAR(*v, c.p->Normalize(c.plain), 1e-12) << c.text;
    }
  }
}

// A parameter without a unit whose display text carries one ("0.50 Hz"):
// the shown unit and its kilo form count, whatever their case.
TEST(Values, TheShownUnitCountsIgnoringCase) {
  auto rate = Param("", 0, 4000);
  Base b = BaseOf(rate, 0);
  b.common.format = [&](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f Hz", rate->Denormalize(v));
    return std::string(text);
  };
  struct Case {
    const char* text;
    std::optional<double> plain;
  };
  for (const Case& c : {Case{"4 hz", 4}, Case{"5hz", 5}, Case{"7 HZ", 7}, Case{"3 KHZ", 3000},
                        Case{"1.5 kHz", 1500}, Case{"2k", 2000}, Case{"2 kh", std::nullopt},
                        Case{"2 %", std::nullopt}}) {
    auto v = b.Parse(c.text, 0.25);
    ASSERT_EQ(v.has_value(), c.plain.has_value()) << c.text;
    if (v) {
      EXPECT_NEAR(*v, rate->Normalize(*c.plain), 1e-12) << c.text;
    }
  }
}

// The typed name is matched with outer blanks and case ignored. Two choices make one step, so the
// second one lies at 1.
TEST(Values, TextsWithoutANumberGoToTheParametersOwnParser) {
  auto mode = param::Choice(8, "Mode", {{0, "Sine", {}}, {1, "Square", {}}}).Build();
  Base b = BaseOf(mode, 1);
  EXPECT_EQ(b.Parse(" square ", 0), 1);
  EXPECT_FALSE(b.Parse("triangle", 0).has_value());
}

TEST(Values, ShownAddsTheUnitOnceAndEditableKeepsTheDigits) {
  auto hz = Param("Hz", 0, 1000);
  Base b = BaseOf(hz, 0);
  EXPECT_EQ(b.Shown(0.44), "440.00 Hz");
  EXPECT_EQ(b.Editable(0.44), "440.00");
  // This text already ends in the unit, so Shown must not append another.
  b.common.format = [](double v) { return std::to_string(static_cast<int>(v * 1000)) + "Hz"; };
  EXPECT_EQ(b.Shown(0.44), "440Hz");
  b.common.format = [](double) { return std::string("off"); };
  EXPECT_EQ(b.Editable(0.44), "off");
  // The hook's parse result is a plain value.
  b.common.parse = [](std::string_view) { return std::optional<double>(250); };
  // The range brings the hook's 250 to 250 / 1000 = 0.25, although the typed text holds no number.
  EXPECT_EQ(b.Parse("x", 0), 0.25);
}

// Each layout holds one bad control, so the message can come only from it. A missing parameter has
// no name to show, so the panel's title is given instead, with its quotes escaped.
TEST(Build, ErrorsNameTheParameterOrTitle) {
  auto reg = DemoRegistry();
  RecordingParams params(*reg);
  struct Case {
    Control control;
    std::string title;
    const char* want;
  };
  Handle halfAxis;
  halfAxis.common.id = kFrequency;
  halfAxis.place = [](double v) { return v; };
  Selector one;
  one.common.id = kDepth;
  one.choices = {"only"};
  Selector continuous;
  continuous.common.id = kDepth;
  Dial missing;
  missing.common.id = 9;
  for (const Case& c :
       {Case{halfAxis, "t", "panelkit: the axis of \"Frequency\" needs both Place and At"},
        Case{one, "t", "panelkit: parameter \"Depth\" has no choices"},
        Case{continuous, "t", "panelkit: parameter \"Depth\" has no choices"},
        Case{missing, "My \"Panel\"", "panelkit: \"My \\\"Panel\\\"\" has no parameter 9"}}) {
    Layout l;
    l.title = c.title;
    l.controls = {c.control};
    auto p = Panel::New(&params, SourceOf(*reg), l);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().Message(), c.want);
  }
}

TEST(Build, SelectorChoicesOverrideTheStepCount) {
  auto reg = DemoRegistry();
  RecordingParams params(*reg);
  Layout l;
  Selector s;
  s.common.id = kDepth;  // continuous
  s.x = 0;
  s.w = 100;
  s.choices = {"1", "2", "3", "4", "5"};
  l.controls = {s};
  auto p = Panel::New(&params, SourceOf(*reg), l);
  ASSERT_OK(p);
  Widget& w = *(*p)->Widgets()[0];
  // Five choices span four steps, although the parameter itself is continuous.
  EXPECT_EQ(w.Data().steps, 4);
  RecordingWindow win;
  (*p)->Attach(&win);
  // Value 1 is index 4, the last of five, so moving on from it returns to index 0.
  reg->Get(kDepth)->SetNormalized(1);
  w.Enter(**p);
  EXPECT_EQ(reg->Get(kDepth)->GetNormalized(), 0) << "enter on the last wraps to the first";
}

using HitTest = PanelFixture;

TEST_F(HitTest, DialReachAndValueFieldWidth) {
  auto reg2 = DemoRegistry();
  for (double r : {56.0, 16.0}) {
    Layout l;
    Dial d;
    d.common.id = kDepth;
    d.x = 100;
    d.y = 100;
    d.radius = r;
    l.controls = {d};
    Make(l);
    const Widget& w = W(0);
    EXPECT_EQ(w.Field()->w, r == 56 ? 128 : 56);
    // The knob can be grabbed 4 units beyond its radius but not 5, and the value field lies below
    // it.
    EXPECT_EQ(w.Hit(100 + r + 4, 100), kPartBody);
    EXPECT_EQ(w.Hit(100, 100 - r - 5), kPartNone);
    EXPECT_EQ(w.Hit(100, 100 + r + 14), kPartValue);
  }
  Make(DemoLayout());
  // The plus button begins 24 units before the right end of the row, and the value lies between
  // the two buttons. The handle sits at 0.3 of its axis by default, and its reach ends just short
  // of 11 units from its centre.
  EXPECT_EQ(panel->At(kRowX + 1, kGainY + 1).second, kPartMinus);
  EXPECT_EQ(panel->At(kRowX + kRowW - 24, kGainY + 1).second, kPartPlus);
  EXPECT_EQ(panel->At(kRowX + 25, kGainY + 1).second, kPartValue);
  EXPECT_EQ(panel->At(kRowX + kRowW - 1, kStagesY + 1).second, kPartChoice + 4);
  EXPECT_EQ(panel->At(kRowX + 100, kModeY + 1).second, kPartBody);
  double gx = kAxisX + 0.3 * kAxisW;
  EXPECT_EQ(panel->At(gx + 10.9, kAxisY).second, kPartBody);
  EXPECT_EQ(panel->At(gx + 11, kAxisY).second, kPartNone);
  EXPECT_EQ(panel->At(gx, kAxisY + 20).second, kPartValue);
}

TEST_F(HitTest, DisabledControlsAreTransparent) {
  Layout l = DemoLayout();
  Selector cover;  // a disabled selector over the dial
  cover.common.id = kStages;
  cover.common.enabled = [] { return false; };
  cover.x = kDialX - 10;
  cover.y = kDialY - 10;
  cover.w = 20;
  // Inserting at the front moves the dial to index 1. The cover spans the tested point, but At
  // passes over disabled controls and returns the dial.
  l.controls.insert(l.controls.begin(), cover);
  Make(l);
  auto [w, part] = panel->At(kDialX, kDialY);
  EXPECT_EQ(w, &W(1));
  EXPECT_EQ(part, kPartBody);
}

}  // namespace
}  // namespace velkin::panelkit::testing
