#include "vortalis/editor/screen.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/cpu.h"
#include "panelskin/brush.h"
#include "vortalis/response/geometry.h"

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

std::array<float, kBeamLightSize> BuildBeamLight() {
  std::array<float, kBeamLightSize> t{};
  for (int i = 0; i < kBeamLightSize; ++i) {
    const double a = i / 8.0;
    t[static_cast<size_t>(i)] = static_cast<float>(
        std::exp(-a * a / 1.1) + 0.3 * std::exp(-a / 2.6) + 0.1 * std::exp(-a / 9));
  }
  return t;
}

// Built when the library loads, before any editor paints.
const std::array<float, kBeamLightSize> kBeamLight = BuildBeamLight();

image::Rectangle ScreenPixels(const velkin::panelskin::Brush& brush, const image::RGBA& img) {
  return brush.Pixels(kScreenX, kScreenY, kScreenWidth, kScreenHeight).Intersect(img.rect);
}

// The coverage of a thin rectangle at strength: the grid's lines.
auto LineBox(const velkin::panelskin::Brush& brush, double x, double y, double w, double h,
             double strength) {
  return [&brush, x, y, w, h, strength](double px, double py) {
    return strength * brush.Cover(-std::min({px - x, x + w - px, py - y, y + h - py}));
  };
}

// Each table entry beside the step to the next one, so that one 8-byte load
// gives a pixel both values it interpolates between.
struct BeamStep {
  float light, step;
};

std::array<BeamStep, kBeamLightSize> BuildBeamSteps() {
  std::array<BeamStep, kBeamLightSize> s{};
  for (size_t i = 0; i < s.size(); ++i) {
    const float next = i + 1 < s.size() ? kBeamLight[i + 1] : kBeamLight[i];
    s[i] = {kBeamLight[i], next - kBeamLight[i]};
  }
  return s;
}

const std::array<BeamStep, kBeamLightSize> kBeamSteps = BuildBeamSteps();

// Columns per strip: the unit of the bands of rows the pixel loop visits.
constexpr int kStripWidth = 8;

// Light below this adds nothing to a pixel.
constexpr float kVisible = 0.004f;
// A little under kVisible: the bound below which the pixel loop may leave a
// pixel's light out, with room for single-precision rounding.
constexpr double kFaint = 0.0039;

// The first distance, in eighths of a unit, from which on the curve's light
// stays below v.
int FarIndex(double v) {
  if (!(v > 0)) return kBeamLightSize;
  // The table falls monotonically; beyond its last step the curve gives no light.
  const auto it = std::partition_point(kBeamLight.begin(), kBeamLight.end() - 1,
                                       [v](float t) { return t >= v; });
  return static_cast<int>(it - kBeamLight.begin());
}

// The light of one pixel at y, from its column's curve, slope, beam and fade;
// light too faint to show counts as none.
inline float LightAt(float y, float depth, float curveY, float slope8, float beam, float fade) {
  const float at = std::fabs(y - curveY) * slope8;
  float curveLight = 0;
  if (at < kBeamLightSize - 1) {  // NaN and far pixels get no curve light
    const int k = static_cast<int>(at);
    const BeamStep& t = kBeamSteps[static_cast<size_t>(k)];
    curveLight = t.light + t.step * (at - static_cast<float>(k));
  }
  const float light = (beam * depth + curveLight) * fade;
  return light >= kVisible ? light : 0.0f;
}

// The new glow of a pixel: half its old glow or its new light, whichever is
// brighter. Light this faint is long invisible; ending its halving here keeps
// the buffer out of slow subnormal arithmetic.
inline float GlowStep(float glow, float light) {
  const float lit = std::max(glow * 0.5f, light);
  return lit >= 1e-30f ? lit : 0.0f;
}

// Inlined into the screen's pixel loop, which calls it for every pixel.
inline void AddLight(uint8_t* p, float light) {
  if (!(light >= kVisible)) return;
  const float l2 = light * light;
  p[0] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[0]) + 290 * light));
  p[1] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[1]) + 60 * light + 115 * l2));
  p[2] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[2]) + 70 * l2 * light));
}

// addLight on four pixels whose glow is lit: the same single-precision sums
// in the same order, one channel of the four pixels per register.
inline __m128i AddedQuad(__m128 lit, __m128i old) {
  const __m128 visible = _mm_cmpge_ps(lit, _mm_set1_ps(kVisible));
  if (_mm_movemask_ps(visible) == 0) return old;
  const __m128i byte = _mm_set1_epi32(0xff);
  const __m128 l2 = _mm_mul_ps(lit, lit);
  const __m128 red =
      _mm_add_ps(_mm_cvtepi32_ps(_mm_and_si128(old, byte)), _mm_mul_ps(_mm_set1_ps(290), lit));
  const __m128 green =
      _mm_add_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 8), byte)),
                            _mm_mul_ps(_mm_set1_ps(60), lit)),
                 _mm_mul_ps(_mm_set1_ps(115), l2));
  const __m128 blue = _mm_add_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 16), byte)),
                                 _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(70), l2), lit));
  const __m128 most = _mm_set1_ps(255);
  const __m128i added =
      _mm_or_si128(_mm_or_si128(_mm_cvttps_epi32(_mm_min_ps(red, most)),
                                _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(green, most)), 8)),
                   _mm_or_si128(_mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(blue, most)), 16),
                                _mm_andnot_si128(_mm_set1_epi32(0x00ffffff), old)));
  const __m128i keep = _mm_castps_si128(visible);
  return _mm_or_si128(_mm_and_si128(keep, added), _mm_andnot_si128(keep, old));
}

