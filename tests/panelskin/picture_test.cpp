// Decoding of artwork pictures and fonts: exact premultiplication of PNG
// alpha for every colour type, opaque JPEG, and clear errors for corrupt,
// truncated and wrongly sized data.
#include "panelskin/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "artfixtures/fixtures.h"
#include "fontstore/fontstore.h"
#include "pngdump/pngfile.h"
#include "support/expect_ok.h"

namespace velkin::panelskin {
namespace {

using artfixtures::PngFormat;

// Rounds to the nearest byte: 200 at alpha 128 is 100.39 and gives 100. As 255 is odd, the
// quotient never falls exactly on a half, so the result does not depend on how ties are rounded.
uint8_t premultiplied(int c, int a) {
  return static_cast<uint8_t>(std::lround(c * a / 255.0));
}

// Every straight colour value against every alpha value, one pixel each.
std::vector<uint8_t> allAlphas(int& w, int& h) {
  w = 256;
  h = 64;
  std::vector<uint8_t> px(static_cast<size_t>(w * h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + static_cast<size_t>(y * w + x) * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(255 - x);
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
      // Each row holds four neighbouring alphas, row 1 for example 4 to 7, and row 63 ends at 255,
      // so the 64 rows together run through the whole alpha range.
      p[3] = static_cast<uint8_t>(y * 4 + (x & 3));  // 0 … 255
    }
  }
  return px;
}

TEST(Picture, PNGWithAlphaIsPremultipliedExactly) {
  int w = 0, h = 0;
  const std::vector<uint8_t> straight = allAlphas(w, h);
  for (bool interlaced : {false, true}) {
    auto img = Picture(artfixtures::EncodeStraightPNG(straight, w, h, interlaced));
    ASSERT_OK(img);
    ASSERT_EQ(img->rect, image::Rect(0, 0, w, h));
    // Mismatches are counted and reported once for each encoding, since a systematic rounding
    // error could otherwise print thousands of failures for the 16384 pixels.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* s = straight.data() + static_cast<size_t>(y * w + x) * 4;
        const image::Color want{premultiplied(s[0], s[3]), premultiplied(s[1], s[3]),
                                premultiplied(s[2], s[3]), s[3]};
        wrong += !(img->At(x, y) == want);
      }
    }
    EXPECT_EQ(wrong, 0) << "interlaced " << interlaced;
  }
}

