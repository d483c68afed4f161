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
#include "panelskin/brush.h"
#include "panelskin/picture.h"
#include "panelskin/resample.h"
#include "pngdump/pngfile.h"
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
    for (size_t i = 0; i < img->pix.size(); i += 4) {
      const uint8_t a = img->pix[i + 3];
      transparent += a == 0;
      opaque += a == 255;
      invalid += img->pix[i] > a || img->pix[i + 1] > a || img->pix[i + 2] > a;
    }
    EXPECT_EQ(invalid, 0) << c.file;
    if (c.alpha) {
      EXPECT_EQ(img->At(0, 0).a, 0) << c.file << ": corners are transparent";
      EXPECT_EQ(img->At(c.w - 1, c.h - 1).a, 0) << c.file;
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
      if (img.At(x, y).a > 127) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  ASSERT_GE(top, 0);
  EXPECT_NEAR((bottom + 1 - top) / 1000.0, font->capitals, 0.002);
}

// The real artwork composed through the brush at scales 1 and 2, as the
// stomp box lays it out (knobs upright here), for a person to look at with
// VELKIN_PNG_DIR set. Sprite edges composite over the plate exactly as
// premultiplied "over" says, so no edge is darker than both neighbours.
TEST(Artwork, ComposesOverThePanel) {
  const std::string dir = VELKIN_ARTWORK_DIR;
  struct Art {
    const char* file;
    int w, h;
    image::RGBA img;
  };
  Art art[] = {{"panel.jpg", 1536, 1024, {}}, {"knob.png", 320, 320, {}},
               {"cap.png", 208, 208, {}},     {"lamp-off.png", 120, 120, {}},
               {"lamp-on.png", 120, 120, {}}, {"grip.png", 124, 106, {}}};
  for (Art& a : art) {
    auto img = Picture(readFile(dir + "/" + a.file), a.w, a.h);
    ASSERT_OK(img) << a.file;
    a.img = std::move(*img);
  }
  const std::vector<uint8_t> fontData = readFile(std::string(VELKIN_FONT_DIR) + "/Nunito-Bold.ttf");
  auto font = ParseFont(fontData, 0.705);
  ASSERT_OK(font);
  const image::Color cream{253, 227, 174, 255}, shadow{32, 8, 0, 255};
  for (double scale : {1.0, 2.0}) {
    Brush b;
    b.Reset(scale, *font);
    image::RGBA plate = image::RGBA::New(
        image::Rect(0, 0, static_cast<int>(768 * scale), static_cast<int>(512 * scale)));
    ResampleCatmullRom(plate, art[0].img);
    image::RGBA img = plate;
    const double half = 56.0 * 352 / 347, cap = 56.0 * 452 / 347;
    const char* names[] = {"DEPTH", "FEEDBACK", "RATE"};
    const char* values[] = {"50 %", "35 %", "0.80 Hz"};
    for (int k = 0; k < 3; ++k) {
      const double x = 150 + 234.0 * k;
      b.Shade(img, x - 78.4, 59.8, 156.8, 156.8, shadow, [&](double px, double py) {
        return 0.42 * Smooth(1.24, 0.84, std::hypot(px - x, py - 127 - 8.96) / 56) +
               0.5 * Smooth(1.08, 0.95, std::hypot(px - x, py - 127 - 2.24) / 56);
      });
      b.Sprite(img, art[1].img, x - half, 127 - half, 2 * half, 2 * half);
      b.Sprite(img, art[2].img, x - cap / 2, 127 - cap / 2, cap, cap);
      b.Text(img, x, 200, 16, cream, names[k]);
      b.Text(img, x, 219, 15.5, cream, values[k]);
    }
    for (int i = 0; i < 5; ++i) {
      const double lampX = (i + 0.5) * 440 / 5 + 164 - 14;
      b.Shade(img, lampX - 20, 460, 40, 42, shadow, [&](double px, double py) {
        return 0.5 * Smooth(17, 11, std::hypot(px - lampX, py - 480));
      });
      b.Sprite(img, i == 2 ? art[4].img : art[3].img, lampX - 14, 464, 28, 28);
      b.Text(img, lampX + 29, 478, 17, cream, std::string(1, static_cast<char>('1' + i)));
    }
    for (double gx : {328.45, 414.90}) b.Sprite(img, art[5].img, gx - 15.5, 383.5, 31, 27);
    b.Text(img, 384, 456, 14.5, cream, "STAGES");

    for (size_t i = 3; i < img.pix.size(); i += 4) ASSERT_EQ(img.pix[i], 255) << scale;
    // Along a row through the first knob's rim, every composited pixel is
    // the resized knob over what lay beneath it.
    const image::RGBA& knob = b.Resized(art[1].img, 0, 0);
    const int left = static_cast<int>(std::round((150 - half) * scale));
    const int top = static_cast<int>(std::round((127 - half) * scale));
    image::RGBA under = plate;
    b.Shade(under, 150 - 78.4, 59.8, 156.8, 156.8, shadow, [&](double px, double py) {
      return 0.42 * Smooth(1.24, 0.84, std::hypot(px - 150, py - 127 - 8.96) / 56) +
             0.5 * Smooth(1.08, 0.95, std::hypot(px - 150, py - 127 - 2.24) / 56);
    });
    const int row = top + knob.rect.Dy() / 2;
    for (int x = left; x < left + knob.rect.Dx() / 4; ++x) {
      const image::Color s = knob.At(x - left, row - top), d = under.At(x, row),
                         got = img.At(x, row);
      EXPECT_NEAR(got.r, s.r + d.r * (255 - s.a) / 255.0, 1) << scale << " " << x;
      EXPECT_NEAR(got.g, s.g + d.g * (255 - s.a) / 255.0, 1) << scale << " " << x;
    }
    pngdump::DumpIfAsked("panelskin_artwork_" + std::to_string(static_cast<int>(scale)), img);
  }
}

}  // namespace
}  // namespace velkin::panelskin
