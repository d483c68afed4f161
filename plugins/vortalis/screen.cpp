#include "vortalis/screen.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "vortalis/geometry.h"

namespace vortalis {
namespace {

constexpr image::Color kAmber{255, 154, 46, 255};
constexpr image::Color kLabelInk{224, 140, 56, 255};
constexpr double kLabelSize = 10.5;
// Height of the capitals of the canvas's face (Liberation Sans) per em, so
// the labels' capitals sit centred on their line.
constexpr double kLabelCapitals = 0.688;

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

// Every frame pixel a logical rectangle touches.
image::Rectangle pixels(double x, double y, double w, double h, double scale) {
  const auto lo = [](double v) { return static_cast<int>(std::floor(v)); };
  const auto hi = [](double v) { return static_cast<int>(std::ceil(v)); };
  return image::Rect(lo(x * scale), lo(y * scale), hi((x + w) * scale), hi((y + h) * scale));
}

image::Rectangle screenPixels(const image::RGBA& img, double scale) {
  return pixels(kScreenX, kScreenY, kScreenWidth, kScreenHeight, scale).Intersect(img.Rect);
}

// Anti-aliased coverage of a signed distance in logical units (negative
// inside): 1 half a pixel inside the edge, 0 half a pixel outside.
double cover(double distance, double scale) {
  return std::clamp(0.5 - distance * scale, 0.0, 1.0);
}

// Mixes ink into one pixel by strength (0 … 1); the pixel keeps its alpha.
void blend(uint8_t* p, image::Color ink, double strength) {
  if (!(strength > 0)) return;  // NaN and negative strengths blend nothing
  const int a = static_cast<int>(std::min(strength, 1.0) * 256 + 0.5);
  const uint8_t inks[3] = {ink.R, ink.G, ink.B};
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<uint8_t>((p[c] * (256 - a) + inks[c] * a + 128) >> 8);
}

// The coverage of a thin rectangle at strength: the grid's lines.
struct lineBox {
  double x, y, w, h, strength;
  double operator()(double px, double py, double scale) const {
    const double inside = std::min({px - x, x + w - px, py - y, y + h - py});
    return strength * cover(-inside, scale);
  }
};

// Blends ink into every pixel of a logical rectangle by the line's coverage
// at the pixel centre.
void shade(image::RGBA& img, double scale, double x, double y, double w, double h,
           const lineBox& line) {
  const image::Rectangle r = pixels(x, y, w, h, scale).Intersect(img.Rect);
  for (int j = r.Min.Y; j < r.Max.Y; ++j) {
    for (int i = r.Min.X; i < r.Max.X; ++i) {
      const double s = line((i + 0.5) / scale, (j + 0.5) / scale, scale);
      if (s > 0) blend(img.Pix.data() + img.PixOffset(i, j), kAmber, s);
    }
  }
}

}  // namespace

const std::array<float, kBeamLightSize>& BeamLight() {
  return beamLight;
}

void AddLight(uint8_t* p, float light) {
  if (!(light >= 0.004f)) return;
  const float l2 = light * light;
  p[0] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[0]) + 290 * light));
  p[1] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[1]) + 60 * light + 115 * l2));
  p[2] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[2]) + 70 * l2 * light));
}

void Screen::PaintGrid(image::RGBA& plate, double scale, velkin::panelkit::canvas& text) {
  text.target(plate, scale);
  const double baseline = kScreenTicksY + kLabelCapitals * kLabelSize * 0.5;
  for (const GridLine& g : kGrid) {
    const double x = AxisX(g.frequency);
    shade(plate, scale, x - 1.35, 251, 2.7, 93, {x - 0.35, 252, 0.7, 91, 0.16});
    text.text(x, baseline, kLabelSize, false, velkin::panelkit::alignCenter, kLabelInk, g.label);
  }
  shade(plate, scale, 119, 293.65, 530, 2.7, {120, 294.65, 528, 0.7, 0.22});
}

void Screen::PaintRange(image::RGBA& still, double scale, std::array<double, 2> grips) {
  const double left = std::min(grips[0], grips[1]);
  const double right = std::max(grips[0], grips[1]);
  const image::Rectangle r = screenPixels(still, scale);
  for (int i = r.Min.X; i < r.Max.X; ++i) {
    const double px = (i + 0.5) / scale;
    const double inside = std::min(px - left, right - px);
    const double edge = std::min(std::fabs(px - left), std::fabs(px - right));
    const double strength = 0.28 * std::exp(-edge / 0.8) + 0.1 / (1 + std::exp(-2 * inside));
    if (!(strength >= 0.004)) continue;  // invisible columns, the most of them
    for (int j = r.Min.Y; j < r.Max.Y; ++j) {
      const double py = (j + 0.5) / scale;
      const double v = std::min({(py - kScreenY) / 30, (kScreenY + kScreenHeight - py) / 6, 1.0});
      blend(still.Pix.data() + still.PixOffset(i, j), kAmber, strength * v);
    }
  }
}

void Screen::Reset() {
  glow_.clear();
  curve_.clear();
  glowWidth_ = 0;
  glowHeight_ = 0;
}

void Screen::PaintCurve(image::RGBA& img, double scale, const ScreenInput& in) {
  const image::Rectangle r = screenPixels(img, scale);
  const int g = r.Min.X;
  const int top = r.Min.Y;
  const int w = r.Dx();
  const int h = r.Dy();
  if (w != glowWidth_ || h != glowHeight_) {
    // A new pixel size starts the afterglow over.
    glow_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    curve_.assign(static_cast<size_t>(w), 0.0);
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
    const double rise = (curve_[static_cast<size_t>(std::min(i + 1, w - 1))] -
                         curve_[static_cast<size_t>(std::max(i - 1, 0))]) *
                        scale * 0.5;
    // The cosine of the curve's slope turns vertical distance into distance
    // across the beam.
    const double slope = 1 / std::sqrt(rise * rise + 1);
    const double x = (g + i + 0.5) / scale;
    const float fade =
        static_cast<float>(std::clamp(std::min((x - kScreenX) / 14, (end - x) / 14), 0.0, 1.0));
    const double beam = 0.22 * std::exp(-(x - beamX) * (x - beamX) / 3);
    const double curveY = curve_[static_cast<size_t>(i)];
    float* glow = glow_.data() + i;
    for (int j = 0; j < h; ++j, glow += w) {
      const double y = (top + j + 0.5) / scale;
      const double near = std::fabs(y - curveY) * slope;
      const double at = 8 * near;
      float c = 0;
      if (at < kBeamLightSize - 1) {  // NaN and far pixels get no curve light
        const int k = static_cast<int>(at);
        const float t0 = beamLight[static_cast<size_t>(k)];
        const float t1 = beamLight[static_cast<size_t>(k) + 1];
        c = t0 + (t1 - t0) * static_cast<float>(at - k);
      }
      // The sweep beam grows brighter toward the bottom of the screen.
      const float light = (static_cast<float>(beam * (y - kScreenY) / kScreenHeight) + c) * fade;
      float lit = std::max(*glow * 0.5f, light);
      // Light this faint is long invisible; stopping its halving here keeps
      // the buffer out of slow subnormal arithmetic.
      if (lit < 1e-30f) lit = 0;
      *glow = lit;
      AddLight(img.Pix.data() + img.PixOffset(g + i, top + j), lit);
    }
  }
}

}  // namespace vortalis
