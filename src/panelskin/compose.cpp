#include "panelskin/compose.h"

#include <immintrin.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/cpu.h"

namespace velkin::panelskin {

namespace {

// The part of r (dst coordinates) that both images cover, and the matching
// source point.
bool Clip(const image::RGBA& dst, image::Rectangle& r, const image::RGBA& src, image::Point& sp) {
  const image::Rectangle asked = r;
  r = r.Intersect(dst.rect);
  if (r.Empty()) return false;
  // The source rectangle seen from dst: src.rect moved so that sp lands on asked.min.
  const int dx = asked.min.x - sp.x;
  const int dy = asked.min.y - sp.y;
  const image::Rectangle seen{{src.rect.min.x + dx, src.rect.min.y + dy},
                              {src.rect.max.x + dx, src.rect.max.y + dy}};
  r = r.Intersect(seen);
  if (r.Empty()) return false;
  sp = {r.min.x - dx, r.min.y - dy};
  return true;
}

// The pixel at index i of a row, as one word (zero when transparent black).
inline uint32_t Pixel(const uint8_t* row, int i) {
  uint32_t v;
  std::memcpy(&v, row + 4 * static_cast<size_t>(i), 4);
  return v;
}

// The four source pixels around a sample point, transparent where they lie
// outside src, as two rows of two pixels in the low halves of top and bottom.
// Returns false when all four lie outside.
bool Neighbours(const image::RGBA& src, int x, int y, __m128i& top, __m128i& bottom) {
  const int w = src.rect.Dx(), h = src.rect.Dy();
  if (static_cast<unsigned>(x) < static_cast<unsigned>(w - 1) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(h - 1)) {
    const uint8_t* p = src.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(src.stride) +
                       static_cast<size_t>(x) * 4;
    top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + src.stride));
    return true;
  }
  if (x < -1 || y < -1 || x >= w || y >= h) return false;
  const auto at = [&](int i, int j) {
    int32_t v = 0;
    if (i >= 0 && j >= 0 && i < w && j < h) {
      std::memcpy(&v,
                  src.pix.data() + static_cast<size_t>(j) * static_cast<size_t>(src.stride) +
                      static_cast<size_t>(i) * 4,
                  4);
    }
    return v;
  };
  top = _mm_set_epi32(0, 0, at(x + 1, y), at(x, y));
  bottom = _mm_set_epi32(0, 0, at(x + 1, y + 1), at(x, y + 1));
  return true;
}

// Bilinear sampling of a source through a fixed-point map (destination
// pixel centres to source coordinates, both images' origins folded in).
// Sample points step by the map's first column along a row, so the
// coordinates are exactly pixman's, and the weights are its 7-bit ones: with
// fx, fy the top 7 fraction bits, each channel is
// ⌊Σ p·(128 − fx or fx)·(128 − fy or fy) / 2¹⁴⌋, summed vertically first
// (fits 16 bits) and then across with one multiply-add. The pixels equal
// pixman's bilinear "source" composite byte for byte, several times faster.
class Sampler {
 public:
  Sampler(const image::RGBA& src, const pixman_transform& t, int width)
      : src_(src), t_(t), width_(width) {}

