#include "vortalis/screen.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "panelskin/brush.h"
#include "vortalis/geometry.h"

namespace vortalis {
namespace {

constexpr image::Color kAmber{255, 154, 46, 255};
constexpr image::Color kLabelInk{224, 140, 56, 255};
constexpr double kLabelSize = 10.5;

struct GridLine {
  double frequency;
  std::string_view label;
};
constexpr GridLine kGrid[] = {
    {20, "20 Hz"},   {50, "50"},    {100, "100"},  {200, "200"},    {500, "500"},
    {1000, "1 kHz"}, {2000, "2 k"}, {5000, "5 k"}, {10000, "10 k"}, {20000, "20 k"},
};

std::array<float, kBeamLightSize> buildBeamLight() {
  std::array<float, kBeamLightSize> t{};
  for (int i = 0; i < kBeamLightSize; ++i) {
    const double a = i / 8.0;
    t[static_cast<size_t>(i)] = static_cast<float>(
        std::exp(-a * a / 1.1) + 0.3 * std::exp(-a / 2.6) + 0.1 * std::exp(-a / 9));
  }
  return t;
}

// Built when the library loads, before any editor paints.
const std::array<float, kBeamLightSize> beamLight = buildBeamLight();

image::Rectangle screenPixels(const velkin::panelskin::Brush& brush, const image::RGBA& img) {
  return brush.Pixels(kScreenX, kScreenY, kScreenWidth, kScreenHeight).Intersect(img.Rect);
}

// The coverage of a thin rectangle at strength: the grid's lines.
auto lineBox(const velkin::panelskin::Brush& brush, double x, double y, double w, double h,
             double strength) {
  return [&brush, x, y, w, h, strength](double px, double py) {
    return strength * brush.Cover(-std::min({px - x, x + w - px, py - y, y + h - py}));
  };
}

// Inlined into the screen's pixel loop, which calls it for every pixel.
inline void addLight(uint8_t* p, float light) {
  if (!(light >= 0.004f)) return;
  const float l2 = light * light;
  p[0] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[0]) + 290 * light));
  p[1] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[1]) + 60 * light + 115 * l2));
  p[2] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[2]) + 70 * l2 * light));
}

}  // namespace

const std::array<float, kBeamLightSize>& BeamLight() {
  return beamLight;
}

void Add(uint8_t* p, float light) {
  addLight(p, light);
}

void Screen::PaintScreen(velkin::panelskin::Brush& brush, image::RGBA& plate) {
  for (const GridLine& g : kGrid) {
    const double x = AxisX(g.frequency);
    brush.Shade(plate, x - 1.35, 251, 2.7, 93, kAmber,
                lineBox(brush, x - 0.35, 252, 0.7, 91, 0.16));
    brush.Text(plate, x, kScreenTicksY, kLabelSize, kLabelInk, g.label);
  }
  brush.Shade(plate, 119, 293.65, 530, 2.7, kAmber, lineBox(brush, 120, 294.65, 528, 0.7, 0.22));
}

void Screen::PaintRange(const velkin::panelskin::Brush& brush, image::RGBA& still,
                        std::array<double, 2> grips) {
  const double scale = brush.Scale();
  const double left = std::min(grips[0], grips[1]);
  const double right = std::max(grips[0], grips[1]);
  const image::Rectangle r = screenPixels(brush, still);
  for (int i = r.Min.X; i < r.Max.X; ++i) {
    const double px = (i + 0.5) / scale;
    const double inside = std::min(px - left, right - px);
    const double edge = std::min(std::fabs(px - left), std::fabs(px - right));
    const double strength = 0.28 * std::exp(-edge / 0.8) + 0.1 / (1 + std::exp(-2 * inside));
    if (!(strength >= 0.004)) continue;  // invisible columns, the most of them
    for (int j = r.Min.Y; j < r.Max.Y; ++j) {
      const double py = (j + 0.5) / scale;
      const double v = std::min({(py - kScreenY) / 30, (kScreenY + kScreenHeight - py) / 6, 1.0});
      velkin::panelskin::Blend(still.Pix.data() + still.PixOffset(i, j), kAmber, strength * v);
    }
  }
}

