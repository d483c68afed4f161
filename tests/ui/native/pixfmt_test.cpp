/*
 * Checks the conversion of RGBA images into the pixel layouts an X visual can ask for. Small
 * expected byte strings pin down each layout, and Scale() recomputes the channel arithmetic so
 * that Pixel can be compared over all 256 values. Larger conversions are then checked against the
 * source image or against each other: the fast path against the general one, an area against a
 * whole frame. Destinations are often filled with a marker byte first, so that a write outside the
 * requested pixels shows up. The last test covers the refusals and their messages.
 */
#include "ui/native/pixfmt/pixfmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/expect_ok.h"

namespace velkin::pixfmt {
namespace {

// The values are depth, bits per pixel, row padding in bits, whether the most significant byte
// comes first, and the red, green and blue masks. The first two visuals differ in depth alone,
// which decides whether the fourth byte is written as 0 or as opaque alpha.
constexpr Visual kBgrx24{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kBgra32{32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kRgb565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};
constexpr Visual kRgb565Msb{16, 16, 32, true, 0xF800, 0x07E0, 0x001F};

image::RGBA Solid(int w, int h, image::Color c) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, c);
  return img;
}

// The channel formula, written out independently of the implementation.
uint32_t Scale(uint32_t mask, uint32_t c) {
  // A channel without a mask adds nothing. Without this exit the loop below would look for a set
  // bit that does not exist and shift past the width of the type.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const uint64_t max = mask >> shift;
  // Adding 127 rounds to the nearest step. Grey 128 in the five-bit red of 565 gives (128 * 31 +
  // 127) / 255 = 16, shifted by 11 to 0x8000. The 64-bit max keeps the product from overflowing
  // with wide masks.
  return static_cast<uint32_t>((c * max + 127) / 255) << shift;
}

TEST(PixfmtTest, OnePixelInEachLayout) {
  struct Case {
    const char* name;
    Visual v;
    image::Color c;
    std::vector<uint8_t> bytes;
  };
  // In 332 the full red and blue give 0xE0 | 0x03 = 0xE3. In the 30-deep case full red is 1023 <<
  // 20 = 0x3FF00000, stored low byte first, and the two bits outside the masks stay 0 because the
  // depth is not 32.
  const Case cases[] = {
      {"24-deep BGRX", kBgrx24, {10, 20, 30, 255}, {30, 20, 10, 0}},
      {"32-deep BGRA", kBgra32, {10, 20, 30, 255}, {30, 20, 10, 255}},
      {"32-deep ignores source alpha", kBgra32, {10, 20, 30, 7}, {30, 20, 10, 255}},
      {"565 white", kRgb565, {255, 255, 255, 255}, {0xFF, 0xFF}},
      {"565 grey LSB first", kRgb565, {128, 128, 128, 255}, {0x10, 0x84}},
      {"565 grey MSB first", kRgb565Msb, {128, 128, 128, 255}, {0x84, 0x10}},
      {"24 bpp RGB MSB first", {24, 24, 32, true, 0xFF0000, 0xFF00, 0xFF}, {1, 2, 3, 0}, {1, 2, 3}},
      {"24 bpp RGB LSB first",
       {24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF},
       {1, 2, 3, 0},
       {3, 2, 1}},
      {"32 bpp RGBX MSB first",
       {24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF},
       {1, 2, 3, 0},
       {0, 1, 2, 3}},
      {"32 bpp blue-high masks",
       {24, 32, 32, false, 0xFF, 0xFF00, 0xFF0000},
       {1, 2, 3, 0},
       {1, 2, 3, 0}},
      {"8 bpp 332", {8, 8, 32, false, 0xE0, 0x1C, 0x03}, {255, 0, 255, 255}, {0xE3}},
      {"30-deep 10 bits",
       {30, 32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF},
       {255, 0, 0, 255},
       {0x00, 0x00, 0xF0, 0x3F}},
  };
  for (const Case& c : cases) {
    const image::RGBA src = Solid(1, 1, c.c);
    // The row is padded, so the buffer can be longer than the pixel: at 8 bits per pixel Stride(1)
    // is 4, and three marker bytes must survive.
    std::vector<uint8_t> dst(c.v.Stride(1), 0xAA);
    ASSERT_OK(Convert(c.v, dst, src, 1, 1, 0, 1)) << c.name;
    ASSERT_GE(dst.size(), c.bytes.size()) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + long(c.bytes.size())), c.bytes)
        << c.name;
    // Padding after the last pixel is left as it was.
    for (size_t i = c.bytes.size(); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xAA) << c.name;
  }
}