// Every PNG colour type ends as the same premultiplied RGBA.
TEST(Picture, PNGColourTypes) {
  // Four pixels: opaque red, half-transparent grey, transparent, opaque white.
  struct Case {
    const char* name;
    PngFormat format;
    // One premultiplied colour for each pixel, from left to right. The check indexes it by x, so
    // it needs as many entries as the picture is wide.
    std::vector<image::Color> want;
  };
  const image::Color red{255, 0, 0, 255}, white{255, 255, 255, 255};
  // Pictures below 8 bits pack their pixels from the high bit down. The 2-bit grey byte 00011011
  // holds 0, 1, 2, 3, which scale by 85 to 0, 85, 170, 255, and the 1-bit palette byte 101
  // followed by padding picks entries 1, 0, 1. A palette may have fewer alphas than colours: the
  // third entry has none and must come out opaque. The grey key {0, 7} is a two-byte value, so the
  // pixel 7 turns fully transparent, with its colour zeroed as well.
  const std::vector<Case> cases = {
      {"rgba8",
       {4,
        1,
        artfixtures::kRGBA,
        8,
        false,
        {255, 0, 0, 255, 200, 200, 200, 128, 9, 9, 9, 0, 255, 255, 255, 255},
        {},
        {}},
       {red,
        {premultiplied(200, 128), premultiplied(200, 128), premultiplied(200, 128), 128},
        {0, 0, 0, 0},
        white}},
      {"rgba16",
       {2,
        1,
        artfixtures::kRGBA,
        16,
        false,
        {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},
        {},
        {}},
       {red, {64, 64, 64, 128}}},
      {"rgb8",
       {2, 1, artfixtures::kRGB, 8, false, {255, 0, 0, 255, 255, 255}, {}, {}},
       {red, white}},
      {"gray8",
       {2, 1, artfixtures::kGray, 8, false, {0, 77}, {}, {}},
       {{0, 0, 0, 255}, {77, 77, 77, 255}}},
      {"gray2",
       {4, 1, artfixtures::kGray, 2, false, {0b00011011}, {}, {}},
       {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, white}},
      {"gray alpha",
       {2, 1, artfixtures::kGrayAlpha, 8, false, {200, 128, 255, 255}, {}, {}},
       {{premultiplied(200, 128), premultiplied(200, 128), premultiplied(200, 128), 128}, white}},
      {"gray with key",
       {2, 1, artfixtures::kGray, 8, false, {7, 200}, {}, {0, 7}},
       {{0, 0, 0, 0}, {200, 200, 200, 255}}},
      {"palette with alpha",
       {3,
        1,
        artfixtures::kPalette,
        8,
        false,
        {0, 1, 2},
        {255, 0, 0, 100, 150, 200, 0, 0, 0},
        {255, 64}},
       {red,
        {premultiplied(100, 64), premultiplied(150, 64), premultiplied(200, 64), 64},
        {0, 0, 0, 255}}},
      {"palette 1-bit",
       {3, 1, artfixtures::kPalette, 1, false, {0b10100000}, {0, 0, 0, 255, 255, 255}, {}},
       {white, {0, 0, 0, 255}, white}},
  };
  for (const Case& c : cases) {
    auto img = Picture(artfixtures::EncodePNG(c.format));
    ASSERT_OK(img) << c.name;
    ASSERT_EQ(img->rect, image::Rect(0, 0, c.format.width, c.format.height)) << c.name;
    for (int x = 0; x < c.format.width; ++x) {
      const image::Color got = img->At(x, 0);
      const image::Color& want = c.want[static_cast<size_t>(x)];
      EXPECT_TRUE(got == want) << c.name << " pixel " << x << ": " << int(got.r) << ","
                               << int(got.g) << "," << int(got.b) << "," << int(got.a);
    }
  }
}

// What the PNG writer of the tools writes, the decoder reads back unchanged.
TEST(Picture, ReadsBackWhatPngdumpWrites) {
  // PNG stores straight alpha, so the premultiplied knob has to survive a division and a
  // multiplication. A straight value rounded to nearest is off by at most 0.5, and multiplying by
  // alpha/255 never enlarges that, so exact equality is a fair demand.
  const image::RGBA knob = artfixtures::Knob(96);
  const std::string path =
      (std::filesystem::temp_directory_path() / "panelskin_roundtrip.png").string();
  ASSERT_OK(pngdump::WritePNG(path, knob));
  std::ifstream in(path, std::ios::binary);
  // The empty braces make a default stream iterator, which marks the end of the file.
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  auto img = Picture(data);
  ASSERT_OK(img);
  EXPECT_EQ(img->rect, knob.rect);
  EXPECT_TRUE(img->pix == knob.pix);
}

TEST(Picture, JPEGIsOpaque) {
  const int w = 48, h = 32;
  const std::vector<uint8_t> rgb = artfixtures::PanelRGB(w, h);
  auto img = Picture(artfixtures::EncodeJPEG(rgb, w, h, 100));
  ASSERT_OK(img);
  ASSERT_EQ(img->rect, image::Rect(0, 0, w, h));
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const image::Color c = img->At(x, y);
      EXPECT_EQ(c.a, 255);
      const uint8_t* s = rgb.data() + static_cast<size_t>(y * w + x) * 3;
      // JPEG is lossy, so the largest error over all channels and pixels is held to a bound
      // instead of asking for equality.
      worst = std::max({worst, std::abs(c.r - s[0]), std::abs(c.g - s[1]), std::abs(c.b - s[2])});
    }
  }
  EXPECT_LE(worst, 4) << "a quality-100 JPEG without subsampling stays close to its source";

  // A grey JPEG becomes grey RGBA.
  std::vector<uint8_t> gray(static_cast<size_t>(w * h));
  // The cast wraps modulo 256, giving a sawtooth: sample 51 is 255 and sample 52 is 4.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 5);
  auto g = Picture(artfixtures::EncodeJPEG(gray, w, h, 100, true));
  ASSERT_OK(g);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const image::Color c = g->At(x, y);
      // Only equal channels and full alpha are asked for here. The grey levels themselves are not
      // compared with the source.
      EXPECT_TRUE(c.r == c.g && c.g == c.b && c.a == 255) << x << "," << y;
    }
  }
}