inline void AddQuad(__m128 lit, uint8_t* pixels) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), AddedQuad(lit, old));
}

// A table entry and its step as one 8-byte load.
inline const __m64* Pair(const BeamStep* s) {
  return reinterpret_cast<const __m64*>(s);
}

// A run of neighbouring pixels of one row, starting at a strip's first
// column: per column the curve's y, slope, beam and fade, and those of a
// second curve lighting the run too (null when there is none); the glow and
// the pixels; the row's y and depth.
struct RowRun {
  const float* curveY;
  const float* slope8;
  const float* beam;
  const float* fade;
  const float* curveY2;
  const float* slope82;
  const float* beam2;
  float* glow;
  uint8_t* pixels;
  int count;  // a multiple of the loop's lanes
  float y, depth;
};

// The light of four pixels of one row.
inline __m128 LightQuad(__m128 y, __m128 depth, __m128 curveY, __m128 slope8, __m128 beam,
                        __m128 fade) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  // Distance across the beam in eighths of a unit, and the table's light
  // there; NaN and far pixels get no curve light.
  const __m128 at = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(y, curveY), absMask), slope8);
  const __m128 near = _mm_cmplt_ps(at, _mm_set1_ps(kBeamLightSize - 1));
  const __m128 safe = _mm_and_ps(at, near);
  const __m128i k = _mm_cvttps_epi32(safe);
  alignas(16) int32_t idx[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), k);
  const BeamStep* steps = kBeamSteps.data();
  const __m128 s01 =
      _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), Pair(steps + idx[0])), Pair(steps + idx[1]));
  const __m128 s23 =
      _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), Pair(steps + idx[2])), Pair(steps + idx[3]));
  const __m128 t0 = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 step = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 fraction = _mm_sub_ps(safe, _mm_cvtepi32_ps(k));
  const __m128 curveLight = _mm_and_ps(_mm_add_ps(t0, _mm_mul_ps(step, fraction)), near);
  const __m128 light = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(beam, depth), curveLight), fade);
  return _mm_and_ps(light, _mm_cmpge_ps(light, _mm_set1_ps(kVisible)));
}

// max(glow / 2, light) with the faintest glow ended as glowStep does,
// stored back and shown.
inline void GlowQuad(__m128 light, float* glow, uint8_t* pixels, bool show) {
  __m128 lit = _mm_max_ps(light, _mm_mul_ps(_mm_loadu_ps(glow), _mm_set1_ps(0.5f)));
  lit = _mm_and_ps(lit, _mm_cmpge_ps(lit, _mm_set1_ps(1e-30f)));
  _mm_storeu_ps(glow, lit);
  if (show) AddQuad(lit, pixels);
}

// Lights a run, four pixels at a time (with the brighter of two curves'
// light where a second lights it); shows it when show is set.
void LightRun(const RowRun& r, bool show) {
  const __m128 y = _mm_set1_ps(r.y), depth = _mm_set1_ps(r.depth);
  for (int i = 0; i < r.count; i += 4) {
    const __m128 fade = _mm_loadu_ps(r.fade + i);
    __m128 light = LightQuad(y, depth, _mm_loadu_ps(r.curveY + i), _mm_loadu_ps(r.slope8 + i),
                             _mm_loadu_ps(r.beam + i), fade);
    if (r.curveY2 != nullptr) {
      light = _mm_max_ps(
          light, LightQuad(y, depth, _mm_loadu_ps(r.curveY2 + i), _mm_loadu_ps(r.slope82 + i),
                           _mm_loadu_ps(r.beam2 + i), fade));
    }
    GlowQuad(light, r.glow + i, r.pixels + 4 * i, show);
  }
}

// What is left in a strip after its glow faded: any glow (kLeft), and glow
// bright enough to show (kShown).
constexpr uint8_t kLeft = 1, kShown = 2;

