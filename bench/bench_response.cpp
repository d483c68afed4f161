// The response model as the screen uses it: one response per frame, then one
// level per pixel column of the 536-unit screen at scales 1 and 2; from the
// frequency each time, and from points kept across frames as the screen does.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "vortalis/response/geometry.h"
#include "vortalis/response/response.h"

namespace {

void runColumns(benchmark::State& state, const vortalis::ModelSetup& setup) {
  const double scale = static_cast<double>(state.range(0));
  const int columns = static_cast<int>(536 * scale);
  const std::array<float, 6> settings = {30, 30, 300, 1000, 0.1f, 5};
  uint32_t phase = 0;
  for (auto _ : state) {
    phase += 0x01000000;
    const vortalis::Response r = vortalis::ResponseAt(setup, settings, phase);
    double sum = 0;
    for (int i = 0; i < columns; ++i) {
      sum += r.Decibels(vortalis::FrequencyAt((116 * scale + i + 0.5) / scale));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * columns);
}

void BM_ResponseColumnsReleased(benchmark::State& state) {
  runColumns(state, {.hostRate = 44100});
}
void BM_ResponseColumns2008(benchmark::State& state) {
  runColumns(state, {.hostRate = 44100, .early = true});
}

BENCHMARK(BM_ResponseColumnsReleased)->Arg(1)->Arg(2);
BENCHMARK(BM_ResponseColumns2008)->Arg(1)->Arg(2);

// A frame as the screen evaluates it: the columns' points on the unit circle
// are kept from frame to frame, and only the response moves with the phase.
void runFrame(benchmark::State& state, const vortalis::ModelSetup& setup) {
  const double scale = static_cast<double>(state.range(0));
  const int columns = static_cast<int>(536 * scale);
  const std::array<float, 6> settings = {30, 30, 300, 1000, 0.1f, 5};
  const vortalis::Response first = vortalis::ResponseAt(setup, settings, 0);
  std::vector<vortalis::Response::Tone> tones(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    tones[static_cast<size_t>(i)] =
        first.ToneAt(vortalis::FrequencyAt((116 * scale + i + 0.5) / scale));
  }
  uint32_t phase = 0;
  for (auto _ : state) {
    phase += 0x01000000;
    const vortalis::Response r = vortalis::ResponseAt(setup, settings, phase);
    double sum = 0;
    for (const auto& tone : tones) sum += r.Decibels(tone);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * columns);
}

void BM_ResponseFrameReleased(benchmark::State& state) {
  runFrame(state, {.hostRate = 44100});
}
void BM_ResponseFrame2008(benchmark::State& state) {
  runFrame(state, {.hostRate = 44100, .early = true});
}

BENCHMARK(BM_ResponseFrameReleased)->Arg(1)->Arg(2);
BENCHMARK(BM_ResponseFrame2008)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
