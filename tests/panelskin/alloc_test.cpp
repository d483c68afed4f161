// Painting through the brush allocates nothing once the first frame at a
// size has been painted (and the glyphs its texts show have been drawn once):
// neither through operator new (the shared heap
// window) nor through malloc, which pixman and FreeType use (counted here
// where no sanitizer owns malloc).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "demo_skin.h"
#include "support/heap_window.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNT_MALLOC 1
namespace {
thread_local bool mallocCounting = false;
thread_local long mallocCalls = 0;
}  // namespace
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
#define VELKIN_EXPORT __attribute__((visibility("default")))
VELKIN_EXPORT void* malloc(size_t n) {
  if (mallocCounting) ++mallocCalls;
  return __libc_malloc(n);
}
VELKIN_EXPORT void* calloc(size_t n, size_t m) {
  if (mallocCounting) ++mallocCalls;
  return __libc_calloc(n, m);
}
VELKIN_EXPORT void* realloc(void* p, size_t n) {
  if (mallocCounting) ++mallocCalls;
  return __libc_realloc(p, n);
}
VELKIN_EXPORT void* aligned_alloc(size_t a, size_t n) {
  if (mallocCounting) ++mallocCalls;
  return __libc_memalign(a, n);
}
VELKIN_EXPORT int posix_memalign(void** out, size_t a, size_t n) {
  if (mallocCounting) ++mallocCalls;
  *out = __libc_memalign(a, n);
  return *out != nullptr ? 0 : 12;
}
VELKIN_EXPORT void free(void* p) {
  if (mallocCounting && p != nullptr) ++mallocCalls;
  __libc_free(p);
}
}
#endif

namespace velkin::panelskin {
namespace {

// Heap calls by this thread while open: operator new and delete, and malloc
// and free where they can be counted.
class Counter {
 public:
  Counter() {
#ifdef COUNT_MALLOC
    mallocCalls = 0;
    mallocCounting = true;
#endif
  }
  ~Counter() {
    stop();
  }
  long Count() {
    stop();
    return window_.Count() + mallocs_;
  }
  long Mallocs() {
    stop();
    return mallocs_;
  }

 private:
  void stop() {
#ifdef COUNT_MALLOC
    if (mallocCounting) mallocs_ = mallocCalls;
    mallocCounting = false;
#endif
  }
  testing::HeapWindow window_;
  long mallocs_ = 0;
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
