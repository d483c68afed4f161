// The response screen per frame: the curve and beam with their afterglow at
// scales 1 and 2 (and at scale 2 with each width of the light loop), against
// copying the still image that every frame starts from; and the range glow,
// drawn whenever a control changes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "base/image.h"
#include "fontstore/fontstore.h"
#include "panelskin/brush.h"
#include "panelskin/picture.h"
#include "vortalis/editor/screen.h"
#include "vortalis/response/geometry.h"

namespace {

using velkin::image::RGBA;

constexpr std::array<float, 6> kHeard = {70, 60, 300, 1000, 0.5f, 4};

void resetBrush(velkin::panelskin::Brush& brush, double scale) {
  auto font = velkin::panelskin::ParseFont(velkin::fontstore::LiberationSansRegular(), 0.688);
  if (font) brush.Reset(scale, *font);
}

RGBA frameAt(double scale) {
  return RGBA::New(
      velkin::image::Rect(0, 0, static_cast<int>(768 * scale), static_cast<int>(512 * scale)));
}

void BM_ScreenCurve(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  RGBA img = frameAt(scale);
  velkin::panelskin::Brush brush;
  resetBrush(brush, scale);
  vortalis::Screen screen;
  vortalis::ScreenInput in{.setup = {.hostRate = 44100}, .heard = kHeard, .phase = 0};
  for (auto _ : state) {
    in.phase += 0x00400000;  // the LFO moves between frames
    screen.PaintCurve(brush, img, in);
    benchmark::ClobberMemory();
  }
}

// The same frames with each width of the light loop the processor has (4
// or 8 pixels at a time): the picture is the same, the time not.
void BM_ScreenCurveLanes(benchmark::State& state) {
  const int widest = vortalis::Screen::Lanes();
  if (!vortalis::Screen::SetLanes(static_cast<int>(state.range(1)))) {
    state.SkipWithError("this processor lacks that width");
    return;
  }
  BM_ScreenCurve(state);
  (void)vortalis::Screen::SetLanes(widest);
}

void BM_ScreenCopyStill(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  const RGBA still = frameAt(scale);
  RGBA img = frameAt(scale);
  for (auto _ : state) {
    std::memcpy(img.pix.data(), still.pix.data(), still.pix.size());
    benchmark::ClobberMemory();
  }
}

void BM_ScreenRange(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  RGBA img = frameAt(scale);
  velkin::panelskin::Brush brush;
  resetBrush(brush, scale);
  for (auto _ : state) {
    vortalis::Screen::PaintRange(brush, img, vortalis::Grips(kHeard));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ScreenCurve)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenCurveLanes)->Args({2, 4})->Args({2, 8})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenCopyStill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenRange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