  // Makes ready for rows 0 to height − 1; false when some row's coordinates
  // would leave the range the 16.16 steps can hold. The map is affine, so
  // the coordinates change linearly down the rows and the first and last
  // rows bound all the others; and pixman adds the map's second column
  // exactly from one row to the next (a row is a whole pixel), so every
  // row's start is that of the first plus a multiple of it.
  bool Start(int height) {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!RowStart(0, x0, y0) || !RowStart(height - 1, x1, y1)) return false;
    const int64_t down = height - 1;
    if (x1 != x0 + down * t_.matrix[0][1] || y1 != y0 + down * t_.matrix[1][1]) return false;
    x0_ = x0;
    y0_ = y0;
    return true;
  }

  // Places the walk at the start of destination row y (after Start).
  void Row(int y) {
    vx_ = RowX(y);
    vy_ = RowY(y);
  }
  // Where Row(y) places the walk.
  int32_t RowX(int y) const { return static_cast<int32_t>(x0_ + int64_t{y} * t_.matrix[0][1]); }
  int32_t RowY(int y) const { return static_cast<int32_t>(y0_ + int64_t{y} * t_.matrix[1][1]); }

  // Where the walk stands (16.16, shifted by half a pixel as Next reads it)
  // and how far it steps per pixel.
  int32_t X() const { return vx_; }
  int32_t Y() const { return vy_; }
  int32_t StepX() const { return t_.matrix[0][0]; }
  int32_t StepY() const { return t_.matrix[1][0]; }
  // Steps over n pixels without sampling them.
  void Skip(int n) {
    vx_ += n * t_.matrix[0][0];
    vy_ += n * t_.matrix[1][0];
  }

  // The sample under the next pixel of the row, one channel per 32-bit lane.
  __m128i Next() {
    const int32_t vx = vx_, vy = vy_;
    vx_ += t_.matrix[0][0];
    vy_ += t_.matrix[1][0];
    __m128i top, bottom;
    if (!Neighbours(src_, vx >> 16, vy >> 16, top, bottom)) return _mm_setzero_si128();
    const int fx = (vx >> 9) & 0x7f, fy = (vy >> 9) & 0x7f;
    const __m128i zero = _mm_setzero_si128();
    top = _mm_unpacklo_epi8(top, zero);
    bottom = _mm_unpacklo_epi8(bottom, zero);
    // Per channel: left and right sums of the two rows, at most 255 × 128.
    const __m128i rows =
        _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<int16_t>(128 - fy))),
                      _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<int16_t>(fy))));
    const __m128i pairs = _mm_unpacklo_epi16(rows, _mm_srli_si128(rows, 8));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32((fx << 16) | (128 - fx))), 14);
  }

 private:
  // Where pixman puts the start of row y (shifted by half a pixel), if
  // the row's coordinates are within range.
  bool RowStart(int y, int64_t& startX, int64_t& startY) const {
    constexpr int64_t kRoom = int64_t{1} << 30;
    pixman_vector v{
        {pixman_fixed_1 / 2, pixman_int_to_fixed(y) + pixman_fixed_1 / 2, pixman_fixed_1}};
    if (!pixman_transform_point_3d(&t_, &v)) return false;
    const int64_t xs = v.vector[0], ys = v.vector[1];
    const int64_t xe = xs + int64_t{t_.matrix[0][0]} * width_;
    const int64_t ye = ys + int64_t{t_.matrix[1][0]} * width_;
    if (std::max({std::abs(xs), std::abs(ys), std::abs(xe), std::abs(ye)}) >= kRoom) return false;
    startX = xs - pixman_fixed_1 / 2;
    startY = ys - pixman_fixed_1 / 2;
    return true;
  }

  const image::RGBA& src_;
  const pixman_transform& t_;
  int width_;
  int64_t x0_ = 0, y0_ = 0;
  int32_t vx_ = 0, vy_ = 0;
};

// Stores four channels (each 0..255) as one pixel.
void Store(uint8_t* out, __m128i c) {
  const int32_t pixel =
      _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128()));
  std::memcpy(out, &pixel, 4);
}

// Every pixel of dst sampled through t; false, having written nothing, when
// the coordinates leave the range of the steps (pixman then draws).
bool Bilinear(image::RGBA& dst, const image::RGBA& src, const pixman_transform& t) {
  const int w = dst.rect.Dx(), h = dst.rect.Dy();
  Sampler walk(src, t, w);
  if (!walk.Start(h)) return false;
  for (int y = 0; y < h; ++y) {
    walk.Row(y);
    uint8_t* out = dst.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.stride);
    for (int x = 0; x < w; ++x, out += 4) Store(out, walk.Next());
  }
  return true;
}

// The mix of two samples: ((256 − weight)·a + weight·b + 128) >> 8 per
// channel, as one multiply-add of the two samples' channels side by side.
inline __m128i Mixed(__m128i ca, __m128i cb, __m128i weights) {
  const __m128i pairs = _mm_or_si128(ca, _mm_slli_epi32(cb, 16));
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(128)), 8);
}

#define VELKIN_AVX2 __attribute__((target("avx2")))

// Four neighbouring destination pixels of one row sampled at once, with the
// same fixed-point steps and weights as Sampler::Next, so the same bytes.
// Ready only when every source pixel the four need lies inside the source
// (the edges are left to Sampler, which reads transparent outside).
class Quad {
 public:
  VELKIN_AVX2 Quad(const image::RGBA& src, int32_t vx, int32_t vy, int32_t dx, int32_t dy)
      : vx_(_mm_add_epi32(_mm_set1_epi32(vx), _mm_mullo_epi32(_mm_set1_epi32(dx), LaneIndices()))),
        vy_(_mm_add_epi32(_mm_set1_epi32(vy), _mm_mullo_epi32(_mm_set1_epi32(dy), LaneIndices()))),
        dx4_(_mm_set1_epi32(4 * dx)),
        dy4_(_mm_set1_epi32(4 * dy)),
        lastX_(_mm_set1_epi32(src.rect.Dx() - 1)),
        lastY_(_mm_set1_epi32(src.rect.Dy() - 1)),
        stride_(_mm_set1_epi32(src.stride)),
        bits_(src.pix.data()),
        below_(src.pix.data() + src.stride) {}

