#include "panelskin/resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "panelskin/compose.h"

namespace velkin::panelskin {

namespace {

// The source pixels one destination pixel reads along one axis.
struct Taps {
  int first = 0;  // first source index
  int count = 0;  // number of weights
  size_t at = 0;  // offset of the weights in Axis::weights
};

struct Axis {
  std::vector<Taps> taps;       // one per destination index
  std::vector<double> weights;  // normalized, in source order
  int widest = 0;
};

Axis AxisTaps(int srcN, int dstN) {
  Axis axis;
  axis.taps.resize(static_cast<size_t>(dstN));
  const double ratio = static_cast<double>(srcN) / dstN;
  const double stretch = std::max(ratio, 1.0);  // kernel widened when shrinking
  const double support = 2 * stretch;
  for (int d = 0; d < dstN; ++d) {
    const double centre = (d + 0.5) * ratio;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)));
    const int hi = std::min(srcN - 1, static_cast<int>(std::ceil(centre + support - 0.5)));
    Taps& t = axis.taps[static_cast<size_t>(d)];
    t.at = axis.weights.size();
    double sum = 0;
    for (int i = lo; i <= hi; ++i) {
      const double w = CatmullRom((i + 0.5 - centre) / stretch);
      if (w == 0 && t.count == 0) continue;  // skip leading zeros
      if (t.count == 0) t.first = i;
      axis.weights.push_back(w);
      ++t.count;
      sum += w;
    }
    // Trailing zero weights cost time only.
    while (t.count > 0 && axis.weights.back() == 0) {
      axis.weights.pop_back();
      --t.count;
    }
    for (int k = 0; k < t.count; ++k) axis.weights[t.at + static_cast<size_t>(k)] /= sum;
    axis.widest = std::max(axis.widest, t.count);
  }
  return axis;
}

}  // namespace

double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

void ResampleCatmullRom(image::RGBA& dst, const image::RGBA& src) {
  const int sw = src.rect.Dx();
  const int sh = src.rect.Dy();
  const int dw = dst.rect.Dx();
  const int dh = dst.rect.Dy();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (sw == dw && sh == dh) {
    // Every destination centre falls on a source centre, where the cubic
    // weighs that pixel 1 and its neighbours 0.
    Copy(dst, dst.rect, src, src.rect.min);
    return;
  }
  const Axis ax = AxisTaps(sw, dw);
  const Axis ay = AxisTaps(sh, dh);

  // Source rows filtered horizontally, kept in a ring as large as the widest
  // vertical tap set: each row is filtered once however many destination
  // rows read it.
  const size_t rowLen = static_cast<size_t>(dw) * 4;
  const int ringRows = std::max(ay.widest, 1);
  std::vector<double> ring(rowLen * static_cast<size_t>(ringRows));
  std::vector<int> held(static_cast<size_t>(ringRows), -1);
  auto filtered = [&](int sy) -> const double* {
    const size_t slot = static_cast<size_t>(sy % ringRows);
    double* row = ring.data() + slot * rowLen;
    if (held[slot] == sy) return row;
    held[slot] = sy;
    const uint8_t* s = src.pix.data() + static_cast<size_t>(sy) * static_cast<size_t>(src.stride);
    for (int x = 0; x < dw; ++x) {
      const Taps& t = ax.taps[static_cast<size_t>(x)];
      const double* w = ax.weights.data() + t.at;
      const uint8_t* p = s + static_cast<size_t>(t.first) * 4;
      __m128d rg = _mm_setzero_pd();
      __m128d ba = _mm_setzero_pd();
      for (int k = 0; k < t.count; ++k, p += 4) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        const __m128i wide = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128()), _mm_setzero_si128());
        const __m128d wk = _mm_set1_pd(w[k]);
        rg = _mm_add_pd(rg, _mm_mul_pd(wk, _mm_cvtepi32_pd(wide)));
        ba = _mm_add_pd(ba, _mm_mul_pd(wk, _mm_cvtepi32_pd(_mm_shuffle_epi32(wide, 0x0E))));
      }
      _mm_storeu_pd(row + static_cast<size_t>(x) * 4, rg);
      _mm_storeu_pd(row + static_cast<size_t>(x) * 4 + 2, ba);
    }
    return row;
  };

  std::vector<const double*> rows(static_cast<size_t>(ringRows));
  for (int y = 0; y < dh; ++y) {
    const Taps& t = ay.taps[static_cast<size_t>(y)];
    const double* w = ay.weights.data() + t.at;
    for (int k = 0; k < t.count; ++k) rows[static_cast<size_t>(k)] = filtered(t.first + k);
    uint8_t* d = dst.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.stride);
    // Two channels per SSE2 register; the same products summed in the same
    // order as the scalar formula, so the result does not depend on this.
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd();
    const __m128d top = _mm_set1_pd(255);
    for (size_t i = 0; i < rowLen; i += 4, d += 4) {
      __m128d rg = zero;
      __m128d ba = zero;
      for (int k = 0; k < t.count; ++k) {
        const double* r = rows[static_cast<size_t>(k)] + i;
        const __m128d wk = _mm_set1_pd(w[k]);
        rg = _mm_add_pd(rg, _mm_mul_pd(wk, _mm_loadu_pd(r)));
        ba = _mm_add_pd(ba, _mm_mul_pd(wk, _mm_loadu_pd(r + 2)));
      }
      // ⌊v + 0.5⌋ clamped to 0..255: truncation equals the floor once v + 0.5 ≥ 0.
      rg = _mm_min_pd(_mm_max_pd(_mm_add_pd(rg, half), zero), top);
      ba = _mm_min_pd(_mm_max_pd(_mm_add_pd(ba, half), zero), top);
      alignas(16) int32_t v[4];
      _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_cvttpd_epi32(rg));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(v + 2), _mm_cvttpd_epi32(ba));
      const int32_t a = v[3];
      d[0] = static_cast<uint8_t>(std::min(v[0], a));
      d[1] = static_cast<uint8_t>(std::min(v[1], a));
      d[2] = static_cast<uint8_t>(std::min(v[2], a));
      d[3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace velkin::panelskin
