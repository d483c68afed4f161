// The skin brush: decoding the artwork, resizing a knob, compositing sprites
// over a frame, and resampling a panel picture onto a plate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "artfixtures/fixtures.h"
#include "panelskin/brush.h"
#include "panelskin/compose.h"
#include "panelskin/picture.h"
#include "panelskin/resample.h"

namespace velkin::panelskin {
namespace {

// Expands packed RGB triples into RGBA pixels with full alpha. The source index steps by 3 and the
// target by 4, so pixel 2 is read from bytes 6 to 8 and written to bytes 8 to 11. The loop is
// bounded by rgb, not by the picture, so rgb must hold whole triples and no more than w * h of
// them.
image::RGBA opaque(const std::vector<uint8_t>& rgb, int w, int h) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, w, h));
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    img.pix[j] = rgb[i], img.pix[j + 1] = rgb[i + 1], img.pix[j + 2] = rgb[i + 2];
    img.pix[j + 3] = 255;
  }
  return img;
}

void BM_DecodePanelJPEG(benchmark::State& state) {
  // The picture is encoded once, outside the loop, so that only decoding is timed.
  const std::vector<uint8_t> data =
      artfixtures::EncodeJPEG(artfixtures::PanelRGB(1536, 1024), 1536, 1024, 92);
  for (auto _ : state) {
    auto img = Picture(data, 1536, 1024);
    if (!img) state.SkipWithError(img.error().Message().c_str());
    benchmark::DoNotOptimize(img);
  }
  // This is the compressed size, to set the decoding time against the input length.
  state.counters["bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_DecodePanelJPEG)->Unit(benchmark::kMillisecond);

void BM_DecodeKnobPNG(benchmark::State& state) {
  const std::vector<uint8_t> data =
      artfixtures::EncodeStraightPNG(artfixtures::KnobStraight(320), 320, 320);
  for (auto _ : state) {
    auto img = Picture(data, 320, 320);
    if (!img) state.SkipWithError(img.error().Message().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.counters["bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_DecodeKnobPNG)->Unit(benchmark::kMillisecond);

// The project's own artwork files, one by one.
void BM_DecodeArtwork(benchmark::State& state) {
  struct File {
    const char* name;
    int w, h;
  };
  // The benchmark argument is an index into this table, so a new entry also needs a wider
  // DenseRange below, whose bounds are inclusive. The sizes are passed to Picture with the file's
  // bytes and must change along with the artwork.
  constexpr File kFiles[] = {{"panel.jpg", 1536, 1024}, {"knob.png", 320, 320},
                             {"cap.png", 208, 208},     {"lamp-off.png", 120, 120},
                             {"lamp-on.png", 120, 120}, {"grip.png", 124, 106}};
  const File& f = kFiles[state.range(0)];
  std::ifstream in(std::string(VELKIN_ARTWORK_DIR) + "/" + f.name, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  state.SetLabel(f.name);
  for (auto _ : state) {
    auto img = Picture(data, f.w, f.h);
    if (!img) state.SkipWithError(img.error().Message().c_str());
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_DecodeArtwork)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// What Resized does on its first call for the knob at scale 2.
void BM_ResizeKnob320To228(benchmark::State& state) {
  const image::RGBA knob = artfixtures::Knob(320);
  // 228 is the knob's width of 2 * 56 * 352 / 347 = 113.6 units, doubled to 227.2 pixels and
  // rounded up. One destination serves all iterations, which keeps its allocation out of the
  // timing.
  image::RGBA dst = image::RGBA::New(image::Rect(0, 0, 228, 228));
  for (auto _ : state) {
    ResampleCatmullRom(dst, knob);
    benchmark::DoNotOptimize(dst.pix.data());
  }
}
BENCHMARK(BM_ResizeKnob320To228)->Unit(benchmark::kMillisecond);

// The panel picture onto a plate at scale 1, 2 (same size), 3 and 4.
void BM_ResamplePanel(benchmark::State& state) {
  const image::RGBA panel = opaque(artfixtures::PanelRGB(1536, 1024), 1536, 1024);
  const auto scale = static_cast<int>(state.range(0));
  // Scale 1 halves the 1536 x 1024 source, scale 2 matches it, and 3 and 4 enlarge it.
  image::RGBA plate = image::RGBA::New(image::Rect(0, 0, 768 * scale, 512 * scale));
  for (auto _ : state) {
    ResampleCatmullRom(plate, panel);
    benchmark::DoNotOptimize(plate.pix.data());
  }
}
BENCHMARK(BM_ResamplePanel)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// A cached sprite composited over a 1536 × 1024 frame (scale 2): the 228-pixel
// knob, and a picture with alpha as large as the frame.
void BM_SpriteOverFrame(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  const image::RGBA knob = artfixtures::Knob(320);
  image::RGBA veil = image::RGBA::New(image::Rect(0, 0, 1536, 1024));
  for (size_t i = 0; i < veil.pix.size(); i += 4) {
    // Alpha rises from left to right by one every 6 columns: column 600 gets 100 and the last,
    // 1535, gets 255, so the value just fits a byte.
    const auto a = static_cast<uint8_t>((i / 4) % 1536 / 6);
    // Half of alpha keeps the colour from exceeding it, as a premultiplied pixel requires.
    veil.pix[i] = veil.pix[i + 1] = veil.pix[i + 2] = static_cast<uint8_t>(a / 2);
    veil.pix[i + 3] = a;
  }
  image::RGBA frame = opaque(artfixtures::PanelRGB(1536, 1024), 1536, 1024);
  Brush brush;
  // Sprite takes its rectangle in unscaled units, so at scale 2 the 768 x 512 veil covers the
  // whole 1536 x 1024 frame.
  brush.Reset(2, Font{});
  const double half = 56.0 * 352 / 347;
  // The frame is not restored between iterations, so each sprite lands on the result of the one
  // before and no copying is timed.
  for (auto _ : state) {
    if (whole) {
      brush.Sprite(frame, veil, 0, 0, 768, 512);
    } else {
      brush.Sprite(frame, knob, 300 - half, 127 - half, 2 * half, 2 * half);
    }
    benchmark::DoNotOptimize(frame.pix.data());
  }
}
BENCHMARK(BM_SpriteOverFrame)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The knob's body as a turn paints it at scale 1, 2 and 3: the resized
// picture turned by two angles 40° apart and cross-faded into its box.
void BM_KnobTurnMix(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  const double half = 56.0 * 352 / 347;
  // Rounding up keeps the fractional edge pixel: the sizes are 114, 228 and 341 at scales 1, 2 and
  // 3.
  const int size = static_cast<int>(std::ceil(2 * half * scale));
  const image::RGBA knob = artfixtures::Knob(320);
  image::RGBA body = image::RGBA::New(image::Rect(0, 0, size, size));
  ResampleCatmullRom(body, knob);
  // The box leaves 2 units around the knob on each side, with the near edges truncated and the far
  // edges rounded up so that it never shrinks. At scale 1 it runs from (241, 68) to (359, 186).
  const image::Rectangle box = image::Rect(static_cast<int>((300 - half - 2) * scale),
                                           static_cast<int>((127 - half - 2) * scale),
                                           static_cast<int>(std::ceil((300 + half + 2) * scale)),
                                           static_cast<int>(std::ceil((127 + half + 2) * scale)));
  image::RGBA turned = image::RGBA::New(box);
  Compositor compose;
  double turn = 0;
  for (auto _ : state) {
    // The angle changes on every iteration and wraps within 0 to 40 degrees, so the timing covers
    // many positions instead of one: 38.61 is followed by 2.12.
    turn = std::fmod(turn + 3.51, 40.0);
    const auto by = [&](double degrees) {
      const double theta = degrees * std::numbers::pi / 180, c = std::cos(theta),
                   s = std::sin(theta);
      // The translation puts the body's centre on the knob's centre at any angle. At 0 degrees and
      // scale 1, with size 114, it is 300 - 57 = 243 and 127 - 57 = 70.
      return Affine{
          c, -s, s, c, 300 * scale - (c - s) * size / 2, 127 * scale - (s + c) * size / 2};
    };
    // The two angles stay 40 degrees apart while the weight follows the turn, rounded into 0 to
    // 256: a turn of 10 mixes 10 and -30 degrees with weight 64.
    compose.Mix(turned, body, by(turn), by(turn - 40),
                static_cast<unsigned>(0.5 + 256 * turn / 40));
    benchmark::DoNotOptimize(turned.pix.data());
  }
}
BENCHMARK(BM_KnobTurnMix)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velkin::panelskin

BENCHMARK_MAIN();
