/*
 * Tests the RGBA drawing stack from the bottom up: fixed-point byte arithmetic, the per-pixel
 * blenders, then the pixel format, the row buffer beneath it and the clipping renderer above it.
 * The larger tests draw into a zero-filled Canvas through its pixel format or its renderer, then
 * read pixels back from the same bytes. Expected values are either literal or come from
 * color::Multiply and BlendOne, so those two have to hold before failures further down mean much.
 */
#include "gfx/pixfmt/pixfmt_rgba.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/buffer/rendering_buffer.h"
#include "gfx/pixfmt/blender.h"
#include "gfx/pixfmt/color.h"
#include "gfx/renderer/renderer_base.h"

namespace gfx {
namespace {

using color::RGBA8;
using Px = std::array<int, 4>;

// A small RGBA image with its buffer, pixel format and base renderer.
template <class PixFmt = pixfmt::PixFmtRGBA32Plain>
struct Canvas {
  // A zero stride means packed rows of 4 * w bytes, and a zero byte count means |stride| * h.
  // Passing bytes explicitly allows an array shorter than the rows need: stride 20, height 3 and
  // 50 bytes leave 10 bytes for the last row.
  Canvas(int w, int h, int stride = 0, size_t bytes = 0)
      : data(bytes ? bytes : size_t(std::abs(stride ? stride : 4 * w)) * size_t(h), 0) {
    // Attached from the bottom up, because each layer is handed the one set up just before it.
    rbuf.Attach(data, w, h, stride ? stride : 4 * w);
    pf.Attach(&rbuf);
    ren.Attach(&pf);
  }
  // Going through Row keeps this correct for padded and bottom-up layouts. There is no bounds
  // check: x and y must lie inside the image and the row must not be cut before x.
  Px At(int x, int y) const {
    const auto row = rbuf.Row(y);
    const uint8_t* p = row.data() + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, Px v) {
    uint8_t* p = rbuf.Row(y).data() + 4 * x;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v[size_t(i)]);
  }
  std::vector<uint8_t> data;
  buffer::RenderingBuffer rbuf;
  PixFmt pf;
  renderer::RendererBase<PixFmt> ren;
};

// Blends one pixel on a local copy, so the tests of whole runs can use it as their reference.
Px BlendOne(Px dst, RGBA8 c, unsigned cover) {
  uint8_t p[4] = {uint8_t(dst[0]), uint8_t(dst[1]), uint8_t(dst[2]), uint8_t(dst[3])};
  blender::BlenderRGBA8Plain::BlendPix(p, c, cover);
  return {p[0], p[1], p[2], p[3]};
}

TEST(FixedPoint, MultiplyIsRoundedProductOver255) {
  for (unsigned a = 0; a < 256; ++a) {
    EXPECT_EQ(color::Multiply(a, 255), a);
    EXPECT_EQ(color::Multiply(255, a), a);
    EXPECT_EQ(color::Multiply(a, 0), 0u);
    for (unsigned b = 0; b < 256; ++b) {
      // Within one half of the exact quotient, ties aside.
      const double exact = double(a) * b / 255.0;
      // 2 * a * b is even while 255 * (2k + 1) is odd, so no quotient falls exactly on a half. The
      // bound therefore admits a single integer, and the 1e-9 just absorbs floating-point error.
      ASSERT_LE(std::abs(double(color::Multiply(a, b)) - exact), 0.5 + 1e-9) << a << "*" << b;
    }
  }
  EXPECT_EQ(color::Multiply(255, 128), 128u);
  EXPECT_EQ(color::Multiply(128, 128), 64u);
}

TEST(FixedPoint, LerpEndsAndMidpoints) {
  for (unsigned p = 0; p < 256; ++p) {
    for (unsigned q = 0; q < 256; ++q) {
      // Exact ends matter: a full-alpha blend must give the new colour and a zero-alpha one must
      // leave the old, with no drift of one.
      ASSERT_EQ(color::Lerp(p, q, 255), q) << p << "," << q;
      ASSERT_EQ(color::Lerp(p, q, 0), p) << p << "," << q;
      const unsigned m = color::Lerp(p, q, 128);
      ASSERT_GE(m, std::min(p, q));
      ASSERT_LE(m, std::max(p, q));
    }
  }
  // The "- 1 when q < p" bias: going down rounds towards p's side less.
  EXPECT_EQ(color::Lerp(255, 0, 128), 127u);
  // Both directions move 128 steps, so going up lands on 128 and going down on 255 - 128 = 127.
  EXPECT_EQ(color::Lerp(0, 255, 128), 128u);
}

TEST(FixedPoint, PrelerpNeverLeavesTheByteRange) {
  for (unsigned p = 0; p < 256; ++p) {
    // Passing a as both colour and alpha is the extreme premultiplied case, where the sum comes
    // closest to overflowing a byte.
    for (unsigned a = 0; a < 256; ++a) ASSERT_LE(color::Prelerp(p, a, a), 255u) << p << "," << a;
  }
  EXPECT_EQ(color::Prelerp(10, 255, 255), 255u);
  EXPECT_EQ(color::Prelerp(0, 128, 128), 128u);
}

TEST(PlainBlender, Examples) {
  struct Case {
    const char* name;
    Px dst;
    RGBA8 c;
    unsigned cover;
    Px want;
  };
  // Coverage scales the colour's alpha before the blend. In "alpha rounds to zero", 1 * 1 / 255
  // rounds to 0 and the pixel stays. In "mix over opaque", blue moves from 255 towards 50 by 205 *
  // 128 / 255 = 102.9 and ends at 152.
  const Case cases[] = {
      {"red half over white", {255, 255, 255, 255}, {255, 0, 0, 255}, 128, {255, 127, 127, 255}},
      {"black half-alpha over transparent", {0, 0, 0, 0}, {0, 0, 0, 128}, 255, {0, 0, 0, 128}},
      {"white over alpha 10", {40, 80, 120, 10}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},
      {"opaque over anything", {1, 2, 3, 4}, {9, 8, 7, 255}, 255, {9, 8, 7, 255}},
      {"coverage zero", {1, 2, 3, 4}, {9, 8, 7, 255}, 0, {1, 2, 3, 4}},
      {"alpha rounds to zero", {1, 2, 3, 4}, {9, 8, 7, 1}, 1, {1, 2, 3, 4}},
      // Red at half alpha over transparent: the plain colour stays pure red.
      {"red half over transparent", {0, 0, 0, 0}, {255, 0, 0, 128}, 255, {255, 0, 0, 128}},
      // (200,100,50) at alpha 128 over opaque (0,0,255): lerp per channel.
      {"mix over opaque", {0, 0, 255, 255}, {200, 100, 50, 128}, 255, {100, 50, 152, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendOne(c.dst, c.c, c.cover), c.want) << c.name;
}

TEST(PlainBlender, DemultiplyRules) {
  uint8_t opaque[4] = {10, 20, 30, 255};
  blender::Demultiply(opaque);
  EXPECT_EQ(Px({opaque[0], opaque[1], opaque[2], opaque[3]}), Px({10, 20, 30, 255}));
  // With alpha 0 there is nothing to divide by, so the colour is expected to become zero rather
  // than keep its old bytes.
  uint8_t clear[4] = {10, 20, 30, 0};
  blender::Demultiply(clear);
  EXPECT_EQ(Px({clear[0], clear[1], clear[2], clear[3]}), Px({0, 0, 0, 0}));
  uint8_t half[4] = {64, 100, 200, 128};  // 200 * 255 / 128 = 398 -> 255
  blender::Demultiply(half);
  // The division truncates: 64 * 255 / 128 = 127.5 gives 127, and 100 gives 199.2, stored as 199.
  EXPECT_EQ(Px({half[0], half[1], half[2], half[3]}), Px({127, 199, 255, 128}));
}

// In the last case the white keeps a weight of 128 * 127 / 255 = 63.75 and the joint alpha is 128
// + 63.75 = 191.75, stored as 192. Grey is 255 * 63.75 / 191.75 = 84.8, stored as 85.
TEST(PlainFixedBlender, ExactFractionsRoundedOnce) {
  auto blend = [](Px dst, RGBA8 c, unsigned cover) {
    uint8_t p[4] = {uint8_t(dst[0]), uint8_t(dst[1]), uint8_t(dst[2]), uint8_t(dst[3])};
    blender::BlenderRGBA8PlainFixed::BlendPix(p, c, cover);
    return Px{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(blend({255, 255, 255, 255}, {255, 0, 0, 255}, 128), Px({255, 127, 127, 255}));
  EXPECT_EQ(blend({1, 2, 3, 4}, {9, 8, 7, 255}, 255), Px({9, 8, 7, 255}));
  EXPECT_EQ(blend({0, 0, 0, 0}, {255, 0, 0, 128}, 255), Px({255, 0, 0, 128}));
  EXPECT_EQ(blend({1, 2, 3, 4}, {9, 8, 7, 200}, 0), Px({1, 2, 3, 4}));
  // Where the plain blender rounds alpha first, this one does not: 50% of
  // alpha 3 over transparent keeps alpha 2 (1.5 rounded) rather than 2 via 2.
  EXPECT_EQ(blend({0, 0, 0, 0}, {90, 90, 90, 3}, 128)[3], 2);
  // Half-transparent black over half-transparent white: alpha 0.75, grey 1/3.
  EXPECT_EQ(blend({255, 255, 255, 128}, {0, 0, 0, 128}, 255), Px({85, 85, 85, 192}));
}

TEST(PixFmt, BlendSolidHspanClipsAtTheLeftAndSkipsCoverage) {
  Canvas c(10, 2);
  const uint8_t covers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A span starting at x = -3 with 10 values covers columns 0..6 with 4..10,
  // i.e. the values 3..9 by zero-based index.
  c.pf.BlendSolidHspan(-3, 0, 10, RGBA8{255, 255, 255, 255}, covers);
  for (int x = 0; x < 10; ++x) {
    // Over transparent black the resulting alpha equals the coverage, so it shows which value each
    // column used: column 0 gets covers[3] = 4 and column 6 gets covers[9] = 10. The x <= 6 test
    // also keeps the index inside the array.
    const int want = x <= 6 ? color::Multiply(255, covers[x + 3]) : 0;
    EXPECT_EQ(c.At(x, 0)[3], want) << x;
  }
}

TEST(PixFmt, BlendSolidHspanUsesNoMoreCoverageThanGiven) {
  Canvas c(10, 1);
  const std::array<uint8_t, 3> covers = {255, 255, 255};
  // The run asks for 8 columns but the span holds 3 values, so just columns 2 to 4 are painted.
  c.pf.BlendSolidHspan(2, 0, 8, RGBA8{9, 9, 9, 255}, std::span<const uint8_t>(covers));
  for (int x = 0; x < 10; ++x) EXPECT_EQ(c.At(x, 0)[0], (x >= 2 && x < 5) ? 9 : 0) << x;
}

TEST(PixFmt, BlendSolidHspanWithoutCoverageCopiesOrBlends) {
  Canvas c(4, 2);
  c.pf.Clear(RGBA8{255, 255, 255, 255});
  // An empty coverage span stands for full coverage over the whole length, unlike a short one,
  // which cuts the run.
  c.pf.BlendSolidHspan(0, 0, 4, RGBA8{1, 2, 3, 255}, {});
  c.pf.BlendSolidHspan(0, 1, 4, RGBA8{255, 0, 0, 128}, {});
  EXPECT_EQ(c.At(3, 0), Px({1, 2, 3, 255}));
  EXPECT_EQ(c.At(3, 1), BlendOne({255, 255, 255, 255}, RGBA8{255, 0, 0, 128}, 255));
}

TEST(PixFmt, TransparentColourAndEmptyRunsChangeNothing) {
  Canvas c(4, 2);
  c.pf.Clear(RGBA8{5, 6, 7, 8});
  // The non-zero fill makes a stray write visible, and comparing the whole array catches one in
  // any row.
  const std::vector<uint8_t> before = c.data;
  const uint8_t covers[] = {255, 255, 255, 255};
  c.pf.BlendSolidHspan(0, 0, 4, RGBA8{1, 1, 1, 0}, covers);
  c.pf.BlendHline(0, 1, 4, RGBA8{1, 1, 1, 0}, 255);
  c.pf.BlendPixel(1, 1, RGBA8{1, 1, 1, 0}, 255);
  // The third argument is a length here, so 0 draws nothing, even though the colour is opaque.
  c.pf.BlendHline(0, 1, 0, RGBA8{1, 1, 1, 255}, 255);
  c.pf.BlendHline(0, 2, 4, RGBA8{1, 1, 1, 255}, 255);   // row outside
  c.pf.BlendHline(0, -1, 4, RGBA8{1, 1, 1, 255}, 255);  // row outside
  c.pf.BlendPixel(4, 0, RGBA8{1, 1, 1, 255}, 255);      // column outside
  EXPECT_EQ(c.data, before);
}

TEST(PixFmt, HlineBlendsEveryPixelWithOneCoverage) {
  Canvas c(6, 1);
  c.pf.Clear(RGBA8{255, 255, 255, 255});
  // Five pixels from -2 reach column 2, so three of them are visible.
  c.pf.BlendHline(-2, 0, 5, RGBA8{255, 0, 0, 255}, 128);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(c.At(x, 0), (x < 3 ? Px{255, 127, 127, 255} : Px{255, 255, 255, 255})) << x;
  }
  // The length runs past the right edge and is cut at column 5. Copying stores alpha 4 as given,
  // without blending.
  c.pf.CopyHline(4, 0, 10, RGBA8{1, 2, 3, 4});
  EXPECT_EQ(c.At(5, 0), Px({1, 2, 3, 4}));
  EXPECT_EQ(c.At(3, 0), Px({255, 255, 255, 255}));
}

TEST(PixFmt, ClearFillsEveryPixelForAllLayouts) {
  struct Case {
    const char* name;
    int w, h, stride;
    size_t bytes;
  };
  const Case cases[] = {
      {"packed", 5, 3, 20, 60},
      {"padded rows", 5, 3, 24, 72},
      {"bottom-up", 5, 3, -20, 60},
      {"short buffer", 5, 3, 20, 50},  // last row is cut: 2 whole pixels
  };
  for (const Case& cs : cases) {
    Canvas c(cs.w, cs.h, cs.stride, cs.bytes);
    c.pf.Clear(RGBA8{11, 22, 33, 44});
    int painted = 0;
    // Scanning the raw array instead of calling At also covers padding and a cut row. Strides are
    // multiples of 4, so pixels stay aligned to the step.
    for (size_t i = 0; i + 4 <= c.data.size(); i += 4) {
      if (c.data[i] == 11 && c.data[i + 1] == 22 && c.data[i + 2] == 33 && c.data[i + 3] == 44) {
        ++painted;
      }
    }
    // 50 bytes hold two full rows of 5 pixels plus 10 bytes, which is 5 + 5 + 2 = 12 whole pixels.
    const int want = std::string(cs.name) == "short buffer" ? 12 : cs.w * cs.h;
    EXPECT_EQ(painted, want) << cs.name;
    if (cs.stride == 24) {
      // The padding after each row stays untouched.
      for (int y = 0; y < cs.h; ++y) EXPECT_EQ(c.data[size_t(y) * 24 + 20], 0) << cs.name;
    }
  }
}

TEST(RenderingBuffer, NegativeStrideAddressesRowsBottomUp) {
  std::vector<uint8_t> data(3 * 8);
  buffer::RenderingBuffer rb(data, 2, 3, -8);
  // With a negative stride row 0 is the last one in memory, at (3 - 1) * 8 = 16.
  EXPECT_EQ(rb.Row(0).data(), data.data() + 16);
  EXPECT_EQ(rb.Row(2).data(), data.data());
  EXPECT_EQ(rb.Row(0).size(), 8u);
  EXPECT_TRUE(rb.Row(3).empty());
  EXPECT_TRUE(rb.Row(-1).empty());
}

TEST(RenderingBuffer, RowViewsAreCutAtTheEndOfTheArray) {
  std::vector<uint8_t> data(20);
  buffer::RenderingBuffer rb(data, 2, 4, 8);
  // Row 2 starts at byte 16 of 20, which leaves 4 of its 8 bytes.
  EXPECT_EQ(rb.Row(2).size(), 4u);
  EXPECT_TRUE(rb.Row(3).empty());  // starts beyond the array
}

TEST(RendererBase, ClipBoxNeedsTwoColumnsAndTwoRows) {
  Canvas c(100, 100);
  struct Case {
    int x1, y1, x2, y2;
    bool ok;
    renderer::RectI box;
  };
  const Case cases[] = {
      {0, 0, 0, 99, false, {1, 1, 0, 0}},         {0, 0, 1, 99, true, {0, 0, 1, 99}},
      {50, 60, 10, 20, true, {10, 20, 50, 60}},    // ordered
      {-10, -10, 500, 500, true, {0, 0, 99, 99}},  // clamped
      {200, 0, 300, 50, false, {1, 1, 0, 0}},      // clamps to one column
  };
  // The cases share one renderer: a box set after a failed or smaller one still comes out in full,
  // so clamping is against the image, not the previous box. A failed call leaves the inverted box
  // {1, 1, 0, 0}, which contains no pixel.
  for (const Case& cs : cases) {
    EXPECT_EQ(c.ren.ClipBox(cs.x1, cs.y1, cs.x2, cs.y2), cs.ok) << cs.x1 << "," << cs.x2;
    EXPECT_EQ(c.ren.GetClipBox(), cs.box) << cs.x1 << "," << cs.x2;
  }
}

TEST(RendererBase, EmptyClipBoxRejectsEverythingButClear) {
  Canvas c(4, 4);
  ASSERT_FALSE(c.ren.ClipBox(0, 0, 0, 3));
  const uint8_t covers[] = {255, 255, 255, 255};
  c.ren.BlendSolidHspan(0, 1, 4, RGBA8{1, 2, 3, 255}, covers);
  c.ren.BlendHline(0, 1, 3, RGBA8{1, 2, 3, 255}, 255);
  c.ren.BlendPixel(1, 1, RGBA8{1, 2, 3, 255}, 255);
  c.ren.CopyPixel(1, 1, RGBA8{1, 2, 3, 255});
  EXPECT_EQ(c.data, std::vector<uint8_t>(64, 0));
  // Clear ignores the clip box, so all 64 bytes change.
  c.ren.Clear(RGBA8{7, 7, 7, 7});
  EXPECT_EQ(c.data, std::vector<uint8_t>(64, 7));
}

TEST(RendererBase, SpansAndLinesAreCutToTheClipBox) {
  Canvas c(10, 3);
  ASSERT_TRUE(c.ren.ClipBox(2, 0, 6, 1));
  const uint8_t covers[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  c.ren.BlendSolidHspan(0, 0, 10, RGBA8{255, 255, 255, 255}, covers);
  // Unlike the pixel format's version, the third argument is an inclusive end column. Ends 8 and 4
  // are swapped, then cut to columns 4 to 6.
  c.ren.BlendHline(8, 1, 4, RGBA8{255, 255, 255, 255}, 255);  // reversed ends
  c.ren.BlendHline(0, 2, 9, RGBA8{255, 255, 255, 255}, 255);  // row outside the box
  for (int x = 0; x < 10; ++x) {
    // Cutting on the left must advance the coverage too: column 2 gets covers[2] = 30, not
    // covers[0].
    const int want0 = (x >= 2 && x <= 6) ? color::Multiply(255, covers[x]) : 0;
    EXPECT_EQ(c.At(x, 0)[3], want0) << x;
    EXPECT_EQ(c.At(x, 1)[3], (x >= 4 && x <= 6) ? 255 : 0) << x;
    EXPECT_EQ(c.At(x, 2)[3], 0) << x;
  }
}

TEST(RendererBase, PixelsOutsideTheClipBoxAreIgnored) {
  Canvas c(4, 4);
  // Both corners of the box are inclusive, so pixels (1, 2) and (2, 1) are inside.
  ASSERT_TRUE(c.ren.ClipBox(1, 1, 2, 2));
  c.ren.CopyPixel(0, 0, RGBA8{9, 9, 9, 9});
  c.ren.BlendPixel(3, 3, RGBA8{9, 9, 9, 255}, 255);
  c.ren.CopyPixel(1, 2, RGBA8{9, 9, 9, 9});
  c.ren.BlendPixel(2, 1, RGBA8{9, 9, 9, 255}, 255);
  EXPECT_EQ(c.At(0, 0), Px({0, 0, 0, 0}));
  EXPECT_EQ(c.At(3, 3), Px({0, 0, 0, 0}));
  EXPECT_EQ(c.At(1, 2), Px({9, 9, 9, 9}));
  EXPECT_EQ(c.At(2, 1), Px({9, 9, 9, 255}));
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

TEST(PixFmt, BlendSolidHspanMatchesPerPixelBlendsForMixedCoverage) {
  const uint8_t covers[] = {255, 255, 0, 128, 255, 1, 255, 255, 255, 0};
  // One opaque and one translucent colour, over a translucent background, so full, partial and
  // zero coverage are each tried with both.
  for (const RGBA8 c : {RGBA8{200, 10, 60, 255}, RGBA8{200, 10, 60, 90}}) {
    Canvas cv(10, 1);
    cv.pf.Clear(RGBA8{30, 140, 250, 200});
    cv.pf.BlendSolidHspan(0, 0, 10, c, covers);
    for (int x = 0; x < 10; ++x) {
      Px want{30, 140, 250, 200};
      // Zero coverage must leave the background exactly as it was.
      if (covers[x] != 0) want = BlendOne(want, c, covers[x]);
      EXPECT_EQ(cv.At(x, 0), want) << x << " alpha " << int(c.a);
    }
  }
}

}  // namespace
}  // namespace gfx