  // Where the next four pixels' samples lie: every source pixel they need
  // inside the source, every one outside (each sample is transparent), or
  // some of each.
  enum Place { kInside, kOutside, kEdge };
  VELKIN_AVX2 Place Where() const {
    const __m128i x = _mm_srai_epi32(vx_, 16), y = _mm_srai_epi32(vy_, 16);
    const __m128i minus = _mm_set1_epi32(-1);
    const __m128i in =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(x, minus), _mm_cmpgt_epi32(lastX_, x)),
                      _mm_and_si128(_mm_cmpgt_epi32(y, minus), _mm_cmpgt_epi32(lastY_, y)));
    if (_mm_movemask_epi8(in) == 0xffff) return kInside;
    // As neighbours() finds a sample with no source pixel: x < −1, y < −1,
    // x ≥ width or y ≥ height.
    const __m128i two = _mm_set1_epi32(-2);
    const __m128i out =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(two, x), _mm_cmpgt_epi32(x, lastX_)),
                     _mm_or_si128(_mm_cmpgt_epi32(two, y), _mm_cmpgt_epi32(y, lastY_)));
    return _mm_movemask_epi8(out) == 0xffff ? kOutside : kEdge;
  }

  // The four samples, pixels 0 and 2 in the lanes of even, 1 and 3 in odd's,
  // one channel per 32-bit element; then steps on by four pixels.
  VELKIN_AVX2 void Next(__m256i& even, __m256i& odd) {
    const __m128i x = _mm_srai_epi32(vx_, 16), y = _mm_srai_epi32(vy_, 16);
    const __m128i fx = _mm_and_si128(_mm_srai_epi32(vx_, 9), _mm_set1_epi32(0x7f));
    const __m128i fy = _mm_and_si128(_mm_srai_epi32(vy_, 9), _mm_set1_epi32(0x7f));
    vx_ = _mm_add_epi32(vx_, dx4_);
    vy_ = _mm_add_epi32(vy_, dy4_);
    const __m128i at = _mm_add_epi32(_mm_mullo_epi32(y, stride_), _mm_slli_epi32(x, 2));
    // Each 64-bit element: a pixel and its right neighbour. Loaded one by
    // one: a gather is slower on some processors that have it.
    alignas(16) int32_t offsets[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets), at);
    const __m256i top = Pairs(bits_, offsets);
    const __m256i bottom = Pairs(below_, offsets);
    // Per pixel (128 − fy, fy) and (128 − fx, fx) as 16-bit pairs.
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(128), fy), _mm_slli_epi32(fy, 16));
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(128), fx), _mm_slli_epi32(fx, 16));
    const __m256i wy256 = _mm256_castsi128_si256(wy), wx256 = _mm256_castsi128_si256(wx);
    const __m256i evenLanes = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i oddLanes = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    even = Sample(_mm256_unpacklo_epi8(top, _mm256_setzero_si256()),
                  _mm256_unpacklo_epi8(bottom, _mm256_setzero_si256()),
                  _mm256_permutevar8x32_epi32(wy256, evenLanes),
                  _mm256_permutevar8x32_epi32(wx256, evenLanes));
    odd = Sample(_mm256_unpackhi_epi8(top, _mm256_setzero_si256()),
                 _mm256_unpackhi_epi8(bottom, _mm256_setzero_si256()),
                 _mm256_permutevar8x32_epi32(wy256, oddLanes),
                 _mm256_permutevar8x32_epi32(wx256, oddLanes));
  }

  // Steps on by four pixels without sampling.
  VELKIN_AVX2 void Skip() {
    vx_ = _mm_add_epi32(vx_, dx4_);
    vy_ = _mm_add_epi32(vy_, dy4_);
  }

 private:
  VELKIN_AVX2 static __m128i LaneIndices() { return _mm_setr_epi32(0, 1, 2, 3); }

  // The 8 bytes at each of four offsets from row.
  VELKIN_AVX2 static __m256i Pairs(const uint8_t* row, const int32_t* offsets) {
    const auto at = [row, offsets](int k) {
      return reinterpret_cast<const __m128i*>(row + offsets[k]);
    };
    return _mm256_set_m128i(_mm_unpacklo_epi64(_mm_loadl_epi64(at(2)), _mm_loadl_epi64(at(3))),
                            _mm_unpacklo_epi64(_mm_loadl_epi64(at(0)), _mm_loadl_epi64(at(1))));
  }

  // One pixel per lane from its two rows (a pixel and its right neighbour,
  // 16 bits a channel): the rows weighed by fy and summed first, as
  // Sampler::Next does (each sum at most 255 × 128), then the columns by fx.
  VELKIN_AVX2 static __m256i Sample(__m256i top, __m256i bottom, __m256i wy, __m256i wx) {
    const __m256i left = _mm256_madd_epi16(_mm256_unpacklo_epi16(top, bottom), wy);
    const __m256i right = _mm256_madd_epi16(_mm256_unpackhi_epi16(top, bottom), wy);
    const __m256i pairs = _mm256_or_si256(left, _mm256_slli_epi32(right, 16));
    return _mm256_srli_epi32(_mm256_madd_epi16(pairs, wx), 14);
  }

  __m128i vx_, vy_, dx4_, dy4_, lastX_, lastY_, stride_;
  const uint8_t* bits_;
  const uint8_t* below_;
};