// Halves the glow of a run, four pixels at a time, and shows what is left
// when show is set (glow too faint to show needs no pixel); marks in left
// each strip where any of it is left and where it shows.
void FadeRun(const RowRun& r, uint8_t* left, bool show) {
  for (int i = 0; i < r.count; i += 4) {
    __m128 lit = _mm_mul_ps(_mm_loadu_ps(r.glow + i), _mm_set1_ps(0.5f));
    lit = _mm_and_ps(lit, _mm_cmpge_ps(lit, _mm_set1_ps(1e-30f)));
    _mm_storeu_ps(r.glow + i, lit);
    const bool any =
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(lit), _mm_setzero_si128())) != 0xffff;
    const bool shown = _mm_movemask_ps(_mm_cmpge_ps(lit, _mm_set1_ps(kVisible))) != 0;
    left[i / kStripWidth] |= (any ? kLeft : 0) | (shown ? kShown : 0);
    if (show) AddQuad(lit, r.pixels + 4 * i);
  }
}

// The same two run loops eight pixels at a time, for processors with
// AVX2: the same single-precision operations in the same order, so the
// same pixels.
#define VORTALIS_AVX2 __attribute__((target("avx2")))

VORTALIS_AVX2 inline __m256i AddedOctet(__m256 lit, __m256i old) {
  const __m256 visible = _mm256_cmp_ps(lit, _mm256_set1_ps(kVisible), _CMP_GE_OQ);
  // Most of a lit band is dark for one of two curves.
  if (_mm256_movemask_ps(visible) == 0) return old;
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256 l2 = _mm256_mul_ps(lit, lit);
  const __m256 red = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_and_si256(old, byte)),
                                   _mm256_mul_ps(_mm256_set1_ps(290), lit));
  const __m256 green = _mm256_add_ps(
      _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 8), byte)),
                    _mm256_mul_ps(_mm256_set1_ps(60), lit)),
      _mm256_mul_ps(_mm256_set1_ps(115), l2));
  const __m256 blue =
      _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 16), byte)),
                    _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(70), l2), lit));
  const __m256 most = _mm256_set1_ps(255);
  const __m256i added = _mm256_or_si256(
      _mm256_or_si256(_mm256_cvttps_epi32(_mm256_min_ps(red, most)),
                      _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_min_ps(green, most)), 8)),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_min_ps(blue, most)), 16),
                      _mm256_andnot_si256(_mm256_set1_epi32(0x00ffffff), old)));
  return _mm256_blendv_epi8(old, added, _mm256_castps_si256(visible));
}

VORTALIS_AVX2 inline void AddOctet(__m256 lit, uint8_t* pixels) {
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), AddedOctet(lit, old));
}

// The table's entries and steps at eight indices. Each entry and its step
// are one 8-byte load; loaded one by one, as a gather is slower on some
// processors that have it.
VORTALIS_AVX2 inline void BeamAt(__m256i k, __m256& light, __m256& step) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), k);
  const auto entry = [](int32_t i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kBeamSteps[static_cast<size_t>(i)]));
  };
  // Entries 0 1 | 4 5 and 2 3 | 6 7, so that taking every other float of
  // the two gives them in order.
  const __m256 a =
      _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(entry(at[4]), entry(at[5])),
                                           _mm_unpacklo_epi64(entry(at[0]), entry(at[1]))));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(entry(at[6]), entry(at[7])),
                                           _mm_unpacklo_epi64(entry(at[2]), entry(at[3]))));
  light = _mm256_shuffle_ps(a, b, 0x88);
  step = _mm256_shuffle_ps(a, b, 0xdd);
}

// The table's light at eight distances across the beam, in eighths of a
// unit; NaN and far distances give none.
VORTALIS_AVX2 inline __m256 CurveLightAt(__m256 at) {
  const __m256 near = _mm256_cmp_ps(at, _mm256_set1_ps(kBeamLightSize - 1), _CMP_LT_OQ);
  const __m256 safe = _mm256_and_ps(at, near);
  const __m256i k = _mm256_cvttps_epi32(safe);
  __m256 t0, step;
  BeamAt(k, t0, step);
  const __m256 fraction = _mm256_sub_ps(safe, _mm256_cvtepi32_ps(k));
  return _mm256_and_ps(_mm256_add_ps(t0, _mm256_mul_ps(step, fraction)), near);
}

// Eight pixels' distance across a curve, in eighths of a unit.
VORTALIS_AVX2 inline __m256 Across(__m256 y, const float* curveY, const float* slope8) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  return _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(y, _mm256_loadu_ps(curveY)), absMask),
                       _mm256_loadu_ps(slope8));
}

// Light too faint to show counts as none.
VORTALIS_AVX2 inline __m256 Visible(__m256 light) {
  return _mm256_and_ps(light, _mm256_cmp_ps(light, _mm256_set1_ps(kVisible), _CMP_GE_OQ));
}

VORTALIS_AVX2 inline __m256 LightOctet(__m256 y, __m256 depth, const float* curveY,
                                       const float* slope8, const float* beam, __m256 fade) {
  const __m256 curveLight = CurveLightAt(Across(y, curveY, slope8));
  return Visible(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(beam), depth), curveLight), fade));
}

