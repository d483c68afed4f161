#include <gtest/gtest.h>

#include <cstring>

#include "fontstore/fontstore.h"

namespace velkin::fontstore {
namespace {

using image::Color;
using image::Rect;
using image::RGBA;

const Color kWhite{255, 255, 255, 255};
const Color kRed{200, 0, 0, 255};

RGBA Filled(image::Rectangle r, Color c) {
  RGBA img = RGBA::New(r);
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x) img.Set(x, y, c);
  return img;
}

// The smallest rectangle of pixels that differ from c.
image::Rectangle Inked(const RGBA& img, Color c) {
  image::Rectangle box{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (int y = img.rect.min.y; y < img.rect.max.y; ++y) {
    for (int x = img.rect.min.x; x < img.rect.max.x; ++x) {
      if (img.At(x, y) == c) continue;
      box.min.x = std::min(box.min.x, x);
      box.min.y = std::min(box.min.y, y);
      box.max.x = std::max(box.max.x, x + 1);
      box.max.y = std::max(box.max.y, y + 1);
    }
  }
  return box.Empty() ? image::Rectangle{} : box;
}

class FaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Font> regular_ = FallbackFonts().regular;
};

TEST_F(FaceTest, AdvanceSumsGlyphsAndKerning) {
  Face face(regular_, 12 * 64);
  EXPECT_EQ(face.Advance(""), 0);
  const Fixed a = face.Advance("A");
  const Fixed v = face.Advance("V");
  EXPECT_GT(a, 0);
  // Unhinted advances keep their fractions of a pixel.
  EXPECT_NE(face.Advance("W") % 64, 0);
  // "AV" is a kerning pair: closer together than the two letters apart.
  EXPECT_LT(face.Advance("AV"), a + v);
  EXPECT_EQ(face.Advance("AAA"), 3 * a);
  // Doubling the size doubles the advance up to the rounding of each glyph.
  Face big(regular_, 24 * 64);
  EXPECT_NEAR(big.Advance("Feedback"), 2 * face.Advance("Feedback"), 8);
}

TEST_F(FaceTest, MalformedUtf8ReadsAsReplacementCharacter) {
  Face face(regular_, 16 * 64);
  const Fixed replacement = face.Advance("\xEF\xBF\xBD");
  ASSERT_GT(replacement, 0);
  EXPECT_EQ(face.Advance("\xFF"), replacement);
  EXPECT_EQ(face.Advance("\xC3"), replacement);              // cut short
  EXPECT_EQ(face.Advance("\xED\xA0\x80"), 3 * replacement);  // a surrogate, byte by byte
  EXPECT_EQ(face.Advance("\xC3\xA9"), face.Advance("\u00e9"));
}

TEST_F(FaceTest, DegenerateSizesDrawNothing) {
  for (Fixed size : {0, -64, INT32_MIN, 0x10000 << 6}) {
    Face face(regular_, size);
    EXPECT_EQ(face.Advance("Rate"), 0) << size;
    RGBA img = Filled(Rect(0, 0, 40, 40), kWhite);
    face.Draw(img, 2 * 64, 30 * 64, kRed, "Rate");
    EXPECT_TRUE(Inked(img, kWhite).Empty()) << size;
  }
}

TEST_F(FaceTest, OpaqueInkCoversGlyphInterior) {
  Face face(regular_, 40 * 64);
  RGBA img = Filled(Rect(0, 0, 60, 60), kWhite);
  face.Draw(img, 10 * 64, 50 * 64, kRed, "I");
  const image::Rectangle box = Inked(img, kWhite);
  ASSERT_FALSE(box.Empty());
  // The capital I sits on the baseline (row 50 is below it) and starts near x = 10.
  EXPECT_EQ(box.max.y, 50);
  EXPECT_GE(box.min.x, 10);
  EXPECT_LT(box.max.x, 25);
  // Its stem is several pixels wide: the middle is the ink exactly.
  const int mid = (box.min.x + box.max.x) / 2;
  EXPECT_EQ(img.At(mid, (box.min.y + box.max.y) / 2), kRed);
  // Edge pixels blend white and red: R between 200 and 255, G = B falling as
  // coverage grows, and somewhere a partial coverage.
  bool partial = false;
  for (int x = box.min.x; x < box.max.x; ++x) {
    const Color c = img.At(x, box.min.y + 3);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(c.g, c.b);
    EXPECT_GE(c.r, 200);
    partial |= c.g > 0 && c.g < 255;
  }
  EXPECT_TRUE(partial);
}

TEST_F(FaceTest, WholePixelMovesShiftTheDrawingExactly) {
  Face face(regular_, 13 * 64 + 20);
  RGBA a = Filled(Rect(0, 0, 80, 30), kWhite);
  RGBA b = Filled(Rect(0, 0, 80, 30), kWhite);
  RGBA c = Filled(Rect(0, 0, 80, 30), kWhite);
  face.Draw(a, 5 * 64 + 17, 20 * 64, kRed, "Wave");
  face.Draw(b, 8 * 64 + 17, 22 * 64, kRed, "Wave");  // three right, two down
  face.Draw(c, 5 * 64 + 49, 20 * 64, kRed, "Wave");  // half a pixel right
  bool halfDiffers = false;
  for (int y = 0; y < 28; ++y) {
    for (int x = 0; x < 77; ++x) {
      ASSERT_EQ(a.At(x, y), b.At(x + 3, y + 2)) << x << "," << y;
      halfDiffers |= !(a.At(x, y) == c.At(x, y));
    }
  }
  EXPECT_TRUE(halfDiffers);
}

TEST_F(FaceTest, ClipsToTheImageAndHonoursItsOrigin) {
  Face face(regular_, 20 * 64);
  // The same drawing into an image whose rectangle starts at (100, 200) lands on
  // the same coordinates.
  RGBA whole = Filled(Rect(0, 0, 160, 240), kWhite);
  RGBA part = Filled(Rect(100, 200, 130, 230), kWhite);
  face.Draw(whole, 95 * 64, 220 * 64, kRed, "Maximum");
  face.Draw(part, 95 * 64, 220 * 64, kRed, "Maximum");
  for (int y = 200; y < 230; ++y)
    for (int x = 100; x < 130; ++x) ASSERT_EQ(part.At(x, y), whole.At(x, y)) << x << "," << y;
  // Far outside every image: nothing happens and nothing breaks.
  face.Draw(part, -5000 * 64, 215 * 64, kRed, "Maximum");
  face.Draw(part, 100 * 64, INT32_MAX, kRed, "Maximum");
  face.Draw(part, INT32_MIN, INT32_MIN, kRed, "Maximum");
  RGBA empty;
  face.Draw(empty, 0, 0, kRed, "x");
}

TEST_F(FaceTest, TranslucentInkBlendsOver) {
  Face face(regular_, 40 * 64);
  RGBA img = Filled(Rect(0, 0, 60, 60), Color{0, 0, 0, 255});
  // Premultiplied white at half alpha over opaque black: half grey where covered.
  face.Draw(img, 10 * 64, 50 * 64, Color{128, 128, 128, 128}, "I");
  const image::Rectangle box = Inked(img, Color{0, 0, 0, 255});
  ASSERT_FALSE(box.Empty());
  const Color mid = img.At((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
  EXPECT_EQ(mid, (Color{128, 128, 128, 255}));
  // A channel above its alpha saturates instead of wrapping around.
  RGBA white = Filled(Rect(0, 0, 60, 60), kWhite);
  face.Draw(white, 10 * 64, 50 * 64, Color{255, 0, 0, 128}, "I");
  EXPECT_EQ(white.At((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2),
            (Color{255, 127, 127, 255}));
}

}  // namespace
}  // namespace velkin::fontstore