// The mix of four pixels' two samples, stored as four pixels.
VELKIN_AVX2 inline void StoreMixed(uint8_t* out, __m256i evenA, __m256i oddA, __m256i evenB,
                                   __m256i oddB, __m256i weights) {
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i even = _mm256_srli_epi32(
      _mm256_add_epi32(
          _mm256_madd_epi16(_mm256_or_si256(evenA, _mm256_slli_epi32(evenB, 16)), weights), half),
      8);
  const __m256i odd = _mm256_srli_epi32(
      _mm256_add_epi32(
          _mm256_madd_epi16(_mm256_or_si256(oddA, _mm256_slli_epi32(oddB, 16)), weights), half),
      8);
  // Per lane: pixel 0 then 1 (2 then 3) as bytes, in the low 8 bytes.
  const __m256i words = _mm256_packs_epi32(even, odd);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m256i ordered = _mm256_permute4x64_epi64(bytes, 0b1000);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(ordered));
}

// One row of bilinearMix four pixels at a time where every sample lies
// inside the source, pixel by pixel through the samplers elsewhere.
VELKIN_AVX2 void MixRowAvx2(uint8_t* out, int w, const image::RGBA& src, Sampler& a, Sampler& b,
                            unsigned weight) {
  const __m128i weights = _mm_set1_epi32(static_cast<int>((weight << 16) | (256 - weight)));
  const __m256i weights256 = _mm256_set1_epi32(static_cast<int>((weight << 16) | (256 - weight)));
  Quad qa(src, a.X(), a.Y(), a.StepX(), a.StepY());
  Quad qb(src, b.X(), b.Y(), b.StepX(), b.StepY());
  int x = 0;
  for (; x + 4 <= w; x += 4, out += 16) {
    const Quad::Place pa = qa.Where(), pb = qb.Where();
    if (pa != Quad::kEdge && pb != Quad::kEdge) {
      __m256i evenA = _mm256_setzero_si256(), oddA = evenA, evenB = evenA, oddB = evenA;
      if (pa == Quad::kInside) {
        qa.Next(evenA, oddA);
      } else {
        qa.Skip();
      }
      if (pb == Quad::kInside) {
        qb.Next(evenB, oddB);
      } else {
        qb.Skip();
      }
      a.Skip(4);
      b.Skip(4);
      StoreMixed(out, evenA, oddA, evenB, oddB, weights256);
      continue;
    }
    qa.Skip();
    qb.Skip();
    for (int k = 0; k < 4; ++k) Store(out + 4 * k, Mixed(a.Next(), b.Next(), weights));
  }
  for (; x < w; ++x, out += 4) Store(out, Mixed(a.Next(), b.Next(), weights));
}

// A bit for each of the eight pixels of row from i on that is not
// transparent black.
VELKIN_AVX2 inline unsigned SeenOfEight(const uint8_t* row, int i) {
  const __m256i v =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * static_cast<size_t>(i)));
  const auto zero = static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()))));
  return ~zero & 0xffu;
}

// The first and last pixels of a row of w that are not transparent black
// (first == w when there is none), eight pixels to a compare.
VELKIN_AVX2 void SeenAvx2(const uint8_t* row, int w, int& first, int& last) {
  unsigned bits = 0;
  for (first = 0; first + 8 <= w && (bits = SeenOfEight(row, first)) == 0; first += 8) {
  }
  if (bits != 0) {
    first += __builtin_ctz(bits);
  } else {
    while (first < w && Pixel(row, first) == 0) ++first;
    if (first == w) return;
  }
  for (last = w; last - 8 >= first; last -= 8) {
    if ((bits = SeenOfEight(row, last - 8)) != 0) {
      last = last - 8 + 31 - __builtin_clz(bits);
      return;
    }
  }
  // Fewer than eight left, the first of them seen.
  for (--last; Pixel(row, last) == 0; --last) {
  }
}

#undef VELKIN_AVX2

#define VELKIN_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector that its own flow analysis then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Eight neighbouring destination pixels of one row sampled at once, with the
// same fixed-point steps and weights as Sampler::Next, so the same bytes.
// Each sample either reads all four of its source pixels inside the source
// or none of them (it is transparent); a sample with some on each side is
// an edge, left to Sampler.
class Octet {
 public:
  VELKIN_AVX512 Octet(const image::RGBA& src, int32_t vx, int32_t vy, int32_t dx, int32_t dy)
      : vx_(_mm256_add_epi32(_mm256_set1_epi32(vx),
                             _mm256_mullo_epi32(_mm256_set1_epi32(dx), LaneIndices()))),
        vy_(_mm256_add_epi32(_mm256_set1_epi32(vy),
                             _mm256_mullo_epi32(_mm256_set1_epi32(dy), LaneIndices()))),
        dx8_(_mm256_set1_epi32(8 * dx)),
        dy8_(_mm256_set1_epi32(8 * dy)),
        lastX_(_mm256_set1_epi32(src.rect.Dx() - 1)),
        lastY_(_mm256_set1_epi32(src.rect.Dy() - 1)),
        stride_(_mm256_set1_epi32(src.stride)),
        bits_(src.pix.data()),
        below_(src.pix.data() + src.stride) {}