// The brighter of two curves' light. Away from both sweep beams that is
// the light at the nearer curve (the table falls, so does its
// interpolation, and both curves share the fade): one table look-up for
// the two.
VORTALIS_AVX2 inline __m256 BrighterOctet(__m256 y, __m256 depth, const RowRun& r, int i,
                                          __m256 fade) {
  const __m256 beams = _mm256_or_ps(_mm256_loadu_ps(r.beam + i), _mm256_loadu_ps(r.beam2 + i));
  if (!_mm256_testz_si256(_mm256_castps_si256(beams), _mm256_castps_si256(beams))) {
    return _mm256_max_ps(LightOctet(y, depth, r.curveY + i, r.slope8 + i, r.beam + i, fade),
                         LightOctet(y, depth, r.curveY2 + i, r.slope82 + i, r.beam2 + i, fade));
  }
  const __m256 first = Across(y, r.curveY + i, r.slope8 + i);
  __m256 second = Across(y, r.curveY2 + i, r.slope82 + i);
  // A NaN distance lights nothing: taken as far. (The minimum takes the
  // second operand where the first is NaN.)
  second = _mm256_blendv_ps(_mm256_set1_ps(kBeamLightSize), second,
                            _mm256_cmp_ps(second, second, _CMP_ORD_Q));
  // No beam: light is (0 × depth + curve light) × fade, which is the curve
  // light × fade exactly.
  return Visible(_mm256_mul_ps(CurveLightAt(_mm256_min_ps(first, second)), fade));
}

VORTALIS_AVX2 void LightRunAvx2(const RowRun& r, bool show) {
  const __m256 y = _mm256_set1_ps(r.y), depth = _mm256_set1_ps(r.depth);
  float* glow = r.glow;
  const int count = r.count;
  for (int i = 0; i < count; i += 8) {
    const __m256 fade = _mm256_loadu_ps(r.fade + i);
    const __m256 light = r.curveY2 == nullptr
                             ? LightOctet(y, depth, r.curveY + i, r.slope8 + i, r.beam + i, fade)
                             : BrighterOctet(y, depth, r, i, fade);
    __m256 lit =
        _mm256_max_ps(light, _mm256_mul_ps(_mm256_loadu_ps(glow + i), _mm256_set1_ps(0.5f)));
    lit = _mm256_and_ps(lit, _mm256_cmp_ps(lit, _mm256_set1_ps(1e-30f), _CMP_GE_OQ));
    _mm256_storeu_ps(glow + i, lit);
  }
  // Then shown, in a loop of its own: the two loops' steps depend on each
  // other less than one loop's, so more of them run at once.
  if (!show) return;
  for (int i = 0; i < count; i += 8) AddOctet(_mm256_loadu_ps(glow + i), r.pixels + 4 * i);
}

VORTALIS_AVX2 void FadeRunAvx2(const RowRun& r, uint8_t* left, bool show) {
  static_assert(kStripWidth == 8);
  for (int i = 0; i < r.count; i += 8) {
    __m256 lit = _mm256_mul_ps(_mm256_loadu_ps(r.glow + i), _mm256_set1_ps(0.5f));
    lit = _mm256_and_ps(lit, _mm256_cmp_ps(lit, _mm256_set1_ps(1e-30f), _CMP_GE_OQ));
    _mm256_storeu_ps(r.glow + i, lit);
    const bool any = !_mm256_testz_si256(_mm256_castps_si256(lit), _mm256_castps_si256(lit));
    const bool shown =
        _mm256_movemask_ps(_mm256_cmp_ps(lit, _mm256_set1_ps(kVisible), _CMP_GE_OQ)) != 0;
    left[i / 8] |= (any ? kLeft : 0) | (shown ? kShown : 0);
    if (show) AddOctet(lit, r.pixels + 4 * i);
  }
}

#undef VORTALIS_AVX2

// The pixels of a run from first to last one by one (the last few columns
// of a row, fewer than the loop's lanes); lit says whether new light may
// show, left collects whether glow is left and whether it shows, and show
// whether the pixels are painted.
void PaintPixels(const RowRun& r, int first, int last, bool lit, uint8_t* left, bool show = true) {
  for (int i = first; i < last; ++i) {
    float light =
        lit ? LightAt(r.y, r.depth, r.curveY[i], r.slope8[i], r.beam[i], r.fade[i]) : 0.0f;
    if (lit && r.curveY2 != nullptr) {
      light =
          std::max(light, LightAt(r.y, r.depth, r.curveY2[i], r.slope82[i], r.beam2[i], r.fade[i]));
    }
    r.glow[i] = GlowStep(r.glow[i], light);
    left[i / kStripWidth] |= (r.glow[i] != 0 ? kLeft : 0) | (r.glow[i] >= kVisible ? kShown : 0);
    if (show) AddLight(r.pixels + 4 * i, r.glow[i]);
  }
}

// Pixels per step of the light loop: the widest the processor has.
int lanes = velkin::HaveAvx2() ? 8 : 4;

}  // namespace

const std::array<float, kBeamLightSize>& BeamLight() {
  return kBeamLight;
}

