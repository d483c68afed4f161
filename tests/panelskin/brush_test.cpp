// The brush: coverage helpers, pixel blending, shading, sprites and their
// Catmull-Rom resizing, centred text and cached parts.
#include "panelskin/brush.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "artfixtures/fixtures.h"
#include "fontstore/fontstore.h"
#include "panelkit/skin.h"
#include "panelskin/resample.h"
#include "support/expect_ok.h"

namespace velkin::panelskin {
namespace {

using image::Color;
using image::RGBA;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Font liberation(double capitals = 0.705) {
  auto f = ParseFont(fontstore::LiberationSansRegular(), capitals);
  EXPECT_OK(f);
  return f.value_or(Font{});
}

RGBA filled(image::Rectangle r, Color c) {
  RGBA img = RGBA::New(r);
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x) img.Set(x, y, c);
  return img;
}

// Pixels that differ from c, as a bounding rectangle (empty when none).
image::Rectangle changedFrom(const RGBA& img, Color c) {
  image::Rectangle r{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (int y = img.rect.min.y; y < img.rect.max.y; ++y)
    for (int x = img.rect.min.x; x < img.rect.max.x; ++x)
      if (!(img.At(x, y) == c)) {
        r.min.x = std::min(r.min.x, x), r.min.y = std::min(r.min.y, y);
        r.max.x = std::max(r.max.x, x + 1), r.max.y = std::max(r.max.y, y + 1);
      }
  return r.Empty() ? image::Rectangle{} : r;
}

TEST(Cover, IsLinearOverOnePixel) {
  Brush b;
  b.Reset(2, Font{});
  struct Case {
    double distance, want;
  };
  const Case cases[] = {{-0.25, 1}, {0, 0.5}, {0.25, 0}, {0.1, 0.3},
                        {-100, 1},  {100, 0}, {kNaN, 0}, {-0.125, 0.75}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(b.Cover(c.distance), c.want) << c.distance;
}

TEST(Blend, MixesColourAndKeepsAlpha) {
  struct Case {
    const char* name;
    Color pixel, ink;
    double strength;
    Color want;
  };
  const Color black{0, 0, 0, 255}, red{255, 0, 0, 255};
  const Case cases[] = {
      {"half red on black", black, red, 0.5, {128, 0, 0, 255}},
      {"ink alpha unused", black, {255, 0, 0, 0}, 0.5, {128, 0, 0, 255}},
      {"above 1 replaces", {10, 20, 30, 255}, {200, 100, 50, 255}, 1.7, {200, 100, 50, 255}},
      {"exactly 1 replaces", {10, 20, 30, 255}, {200, 100, 50, 255}, 1, {200, 100, 50, 255}},
      {"negative changes nothing", {10, 20, 30, 255}, red, -0.3, {10, 20, 30, 255}},
      {"NaN changes nothing", {10, 20, 30, 255}, red, kNaN, {10, 20, 30, 255}},
      {"tiny rounds to nothing", {10, 20, 30, 255}, red, 0.001, {10, 20, 30, 255}},
      // a = ⌊0.25 × 256 + 0.5⌋ = 64: (100 × 192 + 200 × 64 + 128) >> 8 = 125.
      {"quarter", {100, 100, 100, 255}, {200, 200, 200, 255}, 0.25, {125, 125, 125, 255}},
      // On a translucent pixel the ink is taken at the pixel's alpha: the
      // result is still a valid premultiplied colour with the same alpha.
      {"translucent pixel", {0, 0, 0, 128}, {255, 255, 255, 255}, 1, {128, 128, 128, 128}},
      {"transparent pixel", {0, 0, 0, 0}, {255, 255, 255, 255}, 0.8, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t p[4] = {c.pixel.r, c.pixel.g, c.pixel.b, c.pixel.a};
    Blend(p, c.ink, c.strength);
    const Color got{p[0], p[1], p[2], p[3]};
    EXPECT_TRUE(got == c.want) << c.name << ": " << int(p[0]) << "," << int(p[1]) << ","
                               << int(p[2]) << "," << int(p[3]);
  }
  // Over every alpha the result stays premultiplied (no channel above alpha).
  for (int a = 0; a < 256; ++a) {
    for (double s : {0.3, 0.5, 0.99, 1.0}) {
      uint8_t p[4] = {0, 0, 0, static_cast<uint8_t>(a)};
      Blend(p, {255, 254, 253, 255}, s);
      EXPECT_LE(p[0], a) << a << " " << s;
      EXPECT_EQ(p[3], a);
    }
  }
}

TEST(RoundedBox, SignedDistance) {
  struct Case {
    const char* name;
    double x, y, want;
  };
  // The grip's box: half sizes 15.5 × 13.5, corner radius 9; its corner
  // circles are centred on (±6.5, ±4.5).
  const Case cases[] = {
      {"centre", 0, 0, -13.5},
      {"middle of the right edge", 15.5, 0, 0},
      {"middle of the top edge", 0, -13.5, 0},
      {"inside near the left edge", -14, 1, -1.5},
      {"outside to the right", 20, 2, 4.5},
      {"outside a corner", 6.5 + 12, 4.5 + 16, 20 - 9},
      {"on a corner arc", -6.5 - 9 * std::cos(0.6), 4.5 + 9 * std::sin(0.6), 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RoundedBox(c.x, c.y, 15.5, 13.5, 9), c.want, 1e-12) << c.name;
}

TEST(Smooth, StepsUpAndDown) {
  struct Case {
    double from, to, v, want;
  };
  const Case cases[] = {
      {0, 1, -1, 0},  {0, 1, 0, 0},  {0, 1, 0.5, 0.5}, {0, 1, 0.25, 0.15625}, {0, 1, 2, 1},
      {6, -2, 6, 0},  {6, -2, 9, 0}, {6, -2, 2, 0.5},  {6, -2, -2, 1},        {6, -2, -5, 1},
      {3, 3, 2.9, 0}, {3, 3, 3, 1},  {3, 3, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(Smooth(c.from, c.to, c.v), c.want) << c.from << " " << c.to << " " << c.v;
}

TEST(Pixels, CoverEveryTouchedPixel) {
  struct Case {
    double scale, x, y, w, h;
    image::Rectangle want;
  };
  const Case cases[] = {
      {1, 10, 20, 30, 40, image::Rect(10, 20, 40, 60)},
      {1.5, 1.2, 2.5, 3, 4, image::Rect(1, 3, 7, 10)},  // ⌊1.8⌋ ⌊3.75⌋ ⌈6.3⌉ ⌈9.75⌉
      {2, -1.3, -0.2, 1, 1, image::Rect(-3, -1, 0, 2)},
      {1, 10, 10, -4, -2, image::Rect(6, 8, 10, 10)},  // swapped corners
      {1, 0.2, 0.2, 0.2, 0.2, image::Rect(0, 0, 1, 1)},
      {1, kNaN, 3, 2, 2, image::Rect(0, 3, 0, 5)},
      {1, 1e300, 0, 1, 1, image::Rect(1 << 24, 0, 1 << 24, 1)},
  };
  for (const Case& c : cases) {
    Brush b;
    b.Reset(c.scale, Font{});
    EXPECT_EQ(b.Pixels(c.x, c.y, c.w, c.h), c.want) << c.scale << " " << c.x << " " << c.y;
  }
}

TEST(Shade, CallsOncePerPixelCentreAndClips) {
  struct Case {
    const char* name;
    double scale;
    image::Rectangle frame;
    double x, y, w, h;
  };
  const Case cases[] = {
      {"inside", 2, image::Rect(0, 0, 40, 30), 3, 4, 5.25, 2},
      {"over every edge", 1.5, image::Rect(0, 0, 20, 10), -4, -3, 30, 20},
      {"part image with an origin", 2, image::Rect(30, 40, 50, 60), 10, 15, 20, 20},
      {"outside", 1, image::Rect(0, 0, 10, 10), 20, 20, 5, 5},
  };
  const Color bg{10, 20, 30, 255}, ink{250, 240, 230, 255};
  for (const Case& c : cases) {
    Brush b;
    b.Reset(c.scale, Font{});
    RGBA img = filled(c.frame, bg);
    const image::Rectangle want = b.Pixels(c.x, c.y, c.w, c.h).Intersect(c.frame);
    std::vector<std::pair<double, double>> calls;
    b.Shade(img, c.x, c.y, c.w, c.h, ink, [&](double px, double py) {
      calls.emplace_back(px, py);
      return 0.5;
    });
    ASSERT_EQ(calls.size(), static_cast<size_t>(want.Dx()) * static_cast<size_t>(want.Dy()))
        << c.name;
    size_t k = 0;
    for (int j = want.min.y; j < want.max.y; ++j)
      for (int i = want.min.x; i < want.max.x; ++i, ++k) {
        EXPECT_DOUBLE_EQ(calls[k].first, (i + 0.5) / c.scale) << c.name;
        EXPECT_DOUBLE_EQ(calls[k].second, (j + 0.5) / c.scale) << c.name;
      }
    EXPECT_EQ(changedFrom(img, bg), want) << c.name;
    if (!want.Empty()) {
      const Color got = img.At(want.min.x, want.min.y);
      const auto mix = [](int p, int i) {
        return static_cast<uint8_t>((p * 128 + i * 128 + 128) >> 8);
      };
      EXPECT_TRUE(got == (Color{mix(bg.r, ink.r), mix(bg.g, ink.g), mix(bg.b, ink.b), 255}))
          << c.name;
    }
  }
}

// A straightforward Catmull-Rom resampler, pixel by pixel over both axes,
// with the weights of each axis normalized over the taps inside the source:
// the unrounded channel values of every destination pixel.
std::vector<std::array<double, 4>> referenceResize(const RGBA& src, int w, int h) {
  const auto weights = [](int srcN, int dstN, int d, std::vector<std::pair<int, double>>& out) {
    out.clear();
    const double ratio = static_cast<double>(srcN) / dstN;
    const double stretch = std::max(1.0, ratio);
    const double centre = (d + 0.5) * ratio;
    double sum = 0;
    for (int i = 0; i < srcN; ++i) {
      const double x = std::fabs(i + 0.5 - centre) / stretch;
      const double k = x < 1   ? 1.5 * x * x * x - 2.5 * x * x + 1
                       : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2
                               : 0;
      if (k != 0) out.emplace_back(i, k), sum += k;
    }
    for (auto& [i, k] : out) k /= sum;
  };
  std::vector<std::array<double, 4>> out;
  std::vector<std::pair<int, double>> wx, wy;
  for (int y = 0; y < h; ++y) {
    weights(src.rect.Dy(), h, y, wy);
    for (int x = 0; x < w; ++x) {
      weights(src.rect.Dx(), w, x, wx);
      std::array<double, 4> acc = {0, 0, 0, 0};
      for (auto [sy, ky] : wy)
        for (auto [sx, kx] : wx) {
          const Color p = src.At(sx, sy);
          acc[0] += ky * kx * p.r, acc[1] += ky * kx * p.g, acc[2] += ky * kx * p.b,
              acc[3] += ky * kx * p.a;
        }
      out.push_back(acc);
    }
  }
  return out;
}

// Pixels of got that are not the reference's values rounded to the nearest
// integer, clamped to 0..255 and colour to alpha. Where a value lies within
// 1e-9 of a half, summation order decides, and either neighbour counts.
int mismatches(const RGBA& got, const RGBA& src) {
  const int w = got.rect.Dx(), h = got.rect.Dy();
  const auto ref = referenceResize(src, w, h);
  const auto candidates = [](double v) {
    const auto clampByte = [](double r) { return static_cast<int>(std::clamp(r, 0.0, 255.0)); };
    const double r = std::floor(v + 0.5);
    const bool tie = std::fabs(v - std::floor(v) - 0.5) < 1e-9;
    return std::pair{clampByte(tie ? std::floor(v) : r), clampByte(tie ? std::ceil(v) : r)};
  };
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto& v = ref[static_cast<size_t>(y * w + x)];
      const Color p = got.At(x, y);
      const int ch[4] = {p.r, p.g, p.b, p.a};
      const auto [alo, ahi] = candidates(v[3]);
      bool ok = ch[3] >= alo && ch[3] <= ahi;
      for (int c = 0; c < 3; ++c) {
        const auto [lo, hi] = candidates(v[c]);
        ok = ok && ch[c] >= std::min(lo, ch[3]) && ch[c] <= std::min(hi, ch[3]);
      }
      n += !ok;
    }
  return n;
}

TEST(Resized, KnobAt228PixelsForScale2) {
  // The knob's body is drawn with half size 56 × 352 / 347 logical units; at
  // scale 2 its 320-pixel picture is resized to ⌈2 × half × 2⌉ pixels.
  const double half = 56.0 * 352 / 347;
  const int size = static_cast<int>(std::ceil(2 * half * 2));
  ASSERT_EQ(size, 228);
  const RGBA knob = artfixtures::Knob(320);
  Brush b;
  b.Reset(2, Font{});
  const RGBA& r = b.Resized(knob, size, size);
  ASSERT_EQ(r.rect, image::Rect(0, 0, 228, 228));
  EXPECT_EQ(mismatches(r, knob), 0);
  // Still a valid premultiplied picture with the knob's transparent corners.
  for (size_t i = 0; i < r.pix.size(); i += 4)
    ASSERT_TRUE(r.pix[i] <= r.pix[i + 3] && r.pix[i + 1] <= r.pix[i + 3] &&
                r.pix[i + 2] <= r.pix[i + 3]);
  EXPECT_EQ(r.At(0, 0).a, 0);
  EXPECT_EQ(r.At(114, 114).a, 255);
}

TEST(Resized, KnownCatmullRomValues) {
  // A step from 0 to 240 enlarged twice: destination centres fall 1/4 and 3/4
  // of a source pixel from the source centres, where the cubic weighs
  // K(1/4), K(3/4), K(5/4), K(7/4).
  const double k1 = CatmullRom(0.25), k3 = CatmullRom(0.75), k5 = CatmullRom(1.25),
               k7 = CatmullRom(1.75);
  EXPECT_DOUBLE_EQ(k1 + k3 + k5 + k7, 1);
  EXPECT_LT(k5, 0);  // the lobe that sharpens edges
  RGBA src = RGBA::New(image::Rect(0, 0, 8, 1));
  for (int x = 4; x < 8; ++x) src.Set(x, 0, {240, 240, 240, 240});
  RGBA dst = RGBA::New(image::Rect(0, 0, 16, 1));
  ResampleCatmullRom(dst, src);
  const auto byte = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  // Destination 6 sits 3/4 left of source 3.5 ... its taps are sources 2..5.
  EXPECT_LT(byte(240 * k5), 0);
  EXPECT_EQ(dst.At(6, 0).a, 0);                      // the overshoot below 0 is clamped
  EXPECT_EQ(dst.At(7, 0).a, byte(240 * (k3 + k7)));  // just left of the step
  EXPECT_EQ(dst.At(8, 0).a, byte(240 * (k1 + k5)));  // just right of it
  EXPECT_EQ(dst.At(9, 0).a, std::min(255, byte(240 * (k1 + k3 + k7))));  // overshoot above 240
  EXPECT_GT(dst.At(9, 0).a, 240);
  EXPECT_EQ(dst.At(0, 0).a, 0);
  EXPECT_EQ(dst.At(15, 0).a, 240);

  // Same size: the picture is copied unchanged.
  const RGBA knob = artfixtures::Knob(40);
  RGBA same = RGBA::New(knob.rect);
  ResampleCatmullRom(same, knob);
  EXPECT_TRUE(same.pix == knob.pix);
  // Enlarging and shrinking agree with the plain reference.
  for (auto [w, h] : {std::pair{97, 61}, std::pair{13, 29}, std::pair{1, 1}, std::pair{40, 7}}) {
    RGBA d = RGBA::New(image::Rect(0, 0, w, h));
    ResampleCatmullRom(d, knob);
    EXPECT_EQ(mismatches(d, knob), 0) << w << "x" << h;
  }
}

TEST(Resized, OneSizePerSourceUntilReset) {
  const RGBA knob = artfixtures::Knob(64);
  const RGBA other = artfixtures::Knob(32);
  Brush b;
  b.Reset(1, Font{});
  const RGBA& first = b.Resized(knob, 20, 20);
  const RGBA& again = b.Resized(knob, 50, 10);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(again.rect, image::Rect(0, 0, 20, 20));
  EXPECT_EQ(b.Resized(other, 50, 10).rect, image::Rect(0, 0, 50, 10));
  EXPECT_EQ(b.ResizedCount(), 2u);
  b.Reset(1, Font{});
  EXPECT_EQ(b.ResizedCount(), 0u);
  EXPECT_EQ(b.Resized(knob, 50, 10).rect, image::Rect(0, 0, 50, 10));
}

// Brushes given one store resample each source at each size once between
// them, with the pixels a brush of its own makes; each keeps its one size
// per source until its Reset, also after the store let the picture go.
TEST(Resized, BrushesSharingSpritesResampleOnce) {
  const RGBA knob = artfixtures::Knob(64);
  const RGBA other = artfixtures::Knob(32);
  auto store = std::make_shared<Sprites>();
  Brush a, b, own;
  a.ShareSprites(store);
  b.ShareSprites(store);
  for (Brush* x : {&a, &b, &own}) x->Reset(2, Font{});
  const RGBA& fromA = a.Resized(knob, 40, 30);
  const RGBA& fromB = b.Resized(knob, 40, 30);
  EXPECT_EQ(&fromA, &fromB);
  EXPECT_EQ(store->Count(), 1u);
  const RGBA& mine = own.Resized(knob, 40, 30);
  EXPECT_NE(&mine, &fromA);
  EXPECT_EQ(mine.rect, fromA.rect);
  EXPECT_EQ(mine.pix, fromA.pix);

  // Another size or another source is another picture; sizes below 1 count as 1.
  b.Reset(3, Font{});
  const RGBA& larger = b.Resized(knob, 60, 45);
  EXPECT_NE(&larger, &fromA);
  EXPECT_EQ(larger.rect, image::Rect(0, 0, 60, 45));
  EXPECT_EQ(a.Resized(other, 60, 45).rect, image::Rect(0, 0, 60, 45));
  EXPECT_EQ(store->Count(), 3u);
  Sprites tiny;
  EXPECT_EQ(tiny.Get(knob, 0, -3)->rect, image::Rect(0, 0, 1, 1));
  EXPECT_EQ(tiny.Get(knob, 0, -3), tiny.Get(knob, 1, 1));
  EXPECT_EQ(tiny.Count(), 1u);

  // The store keeps the most recent; a brush keeps what it holds.
  for (int i = 1; i <= static_cast<int>(Sprites::kKept); ++i) (void)store->Get(other, i, 1);
  EXPECT_EQ(store->Count(), Sprites::kKept);
  EXPECT_EQ(&a.Resized(knob, 40, 30), &fromA);
  EXPECT_EQ(fromA.pix, mine.pix);
  EXPECT_NE(store->Get(knob, 40, 30).get(), &fromA);
}

TEST(Sprite, PlacesTheResizedPictureOver) {
  const Color bg{40, 50, 60, 255};
  struct Case {
    const char* name;
    double scale, x, y, w, h;
    image::Rectangle want;
  };
  const Case cases[] = {
      {"scale 2", 2, 10.25, 20.5, 4, 4, image::Rect(21, 41, 29, 49)},  // (20.5, 41) rounded
      {"halves away from zero", 1, 2.5, 3.5, 2.5, 1.5, image::Rect(3, 4, 6, 6)},
      {"smaller than a pixel", 1, 5, 5, 0.2, 0.2, image::Rect(5, 5, 6, 6)},
      {"negative size", 1, 5, 5, -3, -3, image::Rect(5, 5, 6, 6)},
  };
  RGBA white = filled(image::Rect(0, 0, 16, 16), {255, 255, 255, 255});
  for (const Case& c : cases) {
    Brush b;
    b.Reset(c.scale, Font{});
    RGBA img = filled(image::Rect(0, 0, 64, 64), bg);
    b.Sprite(img, white, c.x, c.y, c.w, c.h);
    EXPECT_EQ(changedFrom(img, bg), c.want) << c.name;
    EXPECT_TRUE(img.At(c.want.min.x, c.want.min.y) == (Color{255, 255, 255, 255})) << c.name;
    const RGBA& r = b.Resized(white, 1, 1);
    EXPECT_EQ(r.rect.Dx(), c.want.Dx()) << c.name;
  }

  // Translucent pixels composite over the background.
  Brush b;
  b.Reset(1, Font{});
  RGBA glass = filled(image::Rect(0, 0, 4, 4), {100, 0, 50, 128});
  RGBA img = filled(image::Rect(0, 0, 8, 8), bg);
  b.Sprite(img, glass, 2, 2, 4, 4);
  const Color got = img.At(3, 3);
  const auto over = [](int s, int d) { return s + d * (255 - 128) / 255.0; };
  EXPECT_NEAR(got.r, over(100, bg.r), 1);
  EXPECT_NEAR(got.g, over(0, bg.g), 1);
  EXPECT_NEAR(got.b, over(50, bg.b), 1);
  EXPECT_EQ(got.a, 255);
}

TEST(Sprite, NothingDrawnOutsideTheFrame) {
  const RGBA knob = artfixtures::Knob(50);
  const Color bg{1, 2, 3, 255};
  struct Case {
    const char* name;
    image::Rectangle frame;
    double x, y;
  };
  const Case cases[] = {
      {"off the top left", image::Rect(0, 0, 40, 30), -20, -25},
      {"off the bottom right", image::Rect(0, 0, 40, 30), 25, 15},
      {"wider than the frame", image::Rect(0, 0, 20, 20), -15, -15},
      {"far outside", image::Rect(0, 0, 20, 20), 500, -400},
      {"part with an origin", image::Rect(100, 200, 130, 220), 60, 125},
  };
  for (const Case& c : cases) {
    Brush b;
    b.Reset(1.5, Font{});
    // The frame sits inside a larger canvas; the brush only sees the frame's
    // own image, and its neighbours must stay untouched.
    RGBA img = filled(c.frame, bg);
    b.Sprite(img, knob, c.x, c.y, 50 / 1.5, 50 / 1.5);
    const image::Rectangle drawn = image::Rect(
        static_cast<int>(std::round(c.x * 1.5)), static_cast<int>(std::round(c.y * 1.5)),
        static_cast<int>(std::round(c.x * 1.5)) + 50, static_cast<int>(std::round(c.y * 1.5)) + 50);
    const image::Rectangle changed = changedFrom(img, bg);
    EXPECT_EQ(changed.Intersect(drawn), changed) << c.name;
    if (!drawn.Intersect(c.frame).Empty()) {
      // Every pixel inside both equals the knob composited over the background.
      const RGBA& r = b.Resized(knob, 0, 0);
      for (int y = c.frame.min.y; y < c.frame.max.y; ++y)
        for (int x = c.frame.min.x; x < c.frame.max.x; ++x) {
          const Color s = r.At(x - drawn.min.x, y - drawn.min.y);
          const Color d = img.At(x, y);
          ASSERT_NEAR(d.r, s.r + bg.r * (255 - s.a) / 255.0, 1) << c.name << " " << x << "," << y;
          ASSERT_EQ(d.a, 255);
        }
    }
  }
}

// Rows and columns that hold ink.
struct Inked {
  int top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
};
Inked inked(const RGBA& img, Color bg) {
  Inked k;
  for (int y = img.rect.min.y; y < img.rect.max.y; ++y)
    for (int x = img.rect.min.x; x < img.rect.max.x; ++x)
      if (!(img.At(x, y) == bg)) {
        k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
        k.left = std::min(k.left, x), k.right = std::max(k.right, x);
      }
  return k;
}

TEST(Text, CapitalsCentredOnTheLine) {
  const Color bg{0, 0, 0, 255}, cream{253, 227, 174, 255};
  // "AB" at size 10 with capitals 0.705: baseline at 100 + 3.525 → row 104,
  // so the letters' last inked row is 103.
  {
    Brush b;
    b.Reset(1, liberation(0.705));
    RGBA img = filled(image::Rect(0, 0, 200, 200), bg);
    b.Text(img, 100, 100, 10, cream, "AB");
    const Inked k = inked(img, bg);
    EXPECT_EQ(k.bottom, 103);
    EXPECT_GE(k.top, 96);  // capitals of Liberation Sans are about 7 pixels tall at size 10
    EXPECT_NEAR((k.left + k.right + 1) / 2.0, 100, 1.0);
  }
  // The same at scale 2 and size 12: a 24-pixel face, capitals about 16.9
  // pixels tall centred on y = 50 (pixel row 100).
  for (double capitals : {0.705, 0.72}) {
    Brush b;
    b.Reset(2, liberation(capitals));
    RGBA img = filled(image::Rect(0, 0, 300, 200), bg);
    b.Text(img, 70, 50, 12, cream, "HIT");
    const Inked k = inked(img, bg);
    const int baseline = static_cast<int>(std::round((50 + capitals * 12 * 0.5) * 2));
    EXPECT_EQ(k.bottom, baseline - 1) << capitals;
    EXPECT_NEAR((k.top + k.bottom + 1) / 2.0, 100, 2.0) << capitals;
    EXPECT_NEAR((k.left + k.right + 1) / 2.0, 140, 1.5) << capitals;
  }
}

TEST(Text, PenKeepsItsFractionOfAPixel) {
  // Moving the text by a quarter pixel changes its coverage instead of
  // jumping to the next whole pixel; moving it by a whole pixel shifts it.
  const Color bg{0, 0, 0, 255}, ink{255, 255, 255, 255};
  Brush b;
  b.Reset(1, liberation());
  const auto draw = [&](double x) {
    RGBA img = filled(image::Rect(0, 0, 120, 40), bg);
    b.Text(img, x, 20, 14, ink, "RATE");
    return img;
  };
  const RGBA at = draw(50), quarter = draw(50.25), whole = draw(51);
  EXPECT_FALSE(at.pix == quarter.pix);
  int shifted = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 119; ++x) shifted += !(at.At(x, y) == whole.At(x + 1, y));
  EXPECT_EQ(shifted, 0);
  const Inked a = inked(at, bg), q = inked(quarter, bg);
  EXPECT_LE(q.left - a.left, 1);
  EXPECT_GE(q.right, a.right);
}

TEST(Text, FacesCachedPerSizeUntilReset) {
  const Color bg{0, 0, 0, 255};
  Brush b;
  b.Reset(1.25, liberation());
  RGBA img = filled(image::Rect(0, 0, 100, 50), bg);
  b.Text(img, 50, 20, 12, {255, 255, 255, 255}, "DEPTH");
  const RGBA once = img;
  b.Text(img, 50, 20, 12, {255, 255, 255, 255}, "DEPTH");
  b.Text(img, 50, 40, 9, {255, 255, 255, 255}, "50 %");
  EXPECT_EQ(b.FaceCount(), 2u);
  b.Reset(2.5, liberation());
  EXPECT_EQ(b.FaceCount(), 0u);
  // Text that reaches past the frame is clipped, and empty text draws nothing.
  RGBA small = filled(image::Rect(0, 0, 20, 10), bg);
  b.Text(small, 4, 2, 14, {255, 255, 255, 255}, "WWWWWWWW");
  b.Text(small, 4, 2, 14, {255, 255, 255, 255}, "");
  EXPECT_FALSE(changedFrom(small, bg).Empty());
  EXPECT_FALSE(changedFrom(once, bg).Empty());
}

// A face belongs to the font and its pixel size, not to the brush or the
// scale: brushes sharing a store, and one brush across a Reset, draw from the
// faces already made, and draw the same pixels as from a face made anew.
TEST(Text, FacesOutliveResetAndAreShared) {
  const Color bg{0, 0, 0, 255}, ink{255, 255, 255, 255};
  const Font font = liberation();
  auto store = std::make_shared<Faces>();
  const auto draw = [&](Brush& b, double size) {
    RGBA img = filled(image::Rect(0, 0, 120, 60), bg);
    b.Text(img, 41.3, 20, size, ink, "4.25 kHz");
    return img;
  };
  Brush a;
  a.ShareFaces(store);
  a.Reset(2, font);
  const RGBA first = draw(a, 10);
  EXPECT_EQ(store->Count(), 1u);
  a.Reset(1, font);
  draw(a, 20);  // 20 units at scale 1 are the same 20 pixels
  a.Reset(3, font);
  draw(a, 10);
  EXPECT_EQ(store->Count(), 2u);
  a.Reset(2, font);
  EXPECT_TRUE(draw(a, 10).pix == first.pix);
  EXPECT_EQ(store->Count(), 2u);

  Brush b;
  b.ShareFaces(store);
  b.Reset(2, font);
  EXPECT_TRUE(draw(b, 10).pix == first.pix);
  EXPECT_EQ(store->Count(), 2u);

  Brush alone;  // a store of its own: the face is made again, the pixels equal
  alone.Reset(2, font);
  EXPECT_TRUE(draw(alone, 10).pix == first.pix);
  EXPECT_EQ(store->Count(), 2u);
  EXPECT_FALSE(changedFrom(first, bg).Empty());
}

TEST(Part, RepaintsOnlyWhenShownChanges) {
  Brush b;
  b.Reset(2, Font{});
  const RGBA plate = filled(image::Rect(0, 0, 80, 60), {20, 20, 20, 255});
  RGBA img = plate;
  int paints = 0;
  auto paint = [&](RGBA& part) {
    ++paints;
    for (int y = part.rect.min.y; y < part.rect.max.y; ++y)
      for (int x = part.rect.min.x; x < part.rect.max.x; ++x)
        part.Set(x, y, {static_cast<uint8_t>(paints * 40), 0, 0, 255});
  };
  panelkit::State s{4, 0.25, "25 %", false, false, false};
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(changedFrom(img, plate.At(0, 0)), image::Rect(10, 12, 30, 28));

  // Equal shown: no paint, pixels restored even after the frame was overwritten.
  img = plate;
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(img.At(10, 12) == (Color{40, 0, 0, 255}));

  s.value = 0.5;
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 2) << "value changed";
  s.focused = true;
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 3) << "focus changed";
  s.text = "50 %";
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 4) << "text changed";
  b.Part(img, plate, 4, 7, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 5) << "another type";
  b.Part(img, plate, 4, 7, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 5) << "same int";
  s.value = kNaN;
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  b.Part(img, plate, 4, s, 5, 6, 10, 8, paint);
  EXPECT_EQ(paints, 7) << "NaN never equals";

  // The rectangle is fixed when the part is made; another id is another part.
  img = plate;
  b.Part(img, plate, 4, s, 0, 0, 40, 30, paint);
  EXPECT_EQ(changedFrom(img, plate.At(0, 0)), image::Rect(10, 12, 30, 28));
  b.Part(img, plate, 9, 1, 30, 20, 100, 100, paint);  // clipped to the plate
  EXPECT_EQ(b.PartCount(), 2u);
  EXPECT_EQ(changedFrom(img, plate.At(0, 0)).max, (image::Point{80, 60}));

  // Each repaint starts from the plate: paint that draws nothing leaves the plate.
  b.Part(img, plate, 4, 1.5, 0, 0, 0, 0, [](RGBA&) {});
  EXPECT_TRUE(img.At(10, 12) == plate.At(10, 12));
  b.Reset(2, Font{});
  EXPECT_EQ(b.PartCount(), 0u);
}

TEST(State, ComparesFieldByFieldWithNaNNeverEqual) {
  const panelkit::State base{2, 0.5, "1 kHz", false, false, false};
  struct Case {
    const char* name;
    panelkit::State other;
    bool equal;
  };
  const Case cases[] = {
      {"same", base, true},
      {"id", {3, 0.5, "1 kHz", false, false, false}, false},
      {"value", {2, 0.5000001, "1 kHz", false, false, false}, false},
      {"text", {2, 0.5, "1.0 kHz", false, false, false}, false},
      {"focused", {2, 0.5, "1 kHz", true, false, false}, false},
      {"disabled", {2, 0.5, "1 kHz", false, true, false}, false},
      {"typing", {2, 0.5, "1 kHz", false, false, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;
  const panelkit::State nan{2, kNaN, "", false, false, false};
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE((panelkit::State{1, 0.0, "0", false, false, false}) ==
              (panelkit::State{1, -0.0, "0", false, false, false}));
}

}  // namespace
}  // namespace velkin::panelskin
