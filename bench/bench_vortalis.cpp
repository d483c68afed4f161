// The phaser over 512-frame stereo blocks, through ProcessAudio as the host
// bridge calls it. The "per_frame" counter is the time per stereo frame.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "framework/process/context.h"
#include "vortalis/engines/dsp.h"
#include "vortalis/engines/dsp_2008.h"
#include "vortalis/engines/studio_dsp.h"
#include "vortalis/processor/processor.h"

namespace {

constexpr int kFrames = 512;

struct stereoBlock {
  std::array<std::vector<float>, 2> loud, silent, out;
  std::unique_ptr<velkin::process::Context> ctx = velkin::process::NewContext(kFrames, nullptr);

  stereoBlock() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int ch = 0; ch < 2; ++ch) {
      loud[ch].resize(kFrames);
      silent[ch].assign(kFrames, 0.0f);
      out[ch].resize(kFrames);
      for (float& s : loud[ch]) s = d(rng);
    }
    ctx->input.Reserve(2);
    ctx->output.Reserve(2);
  }
  velkin::process::Context& bind(std::array<std::vector<float>, 2>& in) {
    ctx->input.Clear();
    ctx->output.Clear();
    for (int ch = 0; ch < 2; ++ch) {
      ctx->input.PushBack(in[ch]);
      ctx->output.PushBack(out[ch]);
    }
    return *ctx;
  }
};

void perFrame(benchmark::State& state, int framesPerIteration) {
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(framesPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::unique_ptr<velkin::framework::Processor> makeProcessor(int e) {
  auto p = vortalis::CreateProcessor(static_cast<vortalis::Edition>(e));
  if (p->Initialize(48000, kFrames)) std::abort();
  return p;
}

// Noise in every block.
void BM_ProcessAudio(benchmark::State& state) {
  auto p = makeProcessor(static_cast<int>(state.range(0)));
  stereoBlock b;
  auto& ctx = b.bind(b.loud);
  for (auto _ : state) {
    p->ProcessAudio(ctx);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, kFrames);
}
BENCHMARK(BM_ProcessAudio)->DenseRange(0, 4)->ArgName("edition");

// Silence after a loud burst: the state decays towards the engines'
// anti-denormal floor instead of into subnormal numbers, so the silent
// blocks must cost what the loud ones do.
void BM_SilenceAfterBurst(benchmark::State& state) {
  auto p = makeProcessor(static_cast<int>(state.range(0)));
  stereoBlock b;
  auto& loud = b.bind(b.loud);
  for (int i = 0; i < 8; ++i) p->ProcessAudio(loud);
  auto& silent = b.bind(b.silent);
  for (auto _ : state) {
    p->ProcessAudio(silent);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, kFrames);
}
BENCHMARK(BM_SilenceAfterBurst)->DenseRange(0, 4)->ArgName("edition");

// One loud block followed by fifteen silent ones, every iteration: the
// decay itself, where subnormal numbers would appear.
void BM_BurstThenDecay(benchmark::State& state) {
  auto p = makeProcessor(static_cast<int>(state.range(0)));
  stereoBlock b;
  for (auto _ : state) {
    p->ProcessAudio(b.bind(b.loud));
    auto& silent = b.bind(b.silent);
    for (int i = 0; i < 15; ++i) p->ProcessAudio(silent);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, 16 * kFrames);
}
BENCHMARK(BM_BurstThenDecay)->DenseRange(0, 4)->ArgName("edition");

// The engines alone, without the processor around them.
void BM_EngineReleased(benchmark::State& state) {
  vortalis::Phaser e;
  e.rate = 44100;
  e.Configure(vortalis::kDefaults);
  stereoBlock b;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      const float c = e.Coefficient();
      const float l = b.loud[0][i], r = b.loud[1][i];
      b.out[0][i] = e.Sample(0, l, c);
      b.out[1][i] = e.Sample(1, r, c);
    }
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, kFrames);
}
BENCHMARK(BM_EngineReleased);

// The Studio engine at the released engine's settings, five stages, the
// channels' sweeps 90 degrees apart and the glides moving: Depth and
// Feedback change every block, as under automation.
void BM_EngineStudio(benchmark::State& state) {
  vortalis::StudioPhaser e;
  vortalis::StudioSettings s{.depth = 30,
                             .feedback = 30,
                             .minimum = 300,
                             .maximum = 1000,
                             .rate = 0.1,
                             .stages = 5,
                             .sync = 0,
                             .spread = 90,
                             .shape = vortalis::LfoShape::kRoundedTriangle,
                             .bypass = false};
  e.Reset(44100, s);
  stereoBlock b;
  const vortalis::HostPosition host;
  bool up = false;
  for (auto _ : state) {
    up = !up;
    s.depth = up ? 40 : 30;
    s.feedback = up ? 40 : 30;
    e.SetTargets(s);
    e.Process(b.loud[0].data(), b.loud[1].data(), b.out[0].data(), b.out[1].data(), kFrames, host);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, kFrames);
}
BENCHMARK(BM_EngineStudio);

void BM_Engine2008(benchmark::State& state) {
  vortalis::Phaser2008 e;
  e.Configure(vortalis::kDefaults2008);
  stereoBlock b;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      b.out[0][i] = e.Sample(b.loud[0][i]);
      b.out[1][i] = e.Sample(b.loud[1][i]);
    }
    benchmark::DoNotOptimize(b.out[0].data());
  }
  perFrame(state, kFrames);
}
BENCHMARK(BM_Engine2008);

}  // namespace

BENCHMARK_MAIN();