void Add(uint8_t* p, float light) {
  AddLight(p, light);
}

void Screen::PaintScreen(velkin::panelskin::Brush& brush, image::RGBA& plate) {
  for (const GridLine& g : kGrid) {
    const double x = AxisX(g.frequency);
    brush.Shade(plate, x - 1.35, 251, 2.7, 93, kAmber,
                LineBox(brush, x - 0.35, 252, 0.7, 91, 0.16));
    brush.Text(plate, x, kScreenTicksY, kLabelSize, kLabelInk, g.label);
  }
  brush.Shade(plate, 119, 293.65, 530, 2.7, kAmber, LineBox(brush, 120, 294.65, 528, 0.7, 0.22));
}

void Screen::PaintRange(const velkin::panelskin::Brush& brush, image::RGBA& still,
                        std::array<double, 2> grips) {
  const double scale = brush.Scale();
  const double left = std::min(grips[0], grips[1]);
  const double right = std::max(grips[0], grips[1]);
  const image::Rectangle r = ScreenPixels(brush, still);
  for (int i = r.min.x; i < r.max.x; ++i) {
    const double px = (i + 0.5) / scale;
    const double inside = std::min(px - left, right - px);
    const double edge = std::min(std::fabs(px - left), std::fabs(px - right));
    const double strength = 0.28 * std::exp(-edge / 0.8) + 0.1 / (1 + std::exp(-2 * inside));
    if (!(strength >= 0.004)) continue;  // invisible columns, the most of them
    for (int j = r.min.y; j < r.max.y; ++j) {
      const double py = (j + 0.5) / scale;
      const double v = std::min({(py - kScreenY) / 30, (kScreenY + kScreenHeight - py) / 6, 1.0});
      velkin::panelskin::Blend(still.pix.data() + still.PixOffset(i, j), kAmber, strength * v);
    }
  }
}

int Screen::Lanes() {
  return lanes;
}

bool Screen::SetLanes(int n) {
  if (!(n == 4 || (n == 8 && velkin::HaveAvx2()))) return false;
  lanes = n;
  return true;
}

void Screen::Reset() {
  glow_.clear();
  curve_.clear();
  glowWidth_ = 0;
  glowHeight_ = 0;
  placedScale_ = 0;
  modelled_ = false;
}

void Screen::Place(int left, int top, double scale) {
  for (size_t i = 0; i < columnX_.size(); ++i) {
    columnX_[i] = (left + static_cast<double>(i) + 0.5) / scale;
    frequency_[i] = FrequencyAt(columnX_[i]);
  }
  for (size_t j = 0; j < rowY_.size(); ++j) {
    const double y = (top + static_cast<double>(j) + 0.5) / scale;
    rowY_[j] = static_cast<float>(y);
    // The sweep beam grows brighter toward the bottom of the screen.
    rowDepth_[j] = static_cast<float>((y - kScreenY) / kScreenHeight);
  }
  placedLeft_ = left;
  placedTop_ = top;
  placedScale_ = scale;
  toneRate_ = 0;
}

std::pair<int, int> Screen::LitRows(size_t i, double scale, int top, float deepest) const {
  const int h = glowHeight_;
  // No fade, no light (and a NaN fade lights nothing either).
  if (!(fade_[i] > 0)) return {0, 0};
  // Light is (beam × depth + curve light) × fade with fade at most 1: where
  // the curve's light is below kFaint − beam × deepest, none shows.
  static const int reachWithoutBeam = FarIndex(kFaint);
  const int reach =
      beam_[i] == 0 ? reachWithoutBeam : FarIndex(kFaint - static_cast<double>(beam_[i]) * deepest);
  const double cy = curveY_[i], slope8 = slope8_[i];
  if (reach >= kBeamLightSize || !(slope8 > 0) || !std::isfinite(cy)) return {0, h};
  // Rows whose distance across the beam is below reach eighths, with a unit
  // to spare for rounding, and a row on either side.
  const double half = (reach + 1) / slope8;
  const double lo = std::floor((cy - half) * scale - top - 0.5) - 1;
  const double hi = std::ceil((cy + half) * scale - top - 0.5) + 2;
  return {static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(h))),
          static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(h)))};
}

void Screen::PaintCurve(const velkin::panelskin::Brush& brush, image::RGBA& img,
                        const ScreenInput& in) {
  PaintResponse(brush, img, ResponseAt(in.setup, in.heard, in.phase),
                Sweep(in.setup, in.heard, in.phase), HostRateOf(in.setup), in.phase);
}

void Screen::PaintCurve(const velkin::panelskin::Brush& brush, image::RGBA& img,
                        const ScreenInput& in, const image::RGBA& still,
                        std::vector<image::Rectangle>& damage) {
  PaintLight(brush, img, ResponseAt(in.setup, in.heard, in.phase),
             Sweep(in.setup, in.heard, in.phase), HostRateOf(in.setup), in.phase, &still, &damage);
}