// Takes its vector by value, so the caller's picture stays whole for the next case. n must not
// exceed the size, since resize would then append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

TEST(Picture, BrokenDataIsRefused) {
  int w = 0, h = 0;
  const std::vector<uint8_t> straight = allAlphas(w, h);
  const std::vector<uint8_t> png = artfixtures::EncodeStraightPNG(straight, w, h);
  const std::vector<uint8_t> jpeg =
      artfixtures::EncodeJPEG(artfixtures::PanelRGB(64, 64), 64, 64, 90);
  std::vector<uint8_t> flipped = png;
  flipped[flipped.size() / 2] ^= 0x40;  // inside the image data: its CRC no longer matches
  std::vector<uint8_t> badHeader = png;
  // The width follows the 8-byte signature and the length and type of the first chunk, 4 bytes
  // each, and so starts at byte 16.
  badHeader[16] = badHeader[17] = badHeader[18] = badHeader[19] = 0;  // width 0 (and bad CRC)
  std::vector<uint8_t> jpegNoFrame = jpeg;
  // Looks for the baseline frame marker FF C0, starting after the two-byte start marker. Behind it
  // come two length bytes and one precision byte, which puts the height at i + 5 and the width at
  // i + 7.
  for (size_t i = 2; i + 1 < jpegNoFrame.size(); ++i) {
    if (jpegNoFrame[i] == 0xFF && jpegNoFrame[i + 1] == 0xC0) {
      jpegNoFrame[i + 5] = jpegNoFrame[i + 6] = 0;  // frame height 0
      jpegNoFrame[i + 7] = jpegNoFrame[i + 8] = 0;  // frame width 0
      break;
    }
  }

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const Error* cause;
    std::string text;  // exact text, or a prefix when it ends with "*"
  };
  // The cuts follow the structure of the formats. A PNG signature is 8 bytes, and 20 bytes end
  // inside the header chunk. The closing IEND chunk is 12 bytes: length, type and checksum without
  // data. A JPEG ends in a two-byte marker, so dropping 2 bytes removes just that. Exact texts are
  // expected where the message is fixed, and a prefix where the detail may vary.
  const std::vector<Case> cases = {
      {"empty", {}, &ErrUnknownFormat, "panelskin: picture is neither PNG nor JPEG"},
      {"text",
       {'G', 'I', 'F', '8', '9', 'a'},
       &ErrUnknownFormat,
       "panelskin: picture is neither PNG nor JPEG"},
      {"PNG signature only", cut(png, 8), &ErrCorrupt, "panelskin: PNG: truncated data"},
      {"PNG cut in its header", cut(png, 20), &ErrCorrupt, "panelskin: PNG: truncated data"},
      {"PNG cut in its pixels", cut(png, png.size() / 2), &ErrCorrupt,
       "panelskin: PNG: truncated data"},
      {"PNG without IEND", cut(png, png.size() - 12), &ErrCorrupt,
       "panelskin: PNG: truncated data"},
      {"PNG with a flipped bit", flipped, &ErrCorrupt, "panelskin: PNG: *"},
      {"PNG with a bad header", badHeader, &ErrCorrupt, "panelskin: PNG: *"},
      {"JPEG signature only", cut(jpeg, 3), &ErrCorrupt, "panelskin: JPEG: *"},
      {"JPEG cut in its pixels", cut(jpeg, jpeg.size() / 2), &ErrCorrupt,
       "panelskin: JPEG: Premature end of JPEG file"},
      {"JPEG without EOI", cut(jpeg, jpeg.size() - 2), &ErrCorrupt,
       "panelskin: JPEG: Premature end of JPEG file"},
      {"JPEG of no pixels", jpegNoFrame, &ErrCorrupt, "panelskin: JPEG: *"},
  };
  for (const Case& c : cases) {
    auto img = Picture(c.data);
    ASSERT_FALSE(img.has_value()) << c.name;
    // The cause is checked apart from the text, because callers tell errors apart with Is and not
    // by their wording.
    EXPECT_TRUE(Is(img.error(), *c.cause)) << c.name << ": " << img.error().Message();
    if (c.text.ends_with('*')) {
      EXPECT_TRUE(img.error().Message().starts_with(c.text.substr(0, c.text.size() - 1)))
          << c.name << ": " << img.error().Message();
      // The star counts as one character, so the message must run at least two past the prefix:
      // for "panelskin: PNG: *" that is 18 characters or more.
      EXPECT_GT(img.error().Message().size(), c.text.size()) << c.name << ": names the fault";
    } else {
      EXPECT_EQ(img.error().Message(), c.text) << c.name;
    }
  }
}

