// The phaser's engines over 512-frame stereo blocks. Reported time is per
// block; the "frame" rate counter gives ns per stereo frame as its inverse.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "vortalis/dsp.h"
#include "vortalis/dsp_2008.h"

namespace {

constexpr int kFrames = 512;

struct stereoBlock {
  std::array<std::vector<float>, 2> in, out;
  explicit stereoBlock(bool silent) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(kFrames);
      out[ch].resize(kFrames);
      for (float& s : in[ch]) s = silent ? 0.0f : d(rng);
    }
  }
};

void runReleased(vortalis::phaser& p, stereoBlock& b) {
  for (int i = 0; i < kFrames; ++i) {
    const float c = p.coefficient();
    const float l = b.in[0][i], r = b.in[1][i];
    b.out[0][i] = p.sample(0, l, c);
    b.out[1][i] = p.sample(1, r, c);
  }
}

void run2008(vortalis::phaser2008& p, stereoBlock& b) {
  for (int i = 0; i < kFrames; ++i) {
    b.out[0][i] = p.sample(b.in[0][i]);
    b.out[1][i] = p.sample(b.in[1][i]);
  }
}

void BM_EngineReleased(benchmark::State& state) {
  vortalis::phaser p;
  p.rate = 44100;
  p.configure({30, 30, 300, 1000, 0.1f, 5});
  stereoBlock b(false);
  for (auto _ : state) {
    runReleased(p, b);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(kFrames),
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EngineReleased);

void BM_Engine2008(benchmark::State& state) {
  vortalis::phaser2008 p;
  p.configure({100, 70, 440, 1600, 0, 5});
  stereoBlock b(false);
  for (auto _ : state) {
    run2008(p, b);
    benchmark::DoNotOptimize(b.out[0].data());
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(kFrames),
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Engine2008);

}  // namespace

BENCHMARK_MAIN();