TEST(PixfmtTest, PixelMatchesChannelFormulaForEveryValue) {
  // The last visual has no red mask, which checks that a missing channel leaves its bits at 0.
  const Visual visuals[] = {kRgb565,
                            kBgra32,
                            {15, 16, 32, false, 0x7C00, 0x03E0, 0x001F},
                            {8, 8, 32, false, 0xE0, 0x1C, 0x03},
                            {24, 32, 32, false, 0, 0xFF00, 0xFF}};
  for (const Visual& v : visuals) {
    for (uint32_t c = 0; c < 256; ++c) {
      // The three channels get different values, c, 255 - c and c / 2, so that a mix-up between
      // masks is noticed. At depth 32 the bits no mask covers are expected to be set; elsewhere
      // they are 0.
      const uint32_t want = Scale(v.red, c) | Scale(v.green, 255 - c) | Scale(v.bl, c / 2) |
                            (v.depth == 32 ? ~(v.red | v.green | v.bl) : 0);
      ASSERT_EQ(Pixel(v, uint8_t(c), uint8_t(255 - c), uint8_t(c / 2)), want)
          << "depth " << int(v.depth) << " value " << c;
    }
  }
  // Green has six bits, so 128 becomes 32 while red and blue become 16: 0x8000 | 0x0400 | 0x0010 =
  // 0x8410.
  EXPECT_EQ(Pixel(kRgb565, 128, 128, 128), 0x8410u);
  EXPECT_EQ(Pixel(kRgb565, 255, 255, 255), 0xFFFFu);
}

TEST(PixfmtTest, DerivedValues) {
  EXPECT_EQ(kBgrx24.Stride(1000), 4000u);
  EXPECT_EQ(kRgb565.Stride(3), 8u);  // 48 bits padded to 64
  // Five pixels of 24 bits are 120 bits, padded to 128, which is 16 bytes.
  EXPECT_EQ((Visual{24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF}).Stride(5), 16u);
  EXPECT_EQ((Visual{8, 8, 8, false, 0xE0, 0x1C, 0x03}).Stride(5), 5u);
  EXPECT_EQ((Visual{8, 8, 0, false, 0xE0, 0x1C, 0x03}).Stride(5), 8u);  // pad 0 means 32
  EXPECT_EQ(kBgra32.Opaque(), 0xFF000000u);
  EXPECT_EQ(kBgrx24.Opaque(), 0u);
  EXPECT_TRUE(kBgrx24.Fast());
  EXPECT_TRUE(kBgra32.Fast());
  // Each of these three departs from the fast layout in its own way: byte order, channel order,
  // pixel size.
  EXPECT_FALSE((Visual{24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF}).Fast());
  EXPECT_FALSE((Visual{24, 32, 32, false, 0xFF, 0xFF00, 0xFF0000}).Fast());
  EXPECT_FALSE(kRgb565.Fast());
}

// A frame as wide as its image converts every pixel of a row, whichever
// number of pixels the fast loop takes at a time: its red and blue swapped,
// and alpha opaque on a 32-deep visual, whatever the source's alpha.
TEST(PixfmtTest, WideRowsSwapRedAndBlueInEveryColumn) {
  // An odd width leaves a rest for a loop that takes several pixels at a time: 29 leaves 1 after
  // steps of 4, 5 after steps of 8 and 13 after steps of 16.
  constexpr int kW = 29, kH = 3;
  image::RGBA src = image::RGBA::New(image::Rect(0, 0, kW, kH));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      src.Set(x, y,
              {uint8_t(x * 9 + y), uint8_t(200 - x * 5), uint8_t(x * 31 + 7), uint8_t(x * 3)});
    }
  }
  for (const Visual& v : {kBgrx24, kBgra32}) {
    std::vector<uint8_t> dst(v.Stride(kW) * size_t(kH), 0xAA);
    ASSERT_OK(Convert(v, dst, src, kW, kH, 0, kH));
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const image::Color c = src.At(x, y);
        const size_t i = size_t(y * kW + x) * 4;
        EXPECT_EQ(dst[i + 0], c.b) << x << "," << y;
        EXPECT_EQ(dst[i + 1], c.g) << x << "," << y;
        EXPECT_EQ(dst[i + 2], c.r) << x << "," << y;
        // The top byte of Opaque() is 0 for the 24-deep visual and 255 for the 32-deep one, so the
        // varying source alpha must not come through.
        EXPECT_EQ(dst[i + 3], uint8_t(v.Opaque() >> 24)) << x << "," << y;
      }
    }
  }
}