  // Of the next eight pixels (those in valid), the ones whose samples lie
  // inside the source; false when some pixel's sample is an edge.
  VELKIN_AVX512 bool Place(__mmask8 valid, __mmask8& inside) const {
    const __m256i x = _mm256_srai_epi32(vx_, 16), y = _mm256_srai_epi32(vy_, 16);
    // Unsigned, so that −1 and below count as past the end.
    inside =
        _mm256_mask_cmplt_epu32_mask(_mm256_mask_cmplt_epu32_mask(valid, x, lastX_), y, lastY_);
    if (inside == valid) return true;
    // As Neighbours finds a sample with no source pixel: x < −1, y < −1,
    // x ≥ width or y ≥ height, that is x + 1 ≥ width + 1 unsigned.
    const __m256i one = _mm256_set1_epi32(1);
    const __mmask8 outside =
        _mm256_cmpge_epu32_mask(_mm256_add_epi32(x, one),
                                _mm256_add_epi32(lastX_, _mm256_set1_epi32(2))) |
        _mm256_cmpge_epu32_mask(_mm256_add_epi32(y, one),
                                _mm256_add_epi32(lastY_, _mm256_set1_epi32(2)));
    return static_cast<__mmask8>(inside | outside | ~valid) == 0xff;
  }

  // The eight samples as 16-bit channels in pixel order, those not inside
  // transparent; then steps on by eight pixels.
  VELKIN_AVX512 __m512i Next(__mmask8 inside) {
    const __m256i x = _mm256_srai_epi32(vx_, 16), y = _mm256_srai_epi32(vy_, 16);
    const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(vx_, 9), _mm256_set1_epi32(0x7f));
    const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(vy_, 9), _mm256_set1_epi32(0x7f));
    Skip();
    // The pixels not inside read the source's first two pixels of its first
    // two rows (there are that many when any pixel is inside) and weigh
    // them by nothing.
    const __m256i at =
        _mm256_maskz_add_epi32(inside, _mm256_mullo_epi32(y, stride_), _mm256_slli_epi32(x, 2));
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
    // Read back from memory: left to itself the compiler takes the offsets
    // out of the vector one by one, which is slower than the loads.
    asm("" : "+m"(offsets));
    // Per pixel the bytes (127 − fy, fy, 127 − fy, fy) and the 16-bit pair
    // (128 − fx, fx), repeated over the 128-bit lane that carries the pixel:
    // pixels 0, 2, 4 and 6 in even's lanes, the others in odd's.
    const __m512i wy = _mm512_castsi256_si512(_mm256_add_epi32(
        _mm256_mullo_epi32(fy, _mm256_set1_epi32(0x00ff00ff)), _mm256_set1_epi32(0x007f007f)));
    const __m512i wx = _mm512_castsi256_si512(_mm256_maskz_add_epi32(
        inside, _mm256_mullo_epi32(fx, _mm256_set1_epi32(0xffff)), _mm256_set1_epi32(128)));
    const __m512i evenLanes = _mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
    const __m512i oddLanes = _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7);
    const __m512i even =
        Sample(Rows(bits_, below_, offsets, 0), _mm512_permutexvar_epi32(evenLanes, wy),
               _mm512_permutexvar_epi32(evenLanes, wx));
    const __m512i odd =
        Sample(Rows(bits_, below_, offsets, 1), _mm512_permutexvar_epi32(oddLanes, wy),
               _mm512_permutexvar_epi32(oddLanes, wx));
    // Each lane: its even pixel's four channels, then its odd pixel's.
    return _mm512_packs_epi32(even, odd);
  }

  // Steps on by eight pixels without sampling.
  VELKIN_AVX512 void Skip() {
    vx_ = _mm256_add_epi32(vx_, dx8_);
    vy_ = _mm256_add_epi32(vy_, dy8_);
  }

 private:
  VELKIN_AVX512 static __m256i LaneIndices() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

  // Pixels first, first + 2, first + 4 and first + 6, one per 128-bit lane:
  // the 8 bytes (a pixel and its right neighbour) at its offset from top
  // and from bottom, interleaved as Sample takes them.
  VELKIN_AVX512 static __m512i Rows(const uint8_t* top, const uint8_t* bottom,
                                    const int32_t* offsets, int first) {
    const auto pixel = [top, bottom, offsets](int k) {
      return _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + offsets[k])),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + offsets[k])));
    };
    const __m256i low =
        _mm256_inserti128_si256(_mm256_castsi128_si256(pixel(first)), pixel(first + 2), 1);
    const __m256i high =
        _mm256_inserti128_si256(_mm256_castsi128_si256(pixel(first + 4)), pixel(first + 6), 1);
    const __m512i rows = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    return _mm512_shuffle_epi8(rows, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                         0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15)));
  }

  // One pixel per 128-bit lane from its two rows' bytes interleaved (top,
  // bottom for each of left R, right R, left G, ...): the rows weighed by fy
  // first, top·(127 − fy) + bottom·fy + top = top·(128 − fy) + bottom·fy as
  // Sampler::Next sums them (128 itself is no signed byte), then the
  // columns by fx.
  VELKIN_AVX512 static __m512i Sample(__m512i rows, __m512i wy, __m512i wx) {
    const __m512i top = _mm512_and_si512(rows, _mm512_set1_epi16(0xff));
    const __m512i columns = _mm512_add_epi16(_mm512_maddubs_epi16(rows, wy), top);
    return _mm512_srli_epi32(_mm512_madd_epi16(columns, wx), 14);
  }

  __m256i vx_, vy_, dx8_, dy8_, lastX_, lastY_, stride_;
  const uint8_t* bits_;
  const uint8_t* below_;
};