TEST(Picture, WrongSizeIsRefused) {
  const std::vector<uint8_t> png =
      artfixtures::EncodeStraightPNG(artfixtures::KnobStraight(20), 20, 20);
  const std::vector<uint8_t> jpeg =
      artfixtures::EncodeJPEG(artfixtures::PanelRGB(30, 10), 30, 10, 90);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
    int w, h;
    std::string error;  // empty: accepted
  };
  // Each side is wrong by a single pixel in turn, which a tolerant comparison would let through.
  // The transposed case has the right number of pixels, 300, so comparing areas would not be
  // enough.
  const Case cases[] = {
      {"png right", &png, 20, 20, ""},
      {"png too narrow", &png, 21, 20, "panelskin: picture is 20x20 pixels, want 21x20"},
      {"png too low", &png, 20, 19, "panelskin: picture is 20x20 pixels, want 20x19"},
      {"jpeg right", &jpeg, 30, 10, ""},
      {"jpeg transposed", &jpeg, 10, 30, "panelskin: picture is 30x10 pixels, want 10x30"},
  };
  for (const Case& c : cases) {
    auto img = Picture(*c.data, c.w, c.h);
    if (c.error.empty()) {
      EXPECT_OK(img) << c.name;
      continue;
    }
    ASSERT_FALSE(img.has_value()) << c.name;
    EXPECT_EQ(img.error().Message(), c.error) << c.name;
    EXPECT_TRUE(Is(img.error(), ErrWrongSize)) << c.name;
  }
  // A decoding fault is reported as such, not as a size.
  auto broken = Picture(cut(png, 30), 20, 20);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(Is(broken.error(), ErrCorrupt));
}

TEST(ParseFont, AcceptsATrueTypeFontAndRefusesTheRest) {
  const auto font = ParseFont(fontstore::LiberationSansRegular(), 0.705);
  ASSERT_OK(font);
  EXPECT_NE(font->font, nullptr);
  EXPECT_EQ(font->capitals, 0.705);

  static const uint8_t junk[] = {0, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  struct Case {
    const char* name;
    std::span<const uint8_t> data;
    double capitals;
    std::string prefix;
  };
  // Faults in the bytes carry the font store's own prefix inside the message, while faults in the
  // capitals height name the value given. NaN needs its own case because every ordered comparison
  // with it is false, so a check that only looks for values too low or too high would accept it.
  const Case cases[] = {
      {"not a font", junk, 0.7, "panelskin: font: fontstore: "},
      {"no bytes", {}, 0.7, "panelskin: font: fontstore: "},
      {"capitals 0", fontstore::LiberationSansRegular(), 0, "panelskin: font: capitals 0 outside"},
      {"capitals above the em", fontstore::LiberationSansRegular(), 1.5,
       "panelskin: font: capitals 1.5 outside"},
      {"capitals NaN", fontstore::LiberationSansRegular(), std::nan(""),
       "panelskin: font: capitals NaN outside"},
  };
  for (const Case& c : cases) {
    auto f = ParseFont(c.data, c.capitals);
    ASSERT_FALSE(f.has_value()) << c.name;
    EXPECT_TRUE(f.error().Message().starts_with(c.prefix)) << c.name << ": " << f.error().Message();
    // Both kinds of fault share one cause, so a caller needs a single test for an unusable font.
    EXPECT_TRUE(Is(f.error(), ErrBadFont)) << c.name;
  }
}

}  // namespace
}  // namespace velkin::panelskin
