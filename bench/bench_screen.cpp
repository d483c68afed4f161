// The response screen per frame: the curve and beam with their afterglow at
// scales 1 and 2 (and at scale 2 with each width of the light loop), against
// copying the still image that every frame starts from; the same on a kept
// frame with Depth moving, for one curve and for two (a channel each, as the
// Studio face shows them); and the range glow, drawn whenever a control
// changes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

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

// Depth moving on every frame of a kept frame: the frame as the previous
// one left it, the still image under it, the damage collected.
struct KeptFrames {
  explicit KeptFrames(double scale) : still(frameAt(scale)), img(frameAt(scale)) {
    resetBrush(brush, scale);
    std::memcpy(img.pix.data(), still.pix.data(), still.pix.size());
  }
  // The next frame's settings: Depth a step on, the LFO a step on.
  void Step() {
    heard[0] = heard[0] >= 95 ? 5 : heard[0] + 1.3f;
    phase += 0x00400000;
  }
  vortalis::Response At(uint32_t offset) const {
    return vortalis::ResponseAt(setup, heard, phase + offset);
  }
  double SweepAt(uint32_t offset) const { return vortalis::Sweep(setup, heard, phase + offset); }

  RGBA still, img;
  velkin::panelskin::Brush brush;
  vortalis::ModelSetup setup{.hostRate = 44100};
  std::array<float, 6> heard = kHeard;
  uint32_t phase = 0;
  std::vector<velkin::image::Rectangle> damage;
};

void BM_ScreenKeptOne(benchmark::State& state) {
  KeptFrames f(static_cast<double>(state.range(0)));
  vortalis::Screen screen;
  for (auto _ : state) {
    f.Step();
    f.damage.clear();
    screen.PaintResponse(f.brush, f.img, f.At(0), f.SweepAt(0), 44100, f.phase, f.still, f.damage);
    benchmark::ClobberMemory();
  }
}

// The right channel a quarter cycle ahead of the left.
void BM_ScreenKeptTwo(benchmark::State& state) {
  KeptFrames f(static_cast<double>(state.range(0)));
  vortalis::Screen left, right;
  constexpr uint32_t kQuarter = 0x40000000;
  for (auto _ : state) {
    f.Step();
    f.damage.clear();
    const vortalis::Response a = f.At(0), b = f.At(kQuarter);
    vortalis::Screen::PaintResponses(
        f.brush, f.img, {&left, &right},
        {vortalis::Screen::Light{a, f.SweepAt(0)}, vortalis::Screen::Light{b, f.SweepAt(kQuarter)}},
        44100, f.phase, &f.still, &f.damage);
    benchmark::ClobberMemory();
  }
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
BENCHMARK(BM_ScreenKeptOne)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenKeptTwo)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenCopyStill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenRange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
