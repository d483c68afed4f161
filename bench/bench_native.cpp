// The native window's frame path: pixel conversion of a 1536 x 1024 frame
// against a plain memcpy of the same bytes, and presentation to a private
// Xvfb, whole and as a 1072 x 192 dirty rectangle, through PutImage bands and
// through shared memory, each with the round trip that makes the server finish
// drawing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/xvfb.h"
#include "ui/native/native.h"
#include "ui/native/pixfmt/pixfmt.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace {

using namespace velkin;

constexpr int kWidth = 1536;
constexpr int kHeight = 1024;

const image::RGBA& Frame() {
  static const image::RGBA frame = [] {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, kWidth, kHeight));
    for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = uint8_t(i * 2654435761u >> 24);
    return img;
  }();
  return frame;
}

void BM_Memcpy(benchmark::State& state) {
  const image::RGBA& src = Frame();
  std::vector<uint8_t> dst(src.pix.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.pix.data(), src.pix.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.pix.size()));
}
BENCHMARK(BM_Memcpy);

void Convert(benchmark::State& state, const pixfmt::Visual& v) {
  const image::RGBA& src = Frame();
  std::vector<uint8_t> dst(v.Stride(kWidth) * kHeight);
  for (auto _ : state) {
    if (pixfmt::Convert(v, dst, src, kWidth, kHeight, 0, kHeight)) state.SkipWithError("convert");
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.pix.size()));
}

void BM_Convert24(benchmark::State& state) {
  Convert(state, {24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF});
}
BENCHMARK(BM_Convert24);

void BM_Convert16(benchmark::State& state) {
  Convert(state, {16, 16, 32, false, 0xF800, 0x07E0, 0x1F});
}
BENCHMARK(BM_Convert16);

// One server with a host parent window for the presentation benchmarks.
struct Screen {
  std::unique_ptr<testing::Xvfb> server;
  std::unique_ptr<native::testing::Host> host;
  uint32_t parent = 0;
};

Screen* OpenScreen() {
  static Screen* screen = [] {
    auto* s = new Screen;
    s->server = testing::Xvfb::Start("1600x1200x24");
    if (!s->server) return s;
    s->server->Export();
    s->host = std::make_unique<native::testing::Host>(s->server->Display());
    if (s->host->Ok()) s->parent = s->host->CreateParent(kWidth, kHeight);
    return s;
  }();
  return screen;
}

// Presents the frame whole or as a 1072 x 192 rectangle, through shared
// memory when the server offers it or through PutImage bands.
void Present(benchmark::State& state, bool rect, bool shared) {
  Screen* s = OpenScreen();
  if (s->parent == 0) {
    state.SkipWithError("no Xvfb (package xvfb)");
    return;
  }
  native::Options o;
  o.size = {kWidth, kHeight};
  auto w = native::Window::Open(native::kPlatformX11, s->parent, o);
  if (!w) {
    state.SkipWithError(w.error().Message().c_str());
    return;
  }
  native::Window& win = **w;
  if (!shared) Backend(win).DisableSharedMemory();
  const image::RGBA& frame = Frame();
  if (win.Present(frame)) state.SkipWithError("present");  // the retained frame is valid
  if (shared && !Backend(win).SharedFrame()) state.SkipWithError("the server has no MIT-SHM");
  const image::Rectangle dirty = image::Rect(200, 400, 200 + 1072, 400 + 192);
  for (auto _ : state) {
    const Error err = rect ? win.PresentRect(frame, dirty) : win.Present(frame);
    if (err) state.SkipWithError(err.Message().c_str());
    // A round trip: the server has drawn everything sent before it answers.
    benchmark::DoNotOptimize(win.Alive());
  }
  const int64_t rows = rect ? 192 : kHeight;
  state.SetBytesProcessed(int64_t(state.iterations()) * rows * kWidth * 4);
  win.Close();
}

void BM_PresentWhole(benchmark::State& state) {
  Present(state, false, false);
}
BENCHMARK(BM_PresentWhole)->Unit(benchmark::kMillisecond);

void BM_PresentRect1072x192(benchmark::State& state) {
  Present(state, true, false);
}
BENCHMARK(BM_PresentRect1072x192)->Unit(benchmark::kMillisecond);

void BM_PresentWholeShm(benchmark::State& state) {
  Present(state, false, true);
}
BENCHMARK(BM_PresentWholeShm)->Unit(benchmark::kMillisecond);

void BM_PresentRect1072x192Shm(benchmark::State& state) {
  Present(state, true, true);
}
BENCHMARK(BM_PresentRect1072x192Shm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