void Screen::Reset() {
  glow_.clear();
  curve_.clear();
  glowWidth_ = 0;
  glowHeight_ = 0;
}

void Screen::PaintCurve(const velkin::panelskin::Brush& brush, image::RGBA& img,
                        const ScreenInput& in) {
  const double scale = brush.Scale();
  const image::Rectangle r = screenPixels(brush, img);
  const int g = r.Min.X;
  const int top = r.Min.Y;
  const int w = r.Dx();
  const int h = r.Dy();
  if (w != glowWidth_ || h != glowHeight_) {
    // A new pixel size starts the afterglow over.
    const size_t columns = static_cast<size_t>(w);
    glow_.assign(columns * static_cast<size_t>(h), 0.0f);
    curve_.assign(columns, 0.0);
    slope_.assign(columns, 0.0);
    fade_.assign(columns, 0.0f);
    beam_.assign(columns, 0.0);
    glowWidth_ = w;
    glowHeight_ = h;
  }
  phase_ = in.phase;
  if (w == 0 || h == 0) return;

  const Response response = ResponseAt(in.setup, in.heard, in.phase);
  for (int i = 0; i < w; ++i) {
    const double x = (g + i + 0.5) / scale;
    const double y = kScreenZero - kScreenDecibel * response.Decibels(FrequencyAt(x));
    // Two units inside the screen's top and three inside its bottom.
    curve_[static_cast<size_t>(i)] = std::clamp(y, 253.0, 343.0);
  }

  const double beamX = AxisX(Sweep(in.setup, in.heard, in.phase));
  // The x of half the sample rate: the screen is dark above it.
  const double end =
      std::min(kAxisX + kAxisWidth * std::log(HostRateOf(in.setup) / 2 / kAxisLowest) /
                            std::log(kAxisHighestRatio),
               kScreenX + kScreenWidth);
  for (int i = 0; i < w; ++i) {
    const size_t c = static_cast<size_t>(i);
    const double rise = (curve_[static_cast<size_t>(std::min(i + 1, w - 1))] -
                         curve_[static_cast<size_t>(std::max(i - 1, 0))]) *
                        scale * 0.5;
    // The cosine of the curve's slope turns vertical distance into distance
    // across the beam.
    slope_[c] = 1 / std::sqrt(rise * rise + 1);
    const double x = (g + i + 0.5) / scale;
    fade_[c] =
        static_cast<float>(std::clamp(std::min((x - kScreenX) / 14, (end - x) / 14), 0.0, 1.0));
    beam_[c] = 0.22 * std::exp(-(x - beamX) * (x - beamX) / 3);
  }

  // Row by row, so the glow and the frame are walked in memory order.
  const float* table = beamLight.data();
  for (int j = 0; j < h; ++j) {
    const double y = (top + j + 0.5) / scale;
    // The sweep beam grows brighter toward the bottom of the screen.
    const double depth = (y - kScreenY) / kScreenHeight;
    float* glow = glow_.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
    uint8_t* pixel = img.Pix.data() + img.PixOffset(g, top + j);
    for (int i = 0; i < w; ++i, pixel += 4) {
      const size_t c = static_cast<size_t>(i);
      const double at = 8 * (std::fabs(y - curve_[c]) * slope_[c]);
      float curveLight = 0;
      if (at < kBeamLightSize - 1) {  // NaN and far pixels get no curve light
        const int k = static_cast<int>(at);
        const float t0 = table[k];
        curveLight = t0 + (table[k + 1] - t0) * static_cast<float>(at - k);
      }
      const float light = (static_cast<float>(beam_[c] * depth) + curveLight) * fade_[c];
      float lit = std::max(glow[c] * 0.5f, light);
      // Light this faint is long invisible; ending its halving here keeps the
      // buffer out of slow subnormal arithmetic.
      if (lit < 1e-30f) lit = 0;
      glow[c] = lit;
      addLight(pixel, lit);
    }
  }
}

}  // namespace vortalis