// One row of BilinearMix eight pixels at a time, its last few too, where no
// sample is an edge; pixel by pixel through the samplers elsewhere.
VELKIN_AVX512 void MixRowAvx512(uint8_t* out, int w, const image::RGBA& src, Sampler& a, Sampler& b,
                                unsigned weight) {
  const __m128i weights = _mm_set1_epi32(static_cast<int>((weight << 16) | (256 - weight)));
  // (256 − weight)·a + weight·b + 128 is at most 65408: 16 bits unsigned.
  const __m512i weightA = _mm512_set1_epi16(static_cast<int16_t>(256 - weight));
  const __m512i weightB = _mm512_set1_epi16(static_cast<int16_t>(weight));
  const __m512i half = _mm512_set1_epi16(128);
  Octet qa(src, a.X(), a.Y(), a.StepX(), a.StepY());
  Octet qb(src, b.X(), b.Y(), b.StepX(), b.StepY());
  // The samplers step only where they sample: kept in step on every pixel
  // they would be stored to and read back, the output possibly aliasing them.
  int stepped = 0;
  for (int x = 0; x < w; x += 8, out += 32) {
    const int n = std::min(8, w - x);
    const auto valid = static_cast<__mmask8>((1u << n) - 1);
    __mmask8 inA = 0, inB = 0;
    if (qa.Place(valid, inA) && qb.Place(valid, inB)) {
      const __m512i sa = inA != 0 ? qa.Next(inA) : _mm512_setzero_si512();
      const __m512i sb = inB != 0 ? qb.Next(inB) : _mm512_setzero_si512();
      if (inA == 0) qa.Skip();
      if (inB == 0) qb.Skip();
      const __m512i mixed = _mm512_srli_epi16(
          _mm512_add_epi16(
              _mm512_add_epi16(_mm512_mullo_epi16(sa, weightA), _mm512_mullo_epi16(sb, weightB)),
              half),
          8);
      _mm256_mask_storeu_epi32(out, valid, _mm512_cvtepi16_epi8(mixed));
      continue;
    }
    qa.Skip();
    qb.Skip();
    a.Skip(x - stepped);
    b.Skip(x - stepped);
    for (int k = 0; k < n; ++k) Store(out + 4 * k, Mixed(a.Next(), b.Next(), weights));
    stepped = x + n;
  }
}

#pragma GCC diagnostic pop

#undef VELKIN_AVX512

// A disc around a picture's centre outside of which every pixel is
// transparent (in source pixel indices): pictures that are round, such as a
// knob's body, need not be sampled in their corners.
struct Reach {
  double x = 0, y = 0, radius = -1;  // no pixel at all when the radius is negative
};

// Pixels per step of BilinearMix's rows: the widest the processor has
// unless a test chose another.
int& Lanes() {
  static int lanes = HaveAvx512() ? 8 : HaveAvx2() ? 4 : 1;
  return lanes;
}

Reach ReachOf(const image::RGBA& src) {
  const int w = src.rect.Dx(), h = src.rect.Dy();
  Reach r{(w - 1) / 2.0, (h - 1) / 2.0, -1};
  double most = -1;
  for (int j = 0; j < h; ++j) {
    const uint8_t* row = src.pix.data() + static_cast<size_t>(j) * static_cast<size_t>(src.stride);
    int first = 0, last = w - 1;
    if (Lanes() >= 4) {
      SeenAvx2(row, w, first, last);
    } else {
      while (first < w && Pixel(row, first) == 0) ++first;
      while (first < w && Pixel(row, last) == 0) --last;
    }
    if (first == w) continue;
    // Between the two the distance is at most that of one of them.
    const double dy = j - r.y;
    const double dx = std::max(std::fabs(first - r.x), std::fabs(last - r.x));
    most = std::max(most, dx * dx + dy * dy);
  }
  r.radius = most < 0 ? -1 : std::sqrt(most);
  return r;
}