void Screen::PaintResponse(const velkin::panelskin::Brush& brush, image::RGBA& img,
                           const Response& response, double sweep, double hostRate,
                           uint32_t phase) {
  PaintLight(brush, img, response, sweep, hostRate, phase, nullptr, nullptr);
}

void Screen::PaintResponse(const velkin::panelskin::Brush& brush, image::RGBA& img,
                           const Response& response, double sweep, double hostRate, uint32_t phase,
                           const image::RGBA& still, std::vector<image::Rectangle>& damage) {
  PaintLight(brush, img, response, sweep, hostRate, phase, &still, &damage);
}

void Screen::PaintLight(const velkin::panelskin::Brush& brush, image::RGBA& img,
                        const Response& response, double sweep, double hostRate, uint32_t phase,
                        const image::RGBA* still, std::vector<image::Rectangle>* damage) {
  if (!begin(brush, img, response, sweep, hostRate, phase)) return;
  if (damage != nullptr) AppendDamage(*damage);
  PaintRows(img, still, nullptr);
}

void Screen::PaintResponses(const velkin::panelskin::Brush& brush, image::RGBA& img,
                            std::array<Screen*, 2> screens, std::array<Light, 2> lights,
                            double hostRate, uint32_t phase, const image::RGBA* still,
                            std::vector<image::Rectangle>* damage) {
  Screen& first = *screens[0];
  Screen& second = *screens[1];
  const bool began = first.begin(brush, img, lights[0].response, lights[0].sweep, hostRate, phase);
  if (!second.begin(brush, img, lights[1].response, lights[1].sweep, hostRate, phase, false) ||
      !began) {
    return;
  }
  first.LightToo(second);
  if (damage != nullptr) first.AppendDamage(*damage);
  first.PaintRows(img, still, &second);
}

void Screen::PaintRows(image::RGBA& img, const image::RGBA* still, const Screen* other) {
  // What glows after this frame starts from the rows it lights; the rows
  // fading where glow is left are added as they are painted.
  nextGlowLo_ = lightLo_;
  nextGlowHi_ = lightHi_;
  nextShownLo_ = lightLo_;
  nextShownHi_ = lightHi_;
  // Row by row, so the glow and the frame are walked in memory order.
  const bool under = still != nullptr && still->rect == img.rect;
  for (int j = 0; j < glowHeight_; ++j) {
    PaintRow(j, img.pix.data() + img.PixOffset(placedLeft_, placedTop_ + j),
             under ? still->pix.data() + still->PixOffset(placedLeft_, placedTop_ + j) : nullptr,
             other);
  }
  glowLo_.swap(nextGlowLo_);
  glowHi_.swap(nextGlowHi_);
  shownLo_.swap(nextShownLo_);
  shownHi_.swap(nextShownHi_);
}

void Screen::LightToo(const Screen& other) {
  for (size_t s = 0; s < lightLo_.size(); ++s) {
    const int lo = other.litLo_[s], hi = other.litHi_[s];
    if (lo >= hi) continue;
    if (lightLo_[s] >= lightHi_[s]) {
      lightLo_[s] = lo, lightHi_[s] = hi;
    } else {
      lightLo_[s] = std::min(lightLo_[s], lo), lightHi_[s] = std::max(lightHi_[s], hi);
    }
  }
}

bool Screen::begin(const velkin::panelskin::Brush& brush, const image::RGBA& img,
                   const Response& response, double sweep, double hostRate, uint32_t phase,
                   bool glows) {
  const double scale = brush.Scale();
  const image::Rectangle r = ScreenPixels(brush, img);
  const int g = r.min.x;
  const int top = r.min.y;
  const int w = r.Dx();
  const int h = r.Dy();
  if (w != glowWidth_ || h != glowHeight_) {
    // A new pixel size starts the afterglow over.
    const size_t columns = static_cast<size_t>(w);
    glow_.clear();
    if (glows) glow_.assign(columns * static_cast<size_t>(h), 0.0f);
    curve_.assign(columns, 0.0);
    columnX_.assign(columns, 0.0);
    frequency_.assign(columns, 0.0);
    tone_.assign(columns, Response::Tone{});
    rowY_.assign(static_cast<size_t>(h), 0.0f);
    rowDepth_.assign(static_cast<size_t>(h), 0.0f);
    curveY_.assign(columns, 0.0f);
    slope8_.assign(columns, 0.0f);
    fade_.assign(columns, 0.0f);
    beam_.assign(columns, 0.0f);
    // Room for four strips more than there are: the row loop reads them
    // four at a time, and the padding never lights or glows.
    const size_t strips = (columns + kStripWidth - 1) / kStripWidth + 4;
    mode_.assign(strips, 0);
    left_.assign(strips, 0);
    for (auto* v : {&litLo_, &litHi_, &lightLo_, &lightHi_, &glowLo_, &glowHi_, &nextGlowLo_,
                    &nextGlowHi_, &shownLo_, &shownHi_, &nextShownLo_, &nextShownHi_}) {
      v->assign(strips, 0);
    }
    glowWidth_ = w;
    glowHeight_ = h;
    placedScale_ = 0;
    modelled_ = false;
  }
  phase_ = phase;
  if (w == 0 || h == 0) return false;
  if (g != placedLeft_ || top != placedTop_ || scale != placedScale_) {
    Place(g, top, scale);
    modelled_ = false;
  }
  // The curve, the beams and the lit bands follow from the response, the
  // sweep and the rate alone: a frame that shows the same (the afterglow
  // still fading after a change) only lights and fades the rows again.
  if (!ModelledFor(response, sweep, hostRate)) {
    Model(response, sweep, hostRate, scale, top);
    modelledResponse_ = response;
    modelledSweep_ = sweep;
    modelledHostRate_ = hostRate;
    modelled_ = true;
  }
  std::copy(litLo_.begin(), litLo_.end(), lightLo_.begin());
  std::copy(litHi_.begin(), litHi_.end(), lightHi_.begin());
  return true;
}

