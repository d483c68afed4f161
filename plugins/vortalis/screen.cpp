#include "vortalis/screen.h"

#include <emmintrin.h>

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

// The light of one pixel at y, from its column's curve, slope, beam and fade.
inline float lightAt(float y, float depth, float curveY, float slope8, float beam, float fade) {
  const float at = std::fabs(y - curveY) * slope8;
  float curveLight = 0;
  if (at < kBeamLightSize - 1) {  // NaN and far pixels get no curve light
    const int k = static_cast<int>(at);
    const float t0 = beamLight[static_cast<size_t>(k)];
    curveLight = t0 + (beamLight[static_cast<size_t>(k) + 1] - t0) * (at - static_cast<float>(k));
  }
  return (beam * depth + curveLight) * fade;
}

// The new glow of a pixel: half its old glow or its new light, whichever is
// brighter. Light this faint is long invisible; ending its halving here keeps
// the buffer out of slow subnormal arithmetic.
inline float glowStep(float glow, float light) {
  const float lit = std::max(glow * 0.5f, light);
  return lit >= 1e-30f ? lit : 0.0f;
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
    curveY_.assign(columns, 0.0f);
    slope8_.assign(columns, 0.0f);
    fade_.assign(columns, 0.0f);
    beam_.assign(columns, 0.0f);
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
    slope8_[c] = static_cast<float>(8 / std::sqrt(rise * rise + 1));
    curveY_[c] = static_cast<float>(curve_[c]);
    const double x = (g + i + 0.5) / scale;
    fade_[c] =
        static_cast<float>(std::clamp(std::min((x - kScreenX) / 14, (end - x) / 14), 0.0, 1.0));
    beam_[c] = static_cast<float>(0.22 * std::exp(-(x - beamX) * (x - beamX) / 3));
  }

  // Row by row, so the glow and the frame are walked in memory order.
  for (int j = 0; j < h; ++j) {
    const double y = (top + j + 0.5) / scale;
    // The sweep beam grows brighter toward the bottom of the screen.
    const float depth = static_cast<float>((y - kScreenY) / kScreenHeight);
    float* glow = glow_.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
    uint8_t* pixels = img.Pix.data() + img.PixOffset(g, top + j);
    const int quads = w / 4 * 4;
    lightQuads(static_cast<float>(y), depth, quads, glow, pixels);
    for (int i = quads; i < w; ++i) {
      const size_t c = static_cast<size_t>(i);
      const float lit = glowStep(glow[c], lightAt(static_cast<float>(y), depth, curveY_[c],
                                                  slope8_[c], beam_[c], fade_[c]));
      glow[c] = lit;
      addLight(pixels + 4 * c, lit);
    }
  }
}

void Screen::lightQuads(float y, float depth, int count, float* glow, uint8_t* pixels) const {
  const float* table = beamLight.data();
  const __m128 yv = _mm_set1_ps(y);
  const __m128 depthv = _mm_set1_ps(depth);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 far = _mm_set1_ps(kBeamLightSize - 1);
  const __m128 zero = _mm_setzero_ps();
  for (int i = 0; i < count; i += 4, pixels += 16) {
    const size_t c = static_cast<size_t>(i);
    // Distance across the beam in eighths of a unit, and the table's light
    // there; NaN and far pixels get no curve light.
    const __m128 at = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(yv, _mm_loadu_ps(&curveY_[c])), absMask),
                                 _mm_loadu_ps(&slope8_[c]));
    const __m128 near = _mm_cmplt_ps(at, far);
    const __m128 safe = _mm_and_ps(at, near);
    const __m128i k = _mm_cvttps_epi32(safe);
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), k);
    const __m128 t0 = _mm_setr_ps(table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]]);
    const __m128 t1 =
        _mm_setr_ps(table[idx[0] + 1], table[idx[1] + 1], table[idx[2] + 1], table[idx[3] + 1]);
    const __m128 fraction = _mm_sub_ps(safe, _mm_cvtepi32_ps(k));
    const __m128 curveLight =
        _mm_and_ps(_mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), fraction)), near);
    const __m128 light =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&beam_[c]), depthv), curveLight),
                   _mm_loadu_ps(&fade_[c]));
    // max(glow / 2, light), the glow kept where light is NaN; then the
    // faintest light is ended as glowStep does.
    __m128 lit = _mm_max_ps(light, _mm_mul_ps(_mm_loadu_ps(glow + c), _mm_set1_ps(0.5f)));
    lit = _mm_and_ps(lit, _mm_cmpge_ps(lit, _mm_set1_ps(1e-30f)));
    _mm_storeu_ps(glow + c, lit);

    // addLight on four pixels: the same single-precision sums in the same
    // order, each pixel's channels in one register.
    const __m128 visible = _mm_cmpge_ps(lit, _mm_set1_ps(0.004f));
    if (_mm_movemask_ps(visible) == 0) continue;
    const __m128 l2 = _mm_mul_ps(lit, lit);
    __m128 red = _mm_mul_ps(_mm_set1_ps(290), lit);
    __m128 green = _mm_mul_ps(_mm_set1_ps(60), lit);
    __m128 blue = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(70), l2), lit);
    __m128 alpha = zero;
    _MM_TRANSPOSE4_PS(red, green, blue, alpha);  // now one register per pixel
    __m128 none1 = zero, green2 = _mm_mul_ps(_mm_set1_ps(115), l2), none2 = zero, none3 = zero;
    _MM_TRANSPOSE4_PS(none1, green2, none2, none3);
    const __m128 first[4] = {red, green, blue, alpha};
    const __m128 second[4] = {none1, green2, none2, none3};
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i lo = _mm_unpacklo_epi8(old, _mm_setzero_si128());
    const __m128i hi = _mm_unpackhi_epi8(old, _mm_setzero_si128());
    const __m128i wide[4] = {
        _mm_unpacklo_epi16(lo, _mm_setzero_si128()), _mm_unpackhi_epi16(lo, _mm_setzero_si128()),
        _mm_unpacklo_epi16(hi, _mm_setzero_si128()), _mm_unpackhi_epi16(hi, _mm_setzero_si128())};
    __m128i sum[4];
    for (int p = 0; p < 4; ++p) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_cvtepi32_ps(wide[p]), first[p]), second[p]);
      sum[p] = _mm_cvttps_epi32(_mm_min_ps(v, _mm_set1_ps(255)));
    }
    const __m128i added =
        _mm_packus_epi16(_mm_packs_epi32(sum[0], sum[1]), _mm_packs_epi32(sum[2], sum[3]));
    const __m128i keep = _mm_castps_si128(visible);  // one lane per pixel's four bytes
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                     _mm_or_si128(_mm_and_si128(keep, added), _mm_andnot_si128(keep, old)));
  }
}

}  // namespace vortalis
