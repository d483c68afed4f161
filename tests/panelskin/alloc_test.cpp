// Painting through the brush allocates nothing once the first frame at a
// size has been painted (and the glyphs its texts show have been drawn once):
// neither through operator new nor through malloc, which pixman and FreeType
// use (the shared heap window counts both where no sanitizer owns malloc).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "demo_skin.h"
#include "support/heap_window.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNT_MALLOC 1  // the shared window counts the C allocator as well
#endif

namespace velkin::panelskin {
namespace {

// Heap calls by this thread while open: operator new and delete, and malloc
// and free where they can be counted.
class Counter {
 public:
  long Count() {
    stop();
    return heap_;
  }
  // Where the C allocator is counted, every heap call the window saw.
  long Mallocs() {
    stop();
    return testing::HeapWindow::SeesLocks() ? heap_ : 0;
  }

 private:
  void stop() {
    if (stopped_) return;
    heap_ = window_.Count();
    stopped_ = true;
  }
  testing::HeapWindow window_;
  long heap_ = 0;
  bool stopped_ = false;
};

std::vector<panelkit::State> states(int frame) {
  // Values move every frame; texts keep their length.
  const int depth = 10 + frame % 80;
  return {{0, depth / 100.0, std::to_string(depth) + " %", false, false, false},
          {1, (frame % 7) / 7.0, "50 %", frame % 3 == 0, false, false},
          {4, 1.0, "2.5 Hz", false, false, frame % 5 == 0}};
}

TEST(BrushAllocations, NoneAfterTheFirstFrameAtASize) {
  demo::Skin skin(demo::Artwork());
  for (double scale : {1.0, 2.0, 1.25}) {
    const int w = static_cast<int>(demo::kWidth * scale);
    const int h = static_cast<int>(demo::kHeight * scale);
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, w, h));
    std::vector<std::vector<panelkit::State>> frames;
    for (int f = 0; f < 24; ++f) frames.push_back(states(f));
    long first = 0;
    long firstMallocs = 0;
    {
      Counter c;
      skin.Paint(img, scale, frames[0]);
      firstMallocs = c.Mallocs();
      first = c.Count();
    }
    // The counter sees the first frame's caches being built.
    EXPECT_GT(first, 0) << scale;
#ifdef COUNT_MALLOC
    EXPECT_GT(firstMallocs, 0) << scale;
#else
    (void)firstMallocs;
#endif
    // Glyphs are rasterized once per character and pen fraction, so the
    // first pass over a set of values may still add to the glyph caches.
    for (int f = 1; f < 24; ++f) skin.Paint(img, scale, frames[static_cast<size_t>(f)]);
    const int paintsBefore = skin.KnobPaints();
    Counter c;
    for (int f = 0; f < 24; ++f) skin.Paint(img, scale, frames[static_cast<size_t>(f)]);
    const long mallocs = c.Mallocs();
    EXPECT_EQ(c.Count(), 0) << "scale " << scale << ", of which malloc " << mallocs;
    EXPECT_GT(skin.KnobPaints() - paintsBefore, 23) << "the knobs were really repainted";
  }
}

}  // namespace
}  // namespace velkin::panelskin