// The fast path and the general path agree: a visual that is not Fast() only
// because of its byte order gives the same pixels reversed.
TEST(PixfmtTest, FastPathEqualsGeneralPathWithScaling) {
  image::RGBA src = image::RGBA::New(image::Rect(0, 0, 7, 5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      src.Set(x, y, {uint8_t(x * 37), uint8_t(y * 51), uint8_t(x * y), 255});
  const Visual msb{24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF};
  // The sizes cover the unscaled copy, enlarging and shrinking of the 7 x 5 source.
  for (const auto& [w, h] : {std::pair{7, 5}, std::pair{13, 9}, std::pair{3, 2}}) {
    std::vector<uint8_t> fast(kBgrx24.Stride(w) * size_t(h));
    std::vector<uint8_t> slow(msb.Stride(w) * size_t(h));
    ASSERT_OK(Convert(kBgrx24, fast, src, w, h, 0, h));
    ASSERT_OK(Convert(msb, slow, src, w, h, 0, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y * w + x) * 4;
        // The integer division rounds down, so the index stays inside the source: for width 13 the
        // last column, 12, reads 84 / 13 = 6, and for width 3 the columns read 0, 2 and 4.
        const image::Color c = src.At(7 * x / w, y * 5 / h);  // nearest neighbour
        EXPECT_EQ(fast[i + 0], c.b);
        EXPECT_EQ(fast[i + 1], c.g);
        EXPECT_EQ(fast[i + 2], c.r);
        // With the most significant byte first the unused byte leads, so blue is at offset 3 where
        // the fast layout has it at 0.
        EXPECT_EQ(slow[i + 3], fast[i + 0]);
        EXPECT_EQ(slow[i + 2], fast[i + 1]);
        EXPECT_EQ(slow[i + 1], fast[i + 2]);
      }
    }
  }
}

TEST(PixfmtTest, OnlyTheAskedRowsAreWritten) {
  const image::RGBA src = Solid(4, 4, {1, 2, 3, 255});
  std::vector<uint8_t> dst(kBgrx24.Stride(4) * 4, 0xEE);
  // The row range is half open: 1 to 3 writes rows 1 and 2. The written bytes are 3, 2, 1 and 0,
  // none of them equal to the marker 0xEE.
  ASSERT_OK(Convert(kBgrx24, dst, src, 4, 4, 1, 3));
  for (size_t i = 0; i < dst.size(); ++i) {
    const size_t row = i / 16;
    if (row == 1 || row == 2) {
      EXPECT_NE(dst[i], 0xEE) << i;
    } else {
      EXPECT_EQ(dst[i], 0xEE) << i;
    }
  }
}

// An area converts exactly the pixels a whole conversion gives inside it and
// leaves every byte outside it alone, in every layout and also when the
// source is sampled to another size.
TEST(PixfmtTest, AnAreaConvertsItsPixelsOnly) {
  image::RGBA src = image::RGBA::New(image::Rect(0, 0, 9, 7));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      src.Set(x, y, {uint8_t(x * 29 + 3), uint8_t(y * 31 + 5), uint8_t(x * y + 7), 255});
  const Visual rgb24{24, 24, 32, true, 0xFF0000, 0xFF00, 0xFF};
  struct Case {
    const char* name;
    Visual v;
    int w, h;
    image::Rectangle area;
  };
  // The areas are in destination coordinates, also when scaling. The last one reaches beyond the 9
  // x 7 frame and is cut to columns 0 to 8 of rows 5 and 6, which is 18 pixels or 72 bytes.
  const Case cases[] = {
      {"fast, same size", kBgrx24, 9, 7, image::Rect(2, 1, 6, 5)},
      {"fast, scaled", kBgra32, 14, 11, image::Rect(3, 2, 12, 9)},
      {"565 LSB first", kRgb565, 9, 7, image::Rect(1, 3, 8, 4)},
      {"24 bpp MSB first, scaled", rgb24, 5, 4, image::Rect(1, 1, 4, 3)},
      {"clipped to the destination", kBgrx24, 9, 7, image::Rect(-3, 5, 20, 30)},
  };
  for (const Case& c : cases) {
    const size_t stride = c.v.Stride(c.w);
    std::vector<uint8_t> whole(stride * size_t(c.h), 0xEE);
    ASSERT_OK(Convert(c.v, whole, src, c.w, c.h, 0, c.h));
    std::vector<uint8_t> part(whole.size(), 0xEE);
    ASSERT_OK(ConvertArea(c.v, part, src, c.w, c.h, c.area));
    const image::Rectangle in = c.area.Intersect(image::Rect(0, 0, c.w, c.h));
    const size_t bytes = c.v.bitsPerPixel / 8;
    int inside = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      const int y = int(i / stride);
      // Bytes in the row padding map to a column at or past the width, so they count as outside
      // and must keep the marker.
      const int x = int(i % stride / bytes);
      if (in.Contains({x, y}) && i % stride < size_t(c.w) * bytes) {
        ++inside;
        EXPECT_EQ(part[i], whole[i]) << c.name << " byte " << i;
      } else {
        EXPECT_EQ(part[i], 0xEE) << c.name << " byte " << i;
      }
    }
    // The count shows that the comparison above really covered the area: the 565 case is 7 * 1
    // pixels of 2 bytes, so 14.
    EXPECT_EQ(inside, in.Dx() * in.Dy() * int(bytes)) << c.name;
  }
}

