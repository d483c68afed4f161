// Canvas text: what a default-look label and a layout measurement cost.
#include <benchmark/benchmark.h>

#include "panelkit/canvas.h"

namespace {

using namespace velkin;
using namespace velkin::panelkit;

// A 12-pixel label drawn into a 768 × 512 frame at scale 1, as a control's
// default look draws its value, with the faces and glyphs cached.
void BM_CanvasText12(benchmark::State& state) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 512));
  Canvas c;
  c.Target(img, 1);
  c.Clear(kColorBackground);
  for (auto _ : state) {
    c.Text(384, 260, 12, false, kAlignCenter, kColorText, "Feedback 42 %");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasText12);

// The same label bold at scale 2 (a 24-pixel face).
void BM_CanvasText12Scale2Bold(benchmark::State& state) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, 1536, 1024));
  Canvas c;
  c.Target(img, 2);
  c.Clear(kColorBackground);
  for (auto _ : state) {
    c.Text(384, 260, 12, true, kAlignCenter, kColorText, "Feedback 42 %");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CanvasText12Scale2Bold);

// Measuring the label through the process-wide cache and its mutex.
void BM_CanvasTextWidth12(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Canvas::TextWidth(12, false, "Feedback 42 %"));
  }
}
BENCHMARK(BM_CanvasTextWidth12);

}  // namespace

BENCHMARK_MAIN();
