// The vector engine's drawing costs at frame size: a filled circle, a stroked
// polyline and a full clear of the 768 x 512 panel frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/context.h"

namespace {

struct Frame {
  Frame() : data(768 * 512 * 4, 0) {
    image = gfx::NewImage(data, 768, 512, 768 * 4);
    ctx = gfx::NewContextForImage(&image);
  }
  std::vector<uint8_t> data;
  gfx::Image image;
  std::unique_ptr<gfx::Context> ctx;
};

// An anti-aliased disc 128 pixels across.
void BM_FillCircle128(benchmark::State& state) {
  Frame f;
  f.ctx->Clear(gfx::kWhite);
  f.ctx->SetColor(gfx::Color{40, 90, 200, 255});
  for (auto _ : state) {
    f.ctx->FillCircle(384.3, 256.7, 64);
    benchmark::DoNotOptimize(f.data.data());
  }
}
BENCHMARK(BM_FillCircle128);

// A 200-pixel polyline (20 segments) stroked 3 pixels wide with round joins.
void BM_StrokePolyline200Width3(benchmark::State& state) {
  Frame f;
  f.ctx->Clear(gfx::kWhite);
  f.ctx->SetColor(gfx::Color{10, 10, 10, 255});
  f.ctx->SetLineWidth(3);
  f.ctx->BeginPath();
  f.ctx->MoveTo(200, 250);
  for (int i = 1; i <= 20; ++i) f.ctx->LineTo(200 + 10 * i, 250 + 6 * std::sin(i * 0.9));
  for (auto _ : state) {
    f.ctx->Stroke();
    benchmark::DoNotOptimize(f.data.data());
  }
}
BENCHMARK(BM_StrokePolyline200Width3);

void BM_Clear768x512(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    f.ctx->Clear(gfx::Color{20, 30, 40, 255});
    benchmark::DoNotOptimize(f.data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_Clear768x512);

}  // namespace

BENCHMARK_MAIN();
