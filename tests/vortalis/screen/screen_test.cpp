#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/image.h"
#include "fontstore/fontstore.h"
#include "panelskin/brush.h"
#include "panelskin/picture.h"
#include "pngdump/pngfile.h"
#include "vortalis/editor/screen.h"
#include "vortalis/response/geometry.h"

namespace vortalis {
namespace {

using velkin::image::Color;
using velkin::image::RGBA;

constexpr std::array<float, 6> kFlat = {0, 30, 300, 1000, 0, 5};  // depth 0: 0 dB everywhere
constexpr std::array<float, 6> kDefaults = {30, 30, 300, 1000, 0.1f, 5};

RGBA frame(double scale, Color fill = {0, 0, 0, 255}) {
  RGBA img = RGBA::New(velkin::image::Rect(0, 0, static_cast<int>(std::ceil(768 * scale)),
                                           static_cast<int>(std::ceil(512 * scale))));
  for (size_t i = 0; i < img.pix.size(); i += 4) {
    img.pix[i] = fill.r;
    img.pix[i + 1] = fill.g;
    img.pix[i + 2] = fill.b;
    img.pix[i + 3] = fill.a;
  }
  return img;
}

// A brush at scale with the regular face the toolkit carries (capitals
// 0.688 of its em).
struct brushAt {
  explicit brushAt(double scale) {
    auto font = velkin::panelskin::ParseFont(velkin::fontstore::LiberationSansRegular(), 0.688);
    if (!font) throw std::runtime_error("no font");
    brush.Reset(scale, *font);
  }
  velkin::panelskin::Brush brush;
};

ScreenInput input(std::array<float, 6> heard, double hostRate = 44100, uint32_t phase = 0) {
  return {.setup = {.hostRate = hostRate}, .heard = heard, .phase = phase};
}

// The pixel at the logical point (x, y) of a frame painted at scale.
Color at(const RGBA& img, double scale, double x, double y) {
  return img.At(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

TEST(Screen, GlowCoversTheScreenRectangleAtEveryScale) {
  struct Case {
    double scale;
    size_t columns, rows;
  };
  const Case cases[] = {{1, 536, 96}, {2, 1072, 192}, {0.5, 268, 48}, {1.25, 670, 121}};
  for (const Case& c : cases) {
    RGBA img = frame(c.scale);
    Screen s;
    s.PaintCurve(brushAt(c.scale).brush, img, input(kDefaults));
    EXPECT_EQ(s.Glow().size(), c.columns * c.rows) << c.scale;
    EXPECT_EQ(s.Curve().size(), c.columns) << c.scale;
  }
  RGBA img = frame(1);
  Screen s;
  s.PaintCurve(brushAt(1).brush, img, input(kDefaults));
  EXPECT_EQ(s.Glow().size(), 51456u);
}

TEST(Screen, ClippedFrameKeepsToItsOwnPixels) {
  // A frame that shows only part of the screen: the glow covers that part,
  // and nothing is written outside the frame.
  RGBA img = RGBA::New(velkin::image::Rect(200, 260, 400, 300));
  Screen s;
  s.PaintCurve(brushAt(1).brush, img, input(kFlat));
  EXPECT_EQ(s.Glow().size(), 200u * 40u);
  EXPECT_GT(img.At(300, 295).r, 0);
  RGBA none = RGBA::New(velkin::image::Rect(0, 0, 100, 100));  // beside the screen
  s.PaintCurve(brushAt(1).brush, none, input(kFlat));
  EXPECT_TRUE(s.Glow().empty());
}

TEST(Screen, CurveFollowsTheResponseAndIsClamped) {
  // 0 dB lies on y = 295.
  {
    RGBA img = frame(1);
    Screen s;
    s.PaintCurve(brushAt(1).brush, img, input(kFlat));
    for (double y : s.Curve()) ASSERT_EQ(y, 295);
  }
  // Resonant and cancelling settings reach above +14 dB and below -16 dB:
  // the curve stops at 253 and 343, and follows 3 units per dB in between.
  const std::array<float, 6> cases[] = {
      {100, 95, 600, 600, 0, 2},  // a tall resonance
      {100, 0, 600, 600, 0, 5},   // full-depth notches
  };
  int top = 0, bottom = 0, between = 0;
  for (const auto& heard : cases) {
    const ScreenInput in = input(heard);
    const Response r = ResponseAt(in.setup, in.heard, in.phase);
    for (double scale : {1.0, 2.0}) {
      RGBA img = frame(scale);
      Screen s;
      s.PaintCurve(brushAt(scale).brush, img, in);
      for (size_t i = 0; i < s.Curve().size(); ++i) {
        const double x = (static_cast<double>(i) + 116 * scale + 0.5) / scale;
        const double db = r.Decibels(FrequencyAt(x));
        const double y = s.Curve()[i];
        if (db >= 14) {
          EXPECT_EQ(y, 253) << x;
          ++top;
        } else if (db <= -16) {
          EXPECT_EQ(y, 343) << x;
          ++bottom;
        } else {
          EXPECT_NEAR(y, 295 - 3 * db, 1e-9) << x;
          ++between;
        }
      }
    }
  }
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(between, 0);
}

// One screen that goes on painting while the host rate, the engine and the
// scale change under it draws the curve a fresh screen draws for each.
TEST(Screen, CurveKeepsUpWithRateEngineAndScale) {
  const std::array<float, 6> heard = {100, 60, 200, 3000, 0.5f, 4};
  struct step {
    double scale;
    ModelSetup setup;
  };
  const step steps[] = {
      {1, {.hostRate = 44100}},
      {1, {.hostRate = 96000}},
      {1, {.hostRate = 96000, .early = true}},
      {1, {.hostRate = 44100, .early = true}},
      {2, {.hostRate = 44100, .early = true}},
      {2, {.hostRate = 22050}},
  };
  Screen kept;
  for (const auto& st : steps) {
    const ScreenInput in = {.setup = st.setup, .heard = heard, .phase = 0x40000000};
    RGBA a = frame(st.scale), b = frame(st.scale);
    kept.PaintCurve(brushAt(st.scale).brush, a, in);
    Screen fresh;
    fresh.PaintCurve(brushAt(st.scale).brush, b, in);
    ASSERT_EQ(kept.Curve().size(), fresh.Curve().size());
    for (size_t i = 0; i < fresh.Curve().size(); ++i) {
      ASSERT_EQ(kept.Curve()[i], fresh.Curve()[i])
          << i << " at " << st.setup.hostRate << " Hz, early " << st.setup.early;
    }
  }
}

// A frame whose input equals the last one's reuses the modelled curve; any
// change of the phase, a setting or the engine models it anew. After each
// step (and after the same input painted again) the curve is a fresh
// screen's, and every pixel a fresh screen lights is lit: the old frames'
// afterglow only adds light.
TEST(Screen, ModelledAgainWhenTheInputChanges) {
  const Color dark{0, 0, 0, 255};
  ScreenInput in = input(kDefaults, 44100, 0x10000000);
  const struct {
    const char* name;
    void (*change)(ScreenInput&);
  } steps[] = {
      {"phase", [](ScreenInput& i) { i.phase += 0x20000000; }},
      {"depth", [](ScreenInput& i) { i.heard[0] = 85; }},
      {"feedback", [](ScreenInput& i) { i.heard[1] = -60; }},
      {"minimum", [](ScreenInput& i) { i.heard[2] = 900; }},
      {"maximum", [](ScreenInput& i) { i.heard[3] = 9000; }},
      {"stages", [](ScreenInput& i) { i.heard[5] = 2; }},
      {"host rate", [](ScreenInput& i) { i.setup.hostRate = 22050; }},
      {"engine at the host rate", [](ScreenInput& i) { i.setup.designAtHostRate = true; }},
  };
  Screen kept;
  RGBA img = frame(1, dark);
  kept.PaintCurve(brushAt(1).brush, img, in);
  for (const auto& st : steps) {
    st.change(in);
    Screen fresh;
    RGBA want = frame(1, dark);
    fresh.PaintCurve(brushAt(1).brush, want, in);
    for (int again = 0; again < 2; ++again) {
      RGBA got = frame(1, dark);
      kept.PaintCurve(brushAt(1).brush, got, in);
      ASSERT_EQ(kept.Curve().size(), fresh.Curve().size());
      for (size_t i = 0; i < fresh.Curve().size(); ++i) {
        ASSERT_EQ(kept.Curve()[i], fresh.Curve()[i]) << st.name << " column " << i;
      }
      size_t unlit = 0;
      for (int y = 0; y < want.rect.Dy(); ++y)
        for (int x = 0; x < want.rect.Dx(); ++x) {
          unlit += want.At(x, y) != dark && got.At(x, y) == dark;
        }
      EXPECT_EQ(unlit, 0u) << st.name << (again ? ", painted again" : "");
    }
  }
}

TEST(Screen, BeamLightProfile) {
  const auto& t = BeamLight();
  EXPECT_FLOAT_EQ(t[0], 1.4f);
  EXPECT_NEAR(t[8], 0.697, 0.0005);
  for (size_t i = 1; i < t.size(); ++i) ASSERT_LT(t[i], t[i - 1]) << i;
}

TEST(Screen, Add) {
  struct Case {
    const char* name;
    Color before;
    float light;
    Color want;
  };
  const Case cases[] = {
      {"too faint", {10, 20, 30, 255}, 0.0039f, {10, 20, 30, 255}},
      {"threshold", {0, 0, 0, 255}, 0.004f, {1, 0, 0, 255}},
      {"half: deep orange", {0, 0, 0, 255}, 0.5f, {145, 58, 8, 255}},    // 145, 30 + 28.75, 8.75
      {"core: saturates", {0, 0, 0, 255}, 1.4f, {255, 255, 192, 255}},   // B: 70 × 2.744
      {"alpha kept", {100, 100, 100, 128}, 0.1f, {129, 107, 100, 128}},  // 29, 6 + 1.15, 0.07
      {"negative", {50, 50, 50, 255}, -1, {50, 50, 50, 255}},
  };
  for (const Case& c : cases) {
    uint8_t p[4] = {c.before.r, c.before.g, c.before.b, c.before.a};
    Add(p, c.light);
    EXPECT_EQ((Color{p[0], p[1], p[2], p[3]}), c.want) << c.name;
  }
}

// The x of the rightmost column that got light on the 0 dB row.
double lastLitX(double hostRate) {
  RGBA img = frame(1);
  Screen s;
  s.PaintCurve(brushAt(1).brush, img, input(kFlat, hostRate));
  double last = 0;
  for (int x = 116; x < 652; ++x) {
    if (img.At(x, 295).r > 0) last = x + 0.5;
  }
  return last;
}

TEST(Screen, DarkAboveHalfTheSampleRate) {
  struct Case {
    double hostRate, end;
  };
  const Case cases[] = {{44100, 637.0}, {16000, 564.2}, {96000, 652}, {192000, 652}};
  for (const Case& c : cases) {
    // The fade reaches 0 at end; light below the visible threshold
    // (0.004 / 1.4 of the fade) lies within 0.04 units of it.
    const double last = lastLitX(c.hostRate);
    EXPECT_LE(last, c.end - 0.03) << c.hostRate;
    EXPECT_GT(last, c.end - 1.1) << c.hostRate;
  }
  // The fade: full light 14 units before end, half at 7.
  RGBA img = frame(1);
  Screen s;
  s.PaintCurve(brushAt(1).brush, img, input(kFlat, 44100));
  const double end = 134 + 496 * std::log(1102.5) / std::log(1000.0);
  const auto glowAt = [&](double x) {
    return s.Glow()[static_cast<size_t>(x - 116) + static_cast<size_t>(295 - 250) * 536];
  };
  EXPECT_FLOAT_EQ(glowAt(end - 20), glowAt(400));
  EXPECT_NEAR(glowAt(std::floor(end - 7) + 0.5) / glowAt(400),
              (end - std::floor(end - 7) - 0.5) / 14, 1e-3);
}

TEST(Screen, AfterglowHalvesEachFrame) {
  RGBA still = frame(1);
  Screen s;
  RGBA img = still;
  s.PaintCurve(brushAt(1).brush, img, input(kFlat, 44100));
  const size_t idx = (500 - 116) + (295 - 250) * 536;
  const float first = s.Glow()[idx];
  ASSERT_GT(first, 1.0f);
  // A host rate of 1 kHz leaves x 500 above half the rate: no new light.
  float want = first;
  for (int frameNo = 1; frameNo <= 12; ++frameNo) {
    img = still;
    s.PaintCurve(brushAt(1).brush, img, input(kFlat, 1000));
    want *= 0.5f;
    ASSERT_EQ(s.Glow()[idx], want) << frameNo;
    uint8_t p[4] = {0, 0, 0, 255};
    Add(p, want);
    EXPECT_EQ(img.At(500, 295), (Color{p[0], p[1], p[2], p[3]})) << frameNo;
    if (want < 0.004f) {
      EXPECT_EQ(img.At(500, 295), (Color{0, 0, 0, 255})) << frameNo;
    }
  }
  // A new pixel size starts over.
  RGBA bigger = frame(2);
  s.PaintCurve(brushAt(2).brush, bigger, input(kFlat, 1000));
  ASSERT_GT(want, 0.0f);  // what the old size would still carry
  EXPECT_EQ(s.Glow()[(1000 - 232) + (590 - 500) * 1072], 0.0f);
}

TEST(Screen, SweepBeamFollowsTheLfo) {
  struct Case {
    uint32_t phase;
    double frequency;
  };
  const Case cases[] = {{0, 300}, {0x80000000u, 1000}, {0x40000000u, 650}};
  for (const Case& c : cases) {
    RGBA img = frame(1);
    Screen s;
    // Curve far below: the beam is the only light near the top of the screen.
    s.PaintCurve(brushAt(1).brush, img, input({0, 30, 300, 1000, 0, 5}, 44100, c.phase));
    EXPECT_EQ(s.Phase(), c.phase);
    const double x = AxisX(c.frequency);
    int brightest = 0;
    uint8_t best = 0;
    for (int px = 116; px < 652; ++px) {
      if (img.At(px, 340).r > best) best = img.At(px, 340).r, brightest = px;
    }
    EXPECT_NEAR(brightest + 0.5, x, 1.0) << c.frequency;
    // Brighter toward the bottom of the screen.
    EXPECT_GT(img.At(brightest, 340).r, img.At(brightest, 270).r);
  }
}

TEST(Screen, RangeWashAndStripes) {
  const std::array<double, 2> grips = Grips(kDefaults);  // 300 Hz and 1 kHz
  EXPECT_NEAR(grips[0], 328.45, 0.005);
  EXPECT_NEAR(grips[1], 414.90, 0.005);
  RGBA still = frame(1);
  Screen::PaintRange(brushAt(1).brush, still, grips);
  const double y = 320;  // below the fade-in, above the fade-out
  const uint8_t wash = at(still, 1, 370, y).r;
  const uint8_t stripeLeft = at(still, 1, grips[0], y).r;
  const uint8_t stripeRight = at(still, 1, grips[1], y).r;
  EXPECT_NEAR(wash, 0.1 * 255, 1.5);  // about 10 % amber
  EXPECT_GT(stripeLeft, 2 * wash);
  EXPECT_GT(stripeRight, 2 * wash);
  EXPECT_EQ(at(still, 1, 250, y), (Color{0, 0, 0, 255}));  // outside: untouched
  EXPECT_EQ(at(still, 1, 500, y), (Color{0, 0, 0, 255}));
  EXPECT_LT(at(still, 1, 370, 252).r, wash / 4);             // fades in over the top 30 units
  EXPECT_LT(at(still, 1, 370, 345).r, wash / 4);             // and out over the bottom 6
  EXPECT_EQ(at(still, 1, 370, 240), (Color{0, 0, 0, 255}));  // nothing outside the screen

  // Both grips on one spot: only the stripe remains.
  RGBA one = frame(1);
  Screen::PaintRange(brushAt(1).brush, one, {grips[0], grips[0]});
  EXPECT_GT(at(one, 1, grips[0], y).r, 2 * wash);
  EXPECT_EQ(at(one, 1, grips[0] + 10, y), (Color{0, 0, 0, 255}));
  EXPECT_EQ(at(one, 1, grips[0] - 10, y), (Color{0, 0, 0, 255}));
}

TEST(Screen, GridLinesAndLabels) {
  for (double scale : {1.0, 2.0}) {
    RGBA plate = frame(scale);
    brushAt b(scale);
    Screen::PaintScreen(b.brush, plate);
    // A grid line at 1 kHz, faint; nothing between lines.
    const double x = AxisX(1000);
    EXPECT_GT(at(plate, scale, x, 300).r, 0) << scale;
    EXPECT_LT(at(plate, scale, x, 300).r, 0.2 * 255) << scale;
    EXPECT_EQ(at(plate, scale, x + 10, 270), (Color{0, 0, 0, 255})) << scale;
    // The 0 dB line, a little stronger than the grid lines.
    EXPECT_GT(at(plate, scale, 400, 295).r, at(plate, scale, x, 300).r) << scale;
    // Labels under the screen, centred on their line: ink around (x, 355).
    int inked = 0;
    for (double dx = -12; dx <= 12; dx += 0.5) {
      for (double dy = -4; dy <= 4; dy += 0.5) inked += at(plate, scale, x + dx, 355 + dy).r > 60;
    }
    EXPECT_GT(inked, 20) << scale;
  }
}

// Every scale a host may ask for paints within the frame and, for the
// curve, within the screen rectangle; frames that cut the screen are clipped.
TEST(Screen, AnyScaleStaysInsideFrameAndScreen) {
  struct Case {
    double scale;
    int width, height;  // 0: the whole panel at this scale
  };
  const Case cases[] = {{0.5, 0, 0},      {1.25, 0, 0},   {3, 0, 0},      {8, 0, 0},
                        {1.25, 700, 400}, {3, 1000, 900}, {0.5, 200, 140}};
  for (const Case& c : cases) {
    const int w = c.width > 0 ? c.width : static_cast<int>(std::ceil(768 * c.scale));
    const int h = c.height > 0 ? c.height : static_cast<int>(std::ceil(512 * c.scale));
    RGBA plate = RGBA::New(velkin::image::Rect(0, 0, w, h));
    for (size_t i = 3; i < plate.pix.size(); i += 4) plate.pix[i] = 255;
    brushAt b(c.scale);
    Screen::PaintScreen(b.brush, plate);
    Screen::PaintRange(b.brush, plate, Grips(kDefaults));
    RGBA img = plate;
    Screen s;
    s.PaintCurve(b.brush, img, input(kDefaults, 48000, 0x12345678));
    const auto screen = b.brush.Pixels(116, 250, 536, 96).Intersect(img.rect);
    EXPECT_EQ(s.Glow().size(), static_cast<size_t>(screen.Dx()) * screen.Dy()) << c.scale;
    // Row by row: the parts left of, inside and right of the screen.
    int changed = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = img.pix.data() + img.PixOffset(0, y);
      const uint8_t* p = plate.pix.data() + plate.PixOffset(0, y);
      const bool rowInside = y >= screen.min.y && y < screen.max.y;
      const size_t left = rowInside ? 4 * static_cast<size_t>(screen.min.x) : 4 * size_t(w);
      const size_t right = rowInside ? 4 * static_cast<size_t>(screen.max.x) : 4 * size_t(w);
      outside += std::memcmp(a, p, left) != 0;
      outside += std::memcmp(a + right, p + right, 4 * size_t(w) - right) != 0;
      changed += std::memcmp(a + left, p + left, right - left) != 0;
    }
    EXPECT_GT(changed, 0) << c.scale;
    EXPECT_EQ(outside, 0) << c.scale;
  }
}

// Pixels are lit four at a time and the rest of a row one by one; a column
// gets the same light either way.
TEST(Screen, RowRemainderLitLikeTheRest) {
  const ScreenInput in = input({90, 70, 2000, 15000, 0, 3}, 96000, 0x5a000000);
  RGBA whole = frame(1, {20, 16, 12, 255});
  RGBA cut = RGBA::New(velkin::image::Rect(0, 0, 651, 512));  // 535 screen columns
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 651; ++x) cut.Set(x, y, whole.At(x, y));
  }
  Screen a, b;
  brushAt brush(1);
  for (int frameNo = 0; frameNo < 3; ++frameNo) {  // with some afterglow
    a.PaintCurve(brush.brush, whole, in);
    b.PaintCurve(brush.brush, cut, in);
  }
  int lit = 0;
  for (int x : {648, 649}) {  // in the remainder of the cut frame's rows
    for (int y = 250; y < 346; ++y) {
      ASSERT_EQ(whole.At(x, y), cut.At(x, y)) << x << "," << y;
      ASSERT_EQ(a.Glow()[(x - 116) + (y - 250) * 536], b.Glow()[(x - 116) + (y - 250) * 535]);
      lit += whole.At(x, y).r > 20;
    }
  }
  EXPECT_GT(lit, 10);
}

// The screen's light written out pixel by pixel from its formulas, without
// any of the painter's shortcuts (bands of rows, strips, vector lanes): what
// every frame must look like.
class FormulaScreen {
 public:
  // One curve, or several lighting the screen together: each pixel takes
  // the brightest light any of them gives it.
  void Paint(const velkin::panelskin::Brush& brush, RGBA& img, std::span<const ScreenInput> ins) {
    const double scale = brush.Scale();
    const auto r = brush.Pixels(116, 250, 536, 96).Intersect(img.rect);
    const int w = r.Dx(), h = r.Dy();
    if (glow.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
      glow.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    }
    if (w == 0 || h == 0) return;
    struct Column {
      float slope8, curveY, fade, beam;
    };
    std::vector<std::vector<Column>> curves;
    for (const ScreenInput& in : ins) {
      const Response response = ResponseAt(in.setup, in.heard, in.phase);
      std::vector<double> curve(static_cast<size_t>(w));
      for (int i = 0; i < w; ++i) {
        const double x = (r.min.x + i + 0.5) / scale;
        curve[static_cast<size_t>(i)] =
            std::clamp(295 - 3 * response.Decibels(FrequencyAt(x)), 253.0, 343.0);
      }
      const double beamX = AxisX(Sweep(in.setup, in.heard, in.phase));
      const double end =
          std::min(134 + 496 * std::log(HostRateOf(in.setup) / 2 / 20) / std::log(1000.0), 652.0);
      std::vector<Column>& columns = curves.emplace_back(static_cast<size_t>(w));
      for (int i = 0; i < w; ++i) {
        const double rise = (curve[static_cast<size_t>(std::min(i + 1, w - 1))] -
                             curve[static_cast<size_t>(std::max(i - 1, 0))]) *
                            scale * 0.5;
        const double x = (r.min.x + i + 0.5) / scale;
        columns[static_cast<size_t>(i)] = {
            static_cast<float>(8 / std::sqrt(rise * rise + 1)),
            static_cast<float>(curve[static_cast<size_t>(i)]),
            static_cast<float>(std::clamp(std::min((x - 116) / 14, (end - x) / 14), 0.0, 1.0)),
            static_cast<float>(0.22 * std::exp(-(x - beamX) * (x - beamX) / 3))};
      }
    }
    const auto& table = BeamLight();
    for (int i = 0; i < w; ++i) {
      for (int j = 0; j < h; ++j) {
        const double y = (r.min.y + j + 0.5) / scale;
        const float depth = static_cast<float>((y - 250) / 96);
        float light = 0;
        for (const std::vector<Column>& columns : curves) {
          const Column& c = columns[static_cast<size_t>(i)];
          const float at = std::fabs(static_cast<float>(y) - c.curveY) * c.slope8;
          float curveLight = 0;
          if (at < 319) {
            const int k = static_cast<int>(at);
            const float t0 = table[static_cast<size_t>(k)];
            curveLight =
                t0 + (table[static_cast<size_t>(k) + 1] - t0) * (at - static_cast<float>(k));
          }
          light = std::max(light, (c.beam * depth + curveLight) * c.fade);
        }
        float& g = glow[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(w)];
        float lit = std::max(g * 0.5f, light);
        g = lit >= 1e-30f ? lit : 0.0f;
        Add(img.pix.data() + img.PixOffset(r.min.x + i, r.min.y + j), g);
      }
    }
  }
  std::vector<float> glow;
};

// A still image for the formula cases: busy pixels (every channel
// different) with the grid and the range glow, the whole panel at scale or
// the given part of it.
RGBA StillUnder(velkin::panelskin::Brush& brush, double scale, velkin::image::Rectangle part,
                const std::array<float, 6>& heard) {
  RGBA still = part.Empty() ? frame(scale, {20, 16, 12, 255}) : RGBA::New(part);
  for (size_t i = 0; i < still.pix.size(); ++i) still.pix[i] = static_cast<uint8_t>(i * 7 % 251);
  Screen::PaintScreen(brush, still);
  Screen::PaintRange(brush, still, Grips(heard));
  return still;
}

// Frames of the painter and of the formulas, one after another from the
// same still image, are the same pixel for pixel; so is the glow wherever it
// can show. Cases cover scales with fractional pixels, clipped frames, a
// stopped sweep fading out, the beam at the screen's ends, steep notches and
// settings that change between frames.
TEST(Screen, FramesAreThoseOfTheFormulas) {
  struct Case {
    const char* name;
    double scale;
    velkin::image::Rectangle frame;  // empty: the whole panel
    std::array<float, 6> heard;
    double hostRate;
    uint32_t phaseStep;
  };
  const velkin::image::Rectangle whole{};
  const Case cases[] = {
      {"defaults x1", 1, whole, kDefaults, 44100, 0x01800000},
      {"resonant x2", 2, whole, {70, 60, 300, 1000, 0.5f, 4}, 44100, 0x00400000},
      {"notches x2", 2, whole, {100, 0, 60, 12000, 0, 5}, 96000, 0x03000000},
      {"feedback x1.25", 1.25, whole, {90, 95, 30, 19000, 0, 2}, 48000, 0x02200000},
      {"wide sweep x0.5", 0.5, whole, {100, 70, 20, 20000, 0, 3}, 22050, 0x04000000},
      {"fast x3", 3, whole, {50, 50, 100, 5000, 0, 1}, 192000, 0x09000000},
      {"clipped x1.5",
       1.5,
       velkin::image::Rect(250, 390, 901, 520),
       {80, 80, 200, 8000, 0, 4},
       44100,
       0x01100000},
      {"flat x2", 2, whole, kFlat, 16000, 0x02000000},
  };
  const int widest = Screen::Lanes();
  for (const Case& c : cases) {
    // Each case with every width of the light loop the processor has.
    for (int lanes : {4, 8}) {
      if (!Screen::SetLanes(lanes)) continue;
      brushAt b(c.scale);
      const RGBA still = StillUnder(b.brush, c.scale, c.frame, c.heard);
      Screen s;
      FormulaScreen f;
      uint32_t phase = 0x10000000;
      std::array<float, 6> heard = c.heard;
      int lit = 0;
      RGBA a = still, want = still;
      for (int frameNo = 0; frameNo < 20; ++frameNo) {
        // The sweep runs, then stands still from frame 12 on (the glow fades).
        if (frameNo < 12) phase += c.phaseStep;
        if (frameNo == 6) heard[1] = std::min(heard[1] + 20, 95.0f);  // a knob turned
        a.pix = still.pix;                                            // into the same storage
        want.pix = still.pix;
        const ScreenInput in = input(heard, c.hostRate, phase);
        s.PaintCurve(b.brush, a, in);
        f.Paint(b.brush, want, {&in, 1});
        ASSERT_EQ(s.Glow().size(), f.glow.size()) << c.name;
        size_t differ = 0;
        for (size_t k = 0; k < s.Glow().size(); ++k) {
          const float mine = s.Glow()[k], formula = f.glow[k];
          differ += (mine >= 0.004f || formula >= 0.004f) && mine != formula;
        }
        ASSERT_EQ(differ, 0u) << c.name << " frame " << frameNo << " lanes " << lanes;
        ASSERT_TRUE(a.pix == want.pix) << c.name << " frame " << frameNo << " lanes " << lanes;
        lit += a.pix != still.pix;
      }
      EXPECT_EQ(lit, 20) << c.name;  // every frame showed light
    }
  }
  EXPECT_TRUE(Screen::SetLanes(widest));
}

// Two curves lighting one screen (the Studio face's channels) give each
// pixel the brighter of their light, painted in place on a copy of the
// still image and on a kept frame alike: the frames are those of the
// formulas, at each width of the light loop. The cases part the curves by
// a quarter and half a cycle and let them cross, put the sweep beams at
// the screen's ends, darken the top of the screen (a low host rate) and
// clip the frame; Depth changes and the sweep stops as in the case above.
TEST(Screen, TwoCurvesLightTheScreenWithTheBrighterOfThem) {
  struct Case {
    const char* name;
    double scale;
    velkin::image::Rectangle frame;  // empty: the whole panel
    std::array<float, 6> heard;
    double hostRate;
    uint32_t phaseStep, apart;
  };
  const velkin::image::Rectangle whole{};
  const Case cases[] = {
      {"quarter x2", 2, whole, {70, 60, 300, 1000, 0.5f, 4}, 44100, 0x00400000, 0x40000000},
      {"half x1", 1, whole, kDefaults, 48000, 0x01800000, 0x80000000},
      {"crossing x1.25", 1.25, whole, {90, 95, 30, 19000, 0, 2}, 96000, 0x02200000, 0x10000000},
      {"wide x0.5", 0.5, whole, {100, 70, 20, 20000, 0, 3}, 22050, 0x04000000, 0x60000000},
      {"dark top x2", 2, whole, {100, 0, 60, 12000, 0, 5}, 16000, 0x03000000, 0x40000000},
      {"clipped x1.5",
       1.5,
       velkin::image::Rect(250, 390, 901, 520),
       {80, 80, 200, 8000, 0, 4},
       44100,
       0x01100000,
       0x30000000},
  };
  const int widest = Screen::Lanes();
  for (const Case& c : cases) {
    for (int lanes : {4, 8}) {
      if (!Screen::SetLanes(lanes)) continue;
      brushAt b(c.scale);
      const RGBA still = StillUnder(b.brush, c.scale, c.frame, c.heard);
      std::array<Screen, 2> inPlace, onKept;
      FormulaScreen f;
      uint32_t phase = 0x10000000;
      std::array<float, 6> heard = c.heard;
      RGBA a = still, kept = still, want = still;
      std::vector<velkin::image::Rectangle> damage;
      for (int frameNo = 0; frameNo < 20; ++frameNo) {
        if (frameNo < 12) phase += c.phaseStep;
        if (frameNo == 6) heard[0] = std::max(heard[0] - 40, 10.0f);
        a.pix = still.pix;
        want.pix = still.pix;
        const std::array<ScreenInput, 2> in = {input(heard, c.hostRate, phase),
                                               input(heard, c.hostRate, phase + c.apart)};
        const auto lights = [&](const std::array<Response, 2>& responses) {
          return std::array<Screen::Light, 2>{
              Screen::Light{responses[0], Sweep(in[0].setup, in[0].heard, in[0].phase)},
              Screen::Light{responses[1], Sweep(in[1].setup, in[1].heard, in[1].phase)}};
        };
        const std::array<Response, 2> responses = {
            ResponseAt(in[0].setup, in[0].heard, in[0].phase),
            ResponseAt(in[1].setup, in[1].heard, in[1].phase)};
        Screen::PaintResponses(b.brush, a, {&inPlace[0], &inPlace[1]}, lights(responses),
                               c.hostRate, phase, nullptr, nullptr);
        damage.clear();
        Screen::PaintResponses(b.brush, kept, {&onKept[0], &onKept[1]}, lights(responses),
                               c.hostRate, phase, &still, &damage);
        f.Paint(b.brush, want, in);
        const std::span<const float> glow = inPlace[0].Glow();
        ASSERT_EQ(glow.size(), f.glow.size()) << c.name;
        ASSERT_TRUE(inPlace[1].Glow().empty()) << c.name;
        size_t differ = 0;
        for (size_t k = 0; k < glow.size(); ++k) {
          differ += (glow[k] >= 0.004f || f.glow[k] >= 0.004f) && glow[k] != f.glow[k];
        }
        ASSERT_EQ(differ, 0u) << c.name << " frame " << frameNo << " lanes " << lanes;
        ASSERT_TRUE(a.pix == want.pix) << c.name << " frame " << frameNo << " lanes " << lanes;
        ASSERT_TRUE(kept.pix == want.pix) << c.name << " frame " << frameNo << " lanes " << lanes;
        ASSERT_FALSE(damage.empty()) << c.name;
      }
    }
  }
  EXPECT_TRUE(Screen::SetLanes(widest));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture to look at: the panel artwork as the plate with the skin's face,
// the grid, the range glow and a few frames of a moving sweep.
TEST(Screen, Picture) {
  const std::vector<uint8_t> panelData = readFile(std::string(VORTALIS_ARTWORK_DIR) + "/panel.jpg");
  const std::vector<uint8_t> fontData =
      readFile(std::string(VORTALIS_FONT_DIR) + "/Nunito-Bold.ttf");
  auto panel = velkin::panelskin::Picture(panelData, 1536, 1024);
  auto font = velkin::panelskin::ParseFont(fontData, 0.705);
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(font.has_value());
  for (double scale : {1.0, 2.0}) {
    velkin::panelskin::Brush brush;
    brush.Reset(scale, *font);
    RGBA plate = frame(scale);
    const RGBA& resized = brush.Resized(*panel, plate.rect.Dx(), plate.rect.Dy());
    plate.pix = resized.pix;
    Screen::PaintScreen(brush, plate);
    RGBA still = plate;
    const std::array<float, 6> heard = {70, 60, 300, 1000, 0.5f, 4};
    Screen::PaintRange(brush, still, Grips(heard));
    Screen s;
    RGBA img;
    for (uint32_t phase = 0x30000000; phase < 0x48000000; phase += 0x02000000) {
      img = still;
      s.PaintCurve(brush, img, input(heard, 44100, phase));
    }
    // The beam's trail: light left of the newest beam position.
    const double beamX = AxisX(Sweep({.hostRate = 44100}, heard, 0x46000000));
    EXPECT_GT(at(img, scale, beamX - 3, 340).r, at(still, scale, beamX - 3, 340).r);
    velkin::pngdump::DumpIfAsked(scale == 1 ? "vortalis_screen_1x" : "vortalis_screen_2x", img);
    // The screen alone, pixel for pixel, to judge its smoothness.
    const auto r =
        velkin::image::Rect(static_cast<int>(100 * scale), static_cast<int>(240 * scale),
                            static_cast<int>(668 * scale), static_cast<int>(370 * scale));
    RGBA crop = RGBA::New(r);
    for (int y = r.min.y; y < r.max.y; ++y) {
      for (int x = r.min.x; x < r.max.x; ++x) crop.Set(x, y, img.At(x, y));
    }
    velkin::pngdump::DumpIfAsked(scale == 1 ? "vortalis_screen_only_1x" : "vortalis_screen_only_2x",
                                 crop);
  }
}

}  // namespace
}  // namespace vortalis
