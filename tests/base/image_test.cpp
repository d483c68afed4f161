#include "base/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace velkin::image {
namespace {

bool AllZero(const RGBA& img) {
  return std::ranges::all_of(img.pix, [](uint8_t b) { return b == 0; });
}

// Reset gives what New gives for the same rectangle, whatever the image held
// before, and keeps the storage it had while that is large enough; the sizes
// include frames of several megabytes, whose new storage is advised into
// large pages.
TEST(ImageTest, ResetMatchesNewAndKeepsLargeEnoughStorage) {
  const struct {
    Rectangle r;
    bool kept;  // the storage from the steps before is large enough
  } steps[] = {
      {Rect(0, 0, 64, 32), false},      {Rect(0, 0, 16, 8), true},
      {Rect(5, 7, 69, 39), true},       {Rect(0, 0, 1536, 1024), false},
      {Rect(0, 0, 768, 512), true},     {Rect(0, 0, 2304, 1536), false},
      {Rect(-3, -2, 1533, 1022), true}, {Rect(0, 0, 3000, 2000), false},
  };
  RGBA img;
  for (const auto& step : steps) {
    const std::string name = std::to_string(step.r.Dx()) + "x" + std::to_string(step.r.Dy());
    std::ranges::fill(img.pix, uint8_t{0xa5});
    const uint8_t* before = img.pix.data();
    img.Reset(step.r);
    const RGBA fresh = RGBA::New(step.r);
    EXPECT_EQ(img.rect, fresh.rect) << name;
    EXPECT_EQ(img.stride, fresh.stride) << name;
    EXPECT_EQ(img.pix.size(), fresh.pix.size()) << name;
    EXPECT_EQ(img.pix.size(), size_t(step.r.Dx()) * size_t(step.r.Dy()) * 4) << name;
    EXPECT_TRUE(AllZero(img)) << name;
    EXPECT_TRUE(AllZero(fresh)) << name;
    // Growing may be given the address just freed, so only keeping is checked.
    if (step.kept) {
      EXPECT_EQ(img.pix.data(), before) << name;
    }
    img.Set(step.r.max.x - 1, step.r.max.y - 1, {1, 2, 3, 4});
    EXPECT_EQ(img.At(step.r.max.x - 1, step.r.max.y - 1), (Color{1, 2, 3, 4})) << name;
  }
}

TEST(ImageTest, EmptyRectangleGivesNoPixels) {
  for (const Rectangle r : {Rectangle{}, Rect(4, 4, 4, 9), Rect(0, 0, 10, 0)}) {
    const RGBA fresh = RGBA::New(r);
    EXPECT_TRUE(fresh.pix.empty());
    EXPECT_EQ(fresh.rect, Rectangle{});
    EXPECT_EQ(fresh.stride, 0);
    RGBA img = RGBA::New(Rect(0, 0, 8, 8));
    img.Reset(r);
    EXPECT_TRUE(img.pix.empty());
    EXPECT_EQ(img.rect, Rectangle{});
    EXPECT_EQ(img.stride, 0);
  }
}

}  // namespace
}  // namespace velkin::image
