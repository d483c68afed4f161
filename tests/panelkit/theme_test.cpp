/*
 * Compares the theme's colours, and the functions that pack, blend and choose them, with exact
 * channel values. The palette and blend results are literal numbers, so a change to a palette
 * entry or to the rounding means working them out again here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "panelkit/theme.h"

namespace velkin::panelkit {
namespace {

TEST(Theme, ColoursAreOpaqueWithTheirValues) {
  struct Case {
    const char* name;
    Color c;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {"background", kColorBackground, 29, 29, 31}, {"body", kColorBody, 50, 50, 54},
      {"border", kColorBorder, 67, 67, 72},         {"track", kColorTrack, 60, 60, 65},
      {"accent", kColorAccent, 242, 169, 59},       {"onAccent", kColorOnAccent, 29, 29, 31},
      {"text", kColorText, 243, 241, 236},          {"label", kColorLabel, 185, 182, 174},
      {"quiet", kColorQuiet, 125, 123, 118},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c, (Color{c.r, c.g, c.b, 255})) << c.name;
}

TEST(Theme, Rgb) {
  EXPECT_EQ(Rgb(0x123456), (Color{0x12, 0x34, 0x56, 255}));
  EXPECT_EQ(Rgb(0xFF000000), (Color{0, 0, 0, 255}));  // bits above 24 are not colour
}

// Both alphas differ from 255 to show that neither reaches the result. Outside 0 to 1 the blend
// extrapolates before clamping: at t = 3 red is 10 + 30 = 40, while green, 200 − 300, stops at 0.
TEST(Theme, Mix) {
  const Color a{10, 200, 0, 100};
  const Color b{20, 100, 255, 7};
  struct Case {
    const char* name;
    double t;
    Color want;
  };
  const Case cases[] = {
      {"start keeps a, made opaque", 0, {10, 200, 0, 255}},
      {"end", 1, {20, 100, 255, 255}},
      // 10 + 10 × 0.25 + 0.5 = 13; 200 − 25 + 0.5 = 175.5; 63.75 + 0.5 = 64.25.
      {"quarter", 0.25, {13, 175, 64, 255}},
      // Halves round up: 15.5 → 16 after adding 0.5 and truncating.
      {"half", 0.55, {16, 145, 140, 255}},
      {"beyond the end saturates", 3, {40, 0, 255, 255}},
      {"before the start saturates", -1, {0, 255, 0, 255}},
      {"NaN", std::nan(""), {0, 0, 0, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(Mix(a, b, c.t), c.want) << c.name;
}

// The blend goes 0.4 of the way: red is 242 − 0.4 × (242 − 29) = 156.8, which becomes 157.
TEST(Theme, FocusColorIsTheAccentTowardsTheBackground) {
  // 242 − 85.2 + 0.5, 169 − 56 + 0.5, 59 − 11.2 + 0.5, truncated.
  EXPECT_EQ(FocusColor(), (Color{157, 113, 48, 255}));
}

TEST(Theme, InkQuietensDisabledLooks) {
  // Ink accepts this local type, so a look needs no more than a disabled member.
  struct Look {
    bool disabled;
  };
  EXPECT_EQ(Ink(Look{false}, kColorAccent), kColorAccent);
  EXPECT_EQ(Ink(Look{true}, kColorAccent), kColorQuiet);
}

}  // namespace
}  // namespace velkin::panelkit