void Screen::AppendDamage(std::vector<image::Rectangle>& damage) const {
  // The rows each group of strips paints (lit now or shown before),
  // one rectangle per group: few enough requests, little beside the light.
  constexpr size_t kGroup = 8;
  const int w = glowWidth_, h = glowHeight_;
  const size_t strips = (static_cast<size_t>(w) + kStripWidth - 1) / kStripWidth;
  for (size_t s0 = 0; s0 < strips; s0 += kGroup) {
    int lo = h, hi = 0;
    for (size_t s = s0; s < std::min(s0 + kGroup, strips); ++s) {
      if (lightLo_[s] < lightHi_[s]) lo = std::min(lo, lightLo_[s]), hi = std::max(hi, lightHi_[s]);
      if (shownLo_[s] < shownHi_[s]) lo = std::min(lo, shownLo_[s]), hi = std::max(hi, shownHi_[s]);
    }
    if (lo >= hi) continue;
    const int x0 = placedLeft_ + static_cast<int>(s0) * kStripWidth;
    const int x1 = placedLeft_ + std::min(static_cast<int>(s0 + kGroup) * kStripWidth, w);
    damage.push_back(image::Rect(x0, placedTop_ + lo, x1, placedTop_ + hi));
  }
}

bool Screen::ModelledFor(const Response& response, double sweep, double hostRate) const {
  // Compared value by value: a NaN never equals, so it is modelled anew.
  const Response& m = modelledResponse_;
  return modelled_ && m.coefficient == response.coefficient && m.depth == response.depth &&
         m.feedback == response.feedback && m.gain == response.gain &&
         m.stages == response.stages && m.rate == response.rate && m.early == response.early &&
         modelledSweep_ == sweep && modelledHostRate_ == hostRate;
}

void Screen::Model(const Response& response, double sweep, double hostRate, double scale, int top) {
  const int w = glowWidth_;
  const int h = glowHeight_;
  if (response.rate != toneRate_ || response.early != toneEarly_) {
    for (size_t c = 0; c < tone_.size(); ++c) tone_[c] = response.ToneAt(frequency_[c]);
    toneRate_ = response.rate;
    toneEarly_ = response.early;
  }
  for (int i = 0; i < w; ++i) {
    const size_t c = static_cast<size_t>(i);
    const double y = kScreenZero - kScreenDecibel * response.Decibels(tone_[c]);
    // Two units inside the screen's top and three inside its bottom.
    curve_[c] = std::clamp(y, 253.0, 343.0);
  }

  const double beamX = AxisX(sweep);
  // The x of half the sample rate: the screen is dark above it.
  const double end = std::min(
      kAxisX + kAxisWidth * std::log(hostRate / 2 / kAxisLowest) / std::log(kAxisHighestRatio),
      kScreenX + kScreenWidth);
  // Farther from the beam than this its light is below the smallest single-
  // precision number: exp(-110) × 0.22 is about 4e-49.
  const double beamReach = std::sqrt(3 * 110.0);
  for (int i = 0; i < w; ++i) {
    const size_t c = static_cast<size_t>(i);
    const double rise = (curve_[static_cast<size_t>(std::min(i + 1, w - 1))] -
                         curve_[static_cast<size_t>(std::max(i - 1, 0))]) *
                        scale * 0.5;
    // The cosine of the curve's slope turns vertical distance into distance
    // across the beam.
    slope8_[c] = static_cast<float>(8 / std::sqrt(rise * rise + 1));
    curveY_[c] = static_cast<float>(curve_[c]);
    const double x = columnX_[c];
    fade_[c] =
        static_cast<float>(std::clamp(std::min((x - kScreenX) / 14, (end - x) / 14), 0.0, 1.0));
    const double off = x - beamX;
    // (A NaN sweep keeps its NaN: it lights nothing, as before.)
    beam_[c] =
        !(std::fabs(off) >= beamReach) ? static_cast<float>(0.22 * std::exp(-off * off / 3)) : 0.0f;
  }

  // Each strip's band of rows where light may show.
  const float deepest = std::max(rowDepth_.front(), rowDepth_.back());
  const size_t strips = (static_cast<size_t>(w) + kStripWidth - 1) / kStripWidth;
  for (size_t s = 0; s < strips; ++s) {
    int lo = h, hi = 0;
    const size_t last = std::min((s + 1) * kStripWidth, static_cast<size_t>(w));
    for (size_t c = s * kStripWidth; c < last; ++c) {
      const auto [a, b] = LitRows(c, scale, top, deepest);
      if (a < b) lo = std::min(lo, a), hi = std::max(hi, b);
    }
    // The rows left glowing after a frame are the lit ones, and those of
    // the fading ones where glow is left (found as they are painted).
    litLo_[s] = lo;
    litHi_[s] = hi;
  }
}

