// The project's own artwork: every picture decodes at the size its painter
// expects, with the alpha its role needs, and the face parses with the
// capital height the painter centres text by.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fontstore/truetype.h"
#include "panelskin/picture.h"
#include "support/expect_ok.h"

namespace velkin::panelskin {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Artwork, EveryPictureDecodesAtItsSize) {
  struct Case {
    const char* file;
    int w, h;
    bool alpha;  // a sprite with transparent surroundings; otherwise opaque
  };
  const Case cases[] = {
      {"panel.jpg", 1536, 1024, false}, {"knob.png", 320, 320, true},
      {"cap.png", 208, 208, true},      {"lamp-off.png", 120, 120, true},
      {"lamp-on.png", 120, 120, true},  {"grip.png", 124, 106, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = readFile(std::string(VELKIN_ARTWORK_DIR) + "/" + c.file);
    auto img = Picture(data, c.w, c.h);
    ASSERT_OK(img) << c.file;
    int transparent = 0, opaque = 0, invalid = 0;
    for (size_t i = 0; i < img->Pix.size(); i += 4) {
      const uint8_t a = img->Pix[i + 3];
      transparent += a == 0;
      opaque += a == 255;
      invalid += img->Pix[i] > a || img->Pix[i + 1] > a || img->Pix[i + 2] > a;
    }
    EXPECT_EQ(invalid, 0) << c.file;
    if (c.alpha) {
      EXPECT_EQ(img->At(0, 0).A, 0) << c.file << ": corners are transparent";
      EXPECT_EQ(img->At(c.w - 1, c.h - 1).A, 0) << c.file;
      EXPECT_GT(opaque, c.w * c.h / 10) << c.file << ": a solid body";
      EXPECT_GT(c.w * c.h - transparent - opaque, 0) << c.file << ": anti-aliased edges";
    } else {
      EXPECT_EQ(opaque, c.w * c.h) << c.file;
    }
  }
}

TEST(Artwork, FaceCapitalsAreThe0705OfTheEm) {
  const std::vector<uint8_t> data = readFile(std::string(VELKIN_FONT_DIR) + "/Nunito-Bold.ttf");
  auto font = ParseFont(data, 0.705);
  ASSERT_OK(font);
  // Draw "E" on a 1000-pixel em and measure its inked rows: its bars are
  // flat, while the face's rounded stem ends (H, I) reach past the cap line.
  fontstore::Face face(font->font, 1000 * 64);
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 1000, 1100));
  face.Draw(img, 100 * 64, 1000 * 64, {255, 255, 255, 255}, "E");
  int top = -1, bottom = -1;
  for (int y = 0; y < 1100; ++y)
    for (int x = 0; x < 1000; ++x)
      if (img.At(x, y).A > 127) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  ASSERT_GE(top, 0);
  EXPECT_NEAR((bottom + 1 - top) / 1000.0, font->capitals, 0.002);
}

}  // namespace
}  // namespace velkin::panelskin
