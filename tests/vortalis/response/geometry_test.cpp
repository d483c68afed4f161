/*
 * Pins down where frequencies, range grips, labels and knobs sit on the panel, and how control
 * values read as text. The axis is logarithmic, from 20 Hz at x 134 to 20 kHz at x 630, and the
 * grip and label expectations build on it. The tests share no state: they call free functions and
 * compare the results with numbers written out here, so a layout change means working those
 * numbers out again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "vortalis/response/geometry.h"

namespace vortalis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Settings in control order, where just entries 2 and 3 (Minimum and Maximum) differ between
// cases.
std::array<float, 6> withRange(float minimum, float maximum) {
  return {30, 30, minimum, maximum, 0.1f, 5};
}

TEST(Place, AxisEndsAndOutsiders) {
  struct Case {
    const char* name;
    double frequency;
    double want;
  };
  const Case cases[] = {
      {"left end", 20, 0},
      {"below the axis", 15, 0},
      {"NaN", kNaN, 0},
      {"negative", -1000, 0},
      {"right end", 20000, 1},
      {"above the axis", 96000, 1},
      {"infinity", std::numeric_limits<double>::infinity(), 1},
      {"geometric middle", std::sqrt(20.0 * 20000.0), 0.5},
      {"one decade", 200, 1.0 / 3},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Place(c.frequency), c.want, 1e-12) << c.name;
    // The axis is 496 units wide, so one decade out of three lands at 134 + 496 / 3 = 299.33.
    EXPECT_NEAR(AxisX(c.frequency), 134 + 496 * c.want, 1e-9) << c.name;
  }
}

TEST(Place, FrequencyAtInvertsTheAxis) {
  for (double f : {20.0, 37.5, 300.0, 1000.0, 4321.0, 20000.0}) {
    // The tolerance grows with f because an error in x becomes a ratio in frequency on a log axis.
    EXPECT_NEAR(FrequencyAt(AxisX(f)), f, f * 1e-12) << f;
  }
}

TEST(Grips, PositionsAndLabelsPushedApart) {
  struct Case {
    const char* name;
    float minimum, maximum;
    std::array<double, 2> grips, labels;
  };
  // Labels keep at least 104 units between centres, and a closer pair moves apart evenly about its
  // midpoint. Grips at 328.45 and 414.90 are 86.45 apart, so each label shifts by 8.775, to 319.67
  // and 423.67. With both grips at 630 the labels go 52 either way, even past the axis end.
  const Case cases[] = {
      {"300 Hz to 1 kHz", 300, 1000, {328.45, 414.90}, {319.67, 423.67}},
      {"both at 20 kHz", 20000, 20000, {630, 630}, {578, 682}},
      {"both below the axis", 10, 5, {134, 134}, {82, 186}},
      // Reversed: the Maximum grip is the left one and its label moves left.
      {"reversed", 1000, 300, {414.90, 328.45}, {423.67, 319.67}},
      {"far apart", 20, 20000, {134, 630}, {134, 630}},
  };
  for (const Case& c : cases) {
    const auto s = withRange(c.minimum, c.maximum);
    const auto g = Grips(s);
    const auto l = RangeLabels(s);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(g[i], c.grips[i], 0.005) << c.name << " grip " << i;
      EXPECT_NEAR(l[i], c.labels[i], 0.005) << c.name << " label " << i;
    }
    // The slack absorbs rounding when a pushed pair lands exactly on the minimum distance.
    EXPECT_GE(std::fabs(l[1] - l[0]), 104 - 1e-9) << c.name;
  }
}

TEST(KnobX, OnlyTheThreeKnobs) {
  EXPECT_EQ(KnobX(0), 208);
  EXPECT_EQ(KnobX(1), 384);
  EXPECT_EQ(KnobX(4), 560);
  // Other ids must give an empty optional, not a position of 0.
  for (uint32_t id : {2u, 3u, 5u, 6u, 1000u}) EXPECT_FALSE(KnobX(id).has_value()) << id;
}

TEST(ValueText, EveryControlKind) {
  struct Case {
    uint32_t id;
    double plain;
    const char* want;
  };
  const Case cases[] = {
      {0, 30, "30 %"},
      {0, 33.35, "33.4 %"},
      {1, 33.333, "33.3 %"},
      {1, 0.04, "0 %"},
      {0, 99.95, "100 %"},
      {0, 0.05, "0.1 %"},  // halves away from zero
      {4, 0.1, "0.10 Hz"},
      {4, 10, "10.00 Hz"},
      {4, 0.005, "0.01 Hz"},
      {5, 2.5, "2"},  // ties to even
      {5, 3.5, "4"},
      {5, 5, "5"},
      {2, 19999.6, "20000 Hz"},
      {2, 300, "300 Hz"},
      {3, 2.5, "2 Hz"},  // ties to even
      {3, 176000, "176000 Hz"},
      {3, 1e6, "1e+06 Hz"},
      {2, 3.4028234663852886e38, "3.4e+38 Hz"},
      {3, -2.5e6, "-2.5e+06 Hz"},
      {7, 7, "1/4 dotted"},  // the Studio edition's Sync, Spread, Shape and Bypass
      {7, 0, "Off"},
      {7, 18, "1/32 triplet"},
      {8, 90, "90°"},
      {8, 12.4, "12°"},
      {9, 1, "Sine"},
      {9, 0, "Rounded triangle"},
      {10, 1, "On"},
      {10, 0, "Off"},
      {1000, 440, "440 Hz"},  // any other control reads as a frequency
  };
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.id, c.plain), c.want) << c.id << " " << c.plain;
}

}  // namespace
}  // namespace vortalis