void Screen::RowModes(int j) {
  const size_t strips = (static_cast<size_t>(glowWidth_) + kStripWidth - 1) / kStripWidth;
  // What each strip does in this row: 2 light, 1 fade glow that showed, 3
  // fade glow too faint to have shown (the pixels stay), 0 nothing; four
  // strips at a time (the lists are padded to a multiple of four).
  const __m128i row = _mm_set1_epi32(j);
  const auto inside = [&](const std::vector<int>& lo, const std::vector<int>& hi, size_t s) {
    return _mm_andnot_si128(
        _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&lo[s])), row),
        _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&hi[s])), row));
  };
  for (size_t s = 0; s < strips; s += 4) {
    const __m128i lit = inside(lightLo_, lightHi_, s);
    const __m128i shown = _mm_andnot_si128(lit, inside(shownLo_, shownHi_, s));
    const __m128i faint = _mm_andnot_si128(_mm_or_si128(lit, shown), inside(glowLo_, glowHi_, s));
    const __m128i mode = _mm_or_si128(_mm_or_si128(_mm_and_si128(lit, _mm_set1_epi32(2)),
                                                   _mm_and_si128(shown, _mm_set1_epi32(1))),
                                      _mm_and_si128(faint, _mm_set1_epi32(3)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mode, mode), _mm_setzero_si128());
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(&mode_[s], &four, sizeof four);
  }
}

void Screen::PaintRow(int j, uint8_t* pixels, const uint8_t* under, const Screen* other) {
  const int w = glowWidth_;
  const size_t strips = (static_cast<size_t>(w) + kStripWidth - 1) / kStripWidth;
  const bool wide = lanes == 8;
  const int step = lanes;
  RowModes(j);
  // Neighbouring strips of one kind make one run.
  for (size_t s = 0, end = 0; s < strips; s = end) {
    const uint8_t kind = mode_[s];
    for (end = s + 1; end < strips && mode_[end] == kind; ++end) {
    }
    if (kind == 0) continue;
    const size_t first = s * kStripWidth;
    const int count = std::min(static_cast<int>(end) * kStripWidth, w) - static_cast<int>(first);
    const bool show = kind != 3;
    if (under != nullptr && show) {
      std::memcpy(pixels + 4 * first, under + 4 * first, 4 * size_t(count));
    }
    const int whole = count / step * step;
    RowRun r{.curveY = &curveY_[first],
             .slope8 = &slope8_[first],
             .beam = &beam_[first],
             .fade = &fade_[first],
             .curveY2 = other != nullptr ? &other->curveY_[first] : nullptr,
             .slope82 = other != nullptr ? &other->slope8_[first] : nullptr,
             .beam2 = other != nullptr ? &other->beam_[first] : nullptr,
             .glow = glow_.data() + static_cast<size_t>(j) * static_cast<size_t>(w) + first,
             .pixels = pixels + 4 * first,
             .count = whole,
             .y = rowY_[static_cast<size_t>(j)],
             .depth = rowDepth_[static_cast<size_t>(j)]};
    uint8_t* left = &left_[s];
    if (kind == 2) {
      (wide ? LightRunAvx2 : LightRun)(r, show);
      PaintPixels(r, whole, count, true, left, show);
      continue;
    }
    std::fill(left, left + (end - s), uint8_t{0});
    (wide ? FadeRunAvx2 : FadeRun)(r, left, show);
    PaintPixels(r, whole, count, false, left, show);
    // A strip's glow stays in reach while any of it is left, and its row
    // is painted again while any of it shows.
    for (size_t t = s; t < end; ++t) {
      if (left_[t] & kLeft) {
        nextGlowLo_[t] = std::min(nextGlowLo_[t], j);
        nextGlowHi_[t] = std::max(nextGlowHi_[t], j + 1);
      }
      if (left_[t] & kShown) {
        nextShownLo_[t] = std::min(nextShownLo_[t], j);
        nextShownHi_[t] = std::max(nextShownHi_[t], j + 1);
      }
    }
  }
}

}  // namespace vortalis