// The pixels [from, to) of each row (of w) whose sample may touch a source
// pixel within reach: the walk's sample point lies within one pixel of each
// of the four it reads, so farther than reach's radius and two pixels from
// its centre it reads only transparent ones. Rounding errors are far below
// the pixel of slack at each end, so a span never misses such a pixel.
class Within {
 public:
  Within(const Sampler& s, const Reach& reach, int w)
      : s_(s),
        reach_(reach),
        w_(w),
        dx_(s.StepX() / kFixed),
        dy_(s.StepY() / kFixed),
        a_(dx_ * dx_ + dy_ * dy_),
        inverse_(a_ == 0 ? 0 : 0.5 / a_),
        r2_((reach.radius + 2) * (reach.radius + 2)) {}

  std::pair<int, int> Row(int y) const {
    if (reach_.radius < 0) return {0, 0};
    const double px = s_.RowX(y) / kFixed - reach_.x, py = s_.RowY(y) / kFixed - reach_.y;
    // |p + x·d|² ≤ r² for x in [lo, hi].
    const double b = 2 * (px * dx_ + py * dy_);
    const double c = px * px + py * py - r2_;
    if (a_ == 0) return c <= 0 ? std::pair{0, w_} : std::pair{0, 0};
    const double disc = b * b - 4 * a_ * c;
    if (!(disc >= 0)) return {0, 0};
    const double root = std::sqrt(disc);
    // Truncating the clamped (so non-negative) ends rounds them down: one
    // pixel more of slack below and above.
    const double lo = std::clamp((-b - root) * inverse_ - 2, 0.0, static_cast<double>(w_));
    const double hi = std::clamp((-b + root) * inverse_ + 3, 0.0, static_cast<double>(w_));
    const int from = static_cast<int>(lo), to = std::min(static_cast<int>(hi) + 1, w_);
    return from < to ? std::pair{from, to} : std::pair{0, 0};
  }

  // The pixels of row y where either of two walks' samples may touch a
  // source pixel within reach.
  static std::pair<int, int> Either(const Within& a, const Within& b, int y) {
    const auto [fromA, toA] = a.Row(y);
    const auto [fromB, toB] = b.Row(y);
    if (fromA == toA) return {fromB, toB};
    if (fromB == toB) return {fromA, toA};
    return {std::min(fromA, fromB), std::max(toA, toB)};
  }

 private:
  static constexpr double kFixed = 65536;
  const Sampler& s_;
  const Reach& reach_;
  int w_;
  double dx_, dy_, a_, inverse_, r2_;
};

// Every pixel of dst sampled through first and through second, mixed by
// weight / 256 of the second. Pixels whose samples both miss the source's
// reach are transparent, as their samples are.
bool BilinearMix(image::RGBA& dst, const image::RGBA& src, const pixman_transform& first,
                 const pixman_transform& second, unsigned weight) {
  const int w = dst.rect.Dx(), h = dst.rect.Dy();
  Sampler a(src, first, w), b(src, second, w);
  if (!a.Start(h) || !b.Start(h)) return false;
  const Reach reach = ReachOf(src);
  const __m128i weights = _mm_set1_epi32(static_cast<int>((weight << 16) | (256 - weight)));
  // Each row's span is worked out a row ahead: its square roots then run
  // beside the row before rather than hold up its own.
  const Within withinA(a, reach, w), withinB(b, reach, w);
  std::pair<int, int> next = Within::Either(withinA, withinB, 0);
  const int lanes = MixLanes();
  for (int y = 0; y < h; ++y) {
    const auto [from, to] = next;
    if (y + 1 < h) next = Within::Either(withinA, withinB, y + 1);
    a.Row(y);
    b.Row(y);
    uint8_t* out = dst.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.stride);
    std::memset(out, 0, 4 * static_cast<size_t>(from));
    std::memset(out + 4 * static_cast<size_t>(to), 0, 4 * static_cast<size_t>(w - to));
    a.Skip(from);
    b.Skip(from);
    out += 4 * static_cast<size_t>(from);
    if (lanes == 8) {
      MixRowAvx512(out, to - from, src, a, b, weight);
      continue;
    }
    if (lanes == 4) {
      MixRowAvx2(out, to - from, src, a, b, weight);
      continue;
    }
    for (int x = from; x < to; ++x, out += 4) Store(out, Mixed(a.Next(), b.Next(), weights));
  }
  return true;
}

