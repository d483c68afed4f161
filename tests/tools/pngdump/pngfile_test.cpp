/*
 * Checks that images written as PNG read back with the same pixels, and that bad input yields the
 * expected errors. The tests write through WritePNG, EncodePNG or DumpIfAsked into a temporary
 * folder, then compare with what ReadPNG or a plain file stream returns. Pixels are premultiplied,
 * so the images filled here keep each colour channel at most its alpha.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "pngdump/pngfile.h"
#include "support/expect_ok.h"

namespace velkin::pngdump {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests running at the same time in separate
    // processes out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("pngdump-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(PngTest, EveryPremultipliedPixelSurvivesTheRoundTrip) {
  // All 256 × 256 (channel, alpha) pairs with the channel at most its alpha,
  // in the three colour channels at once, as a 256 × 256 image.
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 256, 256));
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Capping at the alpha keeps the colour premultiplied: at c = 200, a = 100 the pixel is
      // {100, 50, 0, 100}.
      const int v = std::min(c, a);
      img.Set(c, a,
              {static_cast<uint8_t>(v), static_cast<uint8_t>(v / 2), static_cast<uint8_t>(a - v),
               static_cast<uint8_t>(a)});
    }
  }
  ASSERT_FALSE(WritePNG(Path("all.png"), img));
  auto back = ReadPNG(Path("all.png"));
  ASSERT_OK(back);
  EXPECT_EQ(back->rect, img.rect);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(back->At(x, y), img.At(x, y)) << x << "," << y;
}

TEST_F(PngTest, WritesAViewWithItsStride) {
  // A 3 × 2 window of a wider buffer, as an engine image might be.
  std::vector<uint8_t> pix(2 * 20, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Rows start 20 bytes apart but hold 3 × 4 = 12 bytes of image; a writer that ignored the
      // stride would take row 1 from byte 12 instead of 20.
      uint8_t* p = pix.data() + y * 20 + x * 4;
      p[0] = static_cast<uint8_t>(10 * x + y), p[3] = 255;
    }
  ASSERT_FALSE(WritePNG(Path("view.png"), pix, 3, 2, 20));
  auto back = ReadPNG(Path("view.png"));
  ASSERT_OK(back);
  ASSERT_EQ(back->rect, image::Rect(0, 0, 3, 2));
  // 10 × 2 + 1 = 21, a value no other pixel of the window has.
  EXPECT_EQ(back->At(2, 1), (image::Color{21, 0, 0, 255}));
  EXPECT_EQ(back->At(0, 0), (image::Color{0, 0, 0, 255}));
}

TEST_F(PngTest, EncodedBytesAreTheFileWritePNGWrites) {
  // Translucent and opaque pixels, so that the straight-alpha conversion shows.
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 7, 5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const auto a = static_cast<uint8_t>(40 * y + 50);
      // The cap matters towards the right: at x = 6, y = 0 the red value 180 becomes 50.
      img.Set(x, y, {static_cast<uint8_t>(std::min(30 * x, int(a))), 0, a, a});
    }
  auto bytes = EncodePNG(img);
  ASSERT_OK(bytes);
  ASSERT_OK(WritePNG(Path("file.png"), img));
  std::ifstream f(Path("file.png"), std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f),
                                  std::istreambuf_iterator<char>()};
  EXPECT_EQ(*bytes, file);

  EXPECT_FALSE(EncodePNG(image::RGBA{}).has_value());
}

TEST_F(PngTest, Errors) {
  image::RGBA empty;
  Error err = WritePNG(Path("empty.png"), empty);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "pngdump: " + Path("empty.png") + ": empty image");

  std::vector<uint8_t> small(10);
  // Two rows of 12 bytes need 24, and the buffer has 10.
  err = WritePNG(Path("small.png"), small, 3, 2, 12);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "pngdump: " + Path("small.png") + ": pixel buffer too small for 3x2");

  auto missing = ReadPNG(Path("missing.png"));
  ASSERT_FALSE(missing.has_value());
  // rfind at position 0 tests for a prefix; the reason that follows it is left open.
  EXPECT_EQ(missing.error().Message().rfind("pngdump: read " + Path("missing.png") + ": ", 0), 0u);

  err = WritePNG((dir_ / "no-such-dir" / "x.png").string(),
                 image::RGBA::New(image::Rect(0, 0, 1, 1)));
  EXPECT_TRUE(err);
}

TEST_F(PngTest, DumpOnlyWhenAsked) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 2, 2));
  ::unsetenv("VELKIN_PNG_DIR");
  EXPECT_EQ(DumpIfAsked("scene", img), "");
  ::setenv("VELKIN_PNG_DIR", dir_.c_str(), 1);
  // The same call now writes, so the variable is read again here and not remembered from the call
  // above.
  const std::string written = DumpIfAsked("scene", img);
  ::unsetenv("VELKIN_PNG_DIR");
  EXPECT_EQ(written, Path("scene.png"));
  EXPECT_TRUE(fs::exists(written));
}

}  // namespace
}  // namespace velkin::pngdump
