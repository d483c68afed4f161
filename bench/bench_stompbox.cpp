// The stomp-box skin: an animated frame (only the LFO phase moved) and a
// frame with a knob turned, against copying the still image alone; the
// first paint after a resize, and decoding the artwork.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../tests/vortalis/harness.h"
#include "panelskin/compose.h"
#include "vortalis/editor/stompbox.h"
#include "vortalis/processor/processor.h"
#include "vortalis/response/geometry.h"

namespace {

using velkin::image::RGBA;
using velkin::panelkit::State;
using namespace vortalis;

RGBA frame(double scale) {
  return RGBA::New(velkin::image::Rect(0, 0, static_cast<int>(std::lround(kEditorWidth * scale)),
                                       static_cast<int>(std::lround(kEditorHeight * scale))));
}

std::vector<State> states(const Processor& p) {
  std::vector<State> s;
  for (uint32_t id = 0; id < kControlCount; ++id) {
    const double v = p.DefaultNormalized(id);
    s.push_back({.id = id, .value = v, .text = ValueText(id, p.Plain(id, v))});
  }
  return s;
}

struct rig {
  explicit rig(double scale) : skin(*p, *LoadArtwork().value()), img(frame(scale)), s(states(*p)) {
    (void)p->Initialize(44100, 4096);
    skin.Paint(img, scale, s);
  }
  std::unique_ptr<Processor> p = CreateProcessor(kRetainedGUI);
  Stompbox skin;
  RGBA img;
  std::vector<State> s;
  vortalis::testing::block b{64};
};

void BM_AnimatedFrame(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  rig r(scale);
  for (auto _ : state) {
    state.PauseTiming();
    r.b.run(*r.p);  // the phase moves
    state.ResumeTiming();
    r.skin.Paint(r.img, scale, r.s);
    benchmark::DoNotOptimize(r.img.pix.data());
  }
}
BENCHMARK(BM_AnimatedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Depth turned a step every frame: the knob's part, the still image and the
// frame painted anew.
void BM_KnobTurn(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  rig r(scale);
  double depth = 0;
  for (auto _ : state) {
    depth = depth >= 0.95 ? 0.05 : depth + 0.013;
    r.s[kDepthId].value = depth;
    r.skin.Paint(r.img, scale, r.s);
    benchmark::DoNotOptimize(r.img.pix.data());
  }
}
BENCHMARK(BM_KnobTurn)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The floor of any frame: copying the still image alone.
void BM_StillCopy(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  rig r(scale);
  for (auto _ : state) {
    velkin::panelskin::Copy(r.img, r.img.rect, r.skin.Still(), r.skin.Still().rect.min);
    benchmark::DoNotOptimize(r.img.pix.data());
  }
}
BENCHMARK(BM_StillCopy)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// A scale change on a frame of the same size: parts and still image anew.
// With "fresh" every paint is at a scale never painted before in the process
// (the plate and the knobs' shadows are made too); without, the scale goes
// back and forth between two that were painted before (they are reused).
void BM_FirstPaintAfterResize(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  const bool fresh = state.range(1) != 0;
  rig r(scale);
  static int nudges = 0;
  bool nudge = false;
  for (auto _ : state) {
    nudge = !nudge;
    const double at = fresh ? scale * (1 + 1e-9 * ++nudges) : nudge ? scale * (1 + 1e-9) : scale;
    r.skin.Paint(r.img, at, r.s);
    benchmark::DoNotOptimize(r.img.pix.data());
  }
}
BENCHMARK(BM_FirstPaintAfterResize)
    ->ArgNames({"scale", "fresh"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A new skin's first frame, as an editor opening paints it: the process has
// painted this scale before (another editor, or an earlier opening).
void BM_NewSkinFirstFrame(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  rig warm(scale);
  for (auto _ : state) {
    Stompbox skin(*warm.p, *LoadArtwork().value());
    skin.Paint(warm.img, scale, warm.s);
    benchmark::DoNotOptimize(warm.img.pix.data());
  }
}
BENCHMARK(BM_NewSkinFirstFrame)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DecodeArtwork(benchmark::State& state) {
  for (auto _ : state) {
    auto art = DecodeArtwork(EmbeddedArtwork());
    benchmark::DoNotOptimize(art);
  }
}
BENCHMARK(BM_DecodeArtwork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