// The fixed-point map from dst's pixels to src's for m (pixman maps
// destination to source: m inverted, both images' origins folded in); false
// for a map that cannot be inverted or held.
bool ToPixman(const image::RGBA& dst, const image::RGBA& src, const Affine& m,
              pixman_transform& t) {
  const double det = m.a * m.d - m.b * m.c;
  if (src.rect.Empty() || !std::isfinite(det) || det == 0 || !std::isfinite(m.tx) ||
      !std::isfinite(m.ty)) {
    return false;
  }
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  const double ox = dst.rect.min.x - m.tx;
  const double oy = dst.rect.min.y - m.ty;
  pixman_f_transform f;
  f.m[0][0] = ia;
  f.m[0][1] = ib;
  f.m[0][2] = ia * ox + ib * oy - src.rect.min.x;
  f.m[1][0] = ic;
  f.m[1][1] = id;
  f.m[1][2] = ic * ox + id * oy - src.rect.min.y;
  f.m[2][0] = 0;
  f.m[2][1] = 0;
  f.m[2][2] = 1;
  return pixman_transform_from_pixman_f_transform(&t, &f);
}

}  // namespace

int MixLanes() {
  return Lanes();
}

bool SetMixLanes(int n) {
  if (!(n == 1 || (n == 4 && HaveAvx2()) || (n == 8 && HaveAvx512()))) return false;
  Lanes() = n;
  return true;
}

void Copy(image::RGBA& dst, image::Rectangle r, const image::RGBA& src, image::Point sp) {
  if (!Clip(dst, r, src, sp)) return;
  const size_t bytes = static_cast<size_t>(r.Dx()) * 4;
  for (int y = 0; y < r.Dy(); ++y) {
    std::memmove(dst.pix.data() + dst.PixOffset(r.min.x, r.min.y + y),
                 src.pix.data() + src.PixOffset(sp.x, sp.y + y), bytes);
  }
}

Compositor::~Compositor() {
  Drop();
}

void Compositor::Drop() {
  for (View& v : views_) {
    if (v.img != nullptr) pixman_image_unref(v.img);
    v = View{};
  }
}

pixman_image_t* Compositor::ViewOf(const image::RGBA& img, bool transformed) {
  const int w = img.rect.Dx();
  const int h = img.rect.Dy();
  View* oldest = &views_[0];
  for (View& v : views_) {
    if (v.img != nullptr && v.bits == img.pix.data() && v.width == w && v.height == h &&
        v.stride == img.stride && v.transformed == transformed) {
      v.used = ++clock_;
      return v.img;
    }
    if (v.used < oldest->used) oldest = &v;
  }
  if (oldest->img != nullptr) pixman_image_unref(oldest->img);
  // Bytes R, G, B, A in memory are the 32-bit little-endian word 0xAABBGGRR.
  // pixman never writes through a view used as a source.
  auto* bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(img.pix.data()));
  *oldest = View{img.pix.data(),
                 w,
                 h,
                 img.stride,
                 transformed,
                 ++clock_,
                 pixman_image_create_bits_no_clear(PIXMAN_a8b8g8r8, w, h, bits, img.stride)};
  return oldest->img;
}

void Compositor::Over(image::RGBA& dst, image::Rectangle r, const image::RGBA& src,
                      image::Point sp) {
  if (!Clip(dst, r, src, sp)) return;
  pixman_image_t* s = ViewOf(src, false);
  pixman_image_t* d = ViewOf(dst, false);
  if (s == nullptr || d == nullptr) return;
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, sp.x - src.rect.min.x,
                           sp.y - src.rect.min.y, 0, 0, r.min.x - dst.rect.min.x,
                           r.min.y - dst.rect.min.y, r.Dx(), r.Dy());
}

void Compositor::Transform(image::RGBA& dst, const image::RGBA& src, const Affine& m) {
  if (dst.rect.Empty()) return;
  pixman_transform t;
  if (!ToPixman(dst, src, m, t)) {
    std::memset(dst.pix.data(), 0, dst.pix.size());
    return;
  }
  if (Bilinear(dst, src, t)) return;
  pixman_image_t* s = ViewOf(src, true);
  pixman_image_t* d = ViewOf(dst, false);
  if (s == nullptr || d == nullptr) {
    std::memset(dst.pix.data(), 0, dst.pix.size());
    return;
  }
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.rect.Dx(),
                           dst.rect.Dy());
}

void Compositor::Mix(image::RGBA& dst, const image::RGBA& src, const Affine& first,
                     const Affine& second, unsigned weight) {
  if (dst.rect.Empty()) return;
  weight = std::min(weight, 256u);
  pixman_transform a, b;
  if (ToPixman(dst, src, first, a) && ToPixman(dst, src, second, b) &&
      BilinearMix(dst, src, a, b, weight)) {
    return;
  }
  // A map that cannot be inverted or stepped: the two transforms one by one.
  image::RGBA other = image::RGBA::New(dst.rect);
  Transform(dst, src, first);
  Transform(other, src, second);
  for (int y = 0; y < dst.rect.Dy(); ++y) {
    uint8_t* p = dst.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.stride);
    const uint8_t* q =
        other.pix.data() + static_cast<size_t>(y) * static_cast<size_t>(other.stride);
    for (int k = 0; k < 4 * dst.rect.Dx(); ++k) {
      p[k] = static_cast<uint8_t>(((256 - weight) * p[k] + weight * q[k] + 128) >> 8);
    }
  }
}

}  // namespace velkin::panelskin
