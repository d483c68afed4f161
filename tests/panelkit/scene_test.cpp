// The canvas scene compared with its reference picture, and the proof that
// painting it again allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "fontstore/fontstore.h"
#include "pngdump/pngfile.h"
#include "pngdump/scene.h"
#include "support/expect_ok.h"

namespace velkin::panelkit {
namespace {

const std::string kReference = std::string(VELKIN_TEST_DATA) + "/canvas_scene.png";

// A run with the variable set to 1 writes the reference and then skips, so it never counts as a
// passed comparison. WritePNG's result converts to true on failure, hence ASSERT_FALSE.
TEST(CanvasScene, MatchesTheReferencePicture) {
  image::RGBA img = pngdump::NewSceneImage(2);
  Canvas c;
  pngdump::PaintScene(c, img, 2);
  const char* update = std::getenv("VORTALIS_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_FALSE(pngdump::WritePNG(kReference, img));
    GTEST_SKIP() << "wrote " << kReference;
  }
  auto want = pngdump::ReadPNG(kReference);
  ASSERT_OK(want) << " (run with VORTALIS_UPDATE_GOLDEN=1 to create it)";
  // Must stop the test on a mismatch: the loop below reads both pictures with coordinates taken
  // from img alone.
  ASSERT_EQ(want->rect, img.rect);
  int differing = 0;
  for (int y = 0; y < img.rect.max.y; ++y)
    for (int x = 0; x < img.rect.max.x; ++x) differing += !(want->At(x, y) == img.At(x, y));
  if (differing != 0) {
    const std::string fresh =
        (std::filesystem::temp_directory_path() / "canvas_scene.fresh.png").string();
    (void)pngdump::WritePNG(fresh, img);
    ADD_FAILURE() << differing << " pixels differ from " << kReference << "; this drawing is "
                  << fresh;
  }
}

TEST(CanvasScene, PaintsAtEveryScale) {
  // The scene at scale 1 and 1.5 has the scene's proportions and is not blank.
  for (double scale : {1.0, 1.5}) {
    image::RGBA img = pngdump::NewSceneImage(scale);
    EXPECT_EQ(img.rect.Dx(), static_cast<int>(pngdump::kSceneWidth * scale));
    Canvas c;
    pngdump::PaintScene(c, img, scale);
    const image::Color background = img.At(0, 0);
    EXPECT_EQ(background, kColorBackground);
    // Counts exact matches only, so glyph edge pixels blended with the background add nothing.
    int text = 0;
    for (int y = 0; y < img.rect.max.y; ++y)
      for (int x = 0; x < img.rect.max.x; ++x) text += img.At(x, y) == kColorText;
    EXPECT_GT(text, 20) << scale;
  }
}

// Storing through a volatile pointer is an observable effect, which keeps the compiler from
// removing the new/delete pair below.
int* volatile sink;

// Shows that the counters do register allocations; without this, the zeros expected in the next
// test could come from a counter that sees nothing.
TEST(CanvasAllocation, CounterSeesNewAndFreeType) {
  testing::StartCounting();
  sink = new int[4];
  delete[] sink;
  { fontstore::Face face(fontstore::FallbackFonts().bold, 17 * 64); }
  const testing::AllocCount n = testing::StopCounting();
  EXPECT_GT(n.news, 0u);
  if (testing::CountsMalloc()) {
    // Strictly more, because mallocs made on behalf of operator new could at best equal news.
    EXPECT_GT(n.mallocs, n.news);
  }
}

TEST(CanvasAllocation, RepeatedFramesAllocateNothing) {
  image::RGBA img = pngdump::NewSceneImage(2);
  Canvas c;
  pngdump::PaintScene(c, img, 2);  // the first frame builds the context, faces and glyphs
  (void)Canvas::TextWidth(12, false, "Depth");
  // Copied before counting starts, since the vector's own allocation would otherwise be counted.
  const std::vector<uint8_t> first = img.pix;

  testing::StartCounting();
  for (int frame = 0; frame < 3; ++frame) {
    pngdump::PaintScene(c, img, 2);
    (void)Canvas::TextWidth(12, false, "Depth");
  }
  // Counting ends before the expectations, so nothing they allocate is included.
  const testing::AllocCount n = testing::StopCounting();
  EXPECT_EQ(n.news, 0u);
  EXPECT_EQ(n.mallocs, 0u);
  EXPECT_EQ(img.pix, first);  // and every frame is the same picture
}

}  // namespace
}  // namespace velkin::panelkit
