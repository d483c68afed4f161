// Painting the screen allocates only when its pixel size changes.
#include <gtest/gtest.h>

#include "base/image.h"
#include "fontstore/fontstore.h"
#include "panelskin/brush.h"
#include "panelskin/picture.h"
#include "support/heap_window.h"
#include "vortalis/editor/screen.h"
#include "vortalis/response/geometry.h"

namespace vortalis {
namespace {

using window = velkin::testing::HeapWindow;

TEST(ScreenAllocations, CounterSeesAllocations) {
  long seen;
  {
    // The window counts the new and the delete alike, hence 2 below. The volatile pointer keeps
    // the compiler from dropping the pair as unused.
    window w;
    int* volatile p = new int(3);
    delete p;
    seen = w.Count();
  }
  EXPECT_EQ(seen, 2);
}

TEST(ScreenAllocations, NoneAfterTheFirstFrameAtASize) {
  for (double scale : {1.0, 2.0, 1.25}) {
    const auto size =
        velkin::image::Rect(0, 0, static_cast<int>(768 * scale), static_cast<int>(512 * scale));
    velkin::image::RGBA still = velkin::image::RGBA::New(size);
    velkin::image::RGBA img = velkin::image::RGBA::New(size);
    const std::array<float, 6> heard = {70, 60, 300, 1000, 0.5f, 4};
    velkin::panelskin::Brush brush;
    auto font = velkin::panelskin::ParseFont(velkin::fontstore::LiberationSansRegular(), 0.688);
    ASSERT_TRUE(font.has_value());
    brush.Reset(scale, *font);
    Screen s;
    const ScreenInput first{.setup = {.hostRate = 48000}, .heard = heard, .phase = 0};
    // The first frame at a size may allocate the screen's buffers, so it is painted before
    // counting starts.
    s.PaintCurve(brush, img, first);
    long count;
    {
      window w;
      for (uint32_t i = 1; i <= 8; ++i) {
        img.pix = still.pix;  // the same size: copies without allocating
        // A new phase each time, 0x08000000 up to 0x40000000, keeps the painter from reusing the
        // last curve, so the modelling is measured too.
        const ScreenInput in{.setup = {.hostRate = 48000}, .heard = heard, .phase = i << 27};
        s.PaintCurve(brush, img, in);
        Screen::PaintRange(brush, img, Grips(heard));
      }
      // Read while the window is open and checked after it closes, so that allocations made by the
      // test framework stay out of the count.
      count = w.Count();
    }
    EXPECT_EQ(count, 0) << scale;
  }
}

}  // namespace
}  // namespace vortalis