TEST(PixfmtTest, Refusals) {
  const image::RGBA src = Solid(4, 4, {1, 2, 3, 255});
  std::vector<uint8_t> dst(kBgrx24.Stride(4) * 4);
  struct Case {
    const char* name;
    Visual v;
    size_t dstSize;
    int y0, y1;
    const char* text;
  };
  const Case cases[] = {
      {"4 bits per pixel",
       {4, 4, 32, false, 0x8, 0x6, 0x1},
       dst.size(),
       0,
       4,
       "pixfmt: unsupported pixel format"},
      {"1 bit per pixel",
       {1, 1, 32, false, 0, 0, 1},
       dst.size(),
       0,
       4,
       "pixfmt: unsupported pixel format"},
      {"12 bits per pixel",
       {12, 12, 32, false, 0xF00, 0xF0, 0xF},
       dst.size(),
       0,
       4,
       "pixfmt: unsupported pixel format"},
      {"short destination", kBgrx24, dst.size() - 1, 0, 4, "pixfmt: destination too small"},
      {"y1 beyond height", kBgrx24, dst.size(), 0, 5, "pixfmt: destination too small"},
      {"negative y0", kBgrx24, dst.size(), -1, 2, "pixfmt: destination too small"},
      {"y1 before y0", kBgrx24, dst.size(), 3, 2, "pixfmt: destination too small"},
  };
  for (const Case& c : cases) {
    // The span is cut to the case's size without a new buffer; the short case passes 63 of the 64
    // bytes needed. Row ranges that are reversed or leave the frame are refused with the same
    // message as a short buffer.
    const Error err = Convert(c.v, std::span(dst).first(c.dstSize), src, 4, 4, c.y0, c.y1);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.text) << c.name;
  }
  // The format error can also be matched by kind, not just by its text.
  EXPECT_TRUE(Is(Convert({4, 4, 32, false, 8, 6, 1}, dst, src, 4, 4, 0, 4), ErrFormat));

  image::RGBA broken = src;
  // The bounds still say 4 x 4 while the pixel data is one byte short, so the refusal has to come
  // from the data's real length.
  broken.pix.resize(broken.pix.size() - 1);
  const Error err = Convert(kBgrx24, dst, broken, 4, 4, 0, 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "pixfmt: source image too small");
}

}  // namespace
}  // namespace velkin::pixfmt
