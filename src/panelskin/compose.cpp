#include "panelskin/compose.h"

#include <emmintrin.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velkin::panelskin {

namespace {

// The part of r (dst coordinates) that both images cover, and the matching
// source point.
bool clip(const image::RGBA& dst, image::Rectangle& r, const image::RGBA& src, image::Point& sp) {
  const image::Rectangle asked = r;
  r = r.Intersect(dst.Rect);
  if (r.Empty()) return false;
  // The source rectangle seen from dst: src.Rect moved so that sp lands on asked.Min.
  const int dx = asked.Min.X - sp.X;
  const int dy = asked.Min.Y - sp.Y;
  const image::Rectangle seen{{src.Rect.Min.X + dx, src.Rect.Min.Y + dy},
                              {src.Rect.Max.X + dx, src.Rect.Max.Y + dy}};
  r = r.Intersect(seen);
  if (r.Empty()) return false;
  sp = {r.Min.X - dx, r.Min.Y - dy};
  return true;
}

// The four source pixels around a sample point, transparent where they lie
// outside src, as two rows of two pixels in the low halves of top and bottom.
// Returns false when all four lie outside.
bool neighbours(const image::RGBA& src, int x, int y, __m128i& top, __m128i& bottom) {
  const int w = src.Rect.Dx(), h = src.Rect.Dy();
  if (static_cast<unsigned>(x) < static_cast<unsigned>(w - 1) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(h - 1)) {
    const uint8_t* p = src.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(src.Stride) +
                       static_cast<size_t>(x) * 4;
    top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + src.Stride));
    return true;
  }
  if (x < -1 || y < -1 || x >= w || y >= h) return false;
  const auto at = [&](int i, int j) {
    int32_t v = 0;
    if (i >= 0 && j >= 0 && i < w && j < h) {
      std::memcpy(&v,
                  src.Pix.data() + static_cast<size_t>(j) * static_cast<size_t>(src.Stride) +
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

  // Places the walk at the start of destination row y; false when the row's
  // coordinates would leave the range the 16.16 steps can hold.
  bool Row(int y) {
    constexpr int64_t kRoom = int64_t{1} << 30;
    pixman_vector v{
        {pixman_fixed_1 / 2, pixman_int_to_fixed(y) + pixman_fixed_1 / 2, pixman_fixed_1}};
    if (!pixman_transform_point_3d(&t_, &v)) return false;
    const int64_t x0 = v.vector[0], y0 = v.vector[1];
    const int64_t x1 = x0 + int64_t{t_.matrix[0][0]} * width_;
    const int64_t y1 = y0 + int64_t{t_.matrix[1][0]} * width_;
    if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) >= kRoom) return false;
    vx_ = static_cast<int32_t>(x0 - pixman_fixed_1 / 2);
    vy_ = static_cast<int32_t>(y0 - pixman_fixed_1 / 2);
    return true;
  }

  // The sample under the next pixel of the row, one channel per 32-bit lane.
  __m128i Next() {
    const int32_t vx = vx_, vy = vy_;
    vx_ += t_.matrix[0][0];
    vy_ += t_.matrix[1][0];
    __m128i top, bottom;
    if (!neighbours(src_, vx >> 16, vy >> 16, top, bottom)) return _mm_setzero_si128();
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
  const image::RGBA& src_;
  const pixman_transform& t_;
  int width_;
  int32_t vx_ = 0, vy_ = 0;
};

// Stores four channels (each 0..255) as one pixel.
void store(uint8_t* out, __m128i c) {
  const int32_t pixel =
      _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128()));
  std::memcpy(out, &pixel, 4);
}

// Every pixel of dst sampled through t; false, having written nothing, when
// the coordinates leave the range of the steps (pixman then draws).
bool bilinear(image::RGBA& dst, const image::RGBA& src, const pixman_transform& t) {
  const int w = dst.Rect.Dx(), h = dst.Rect.Dy();
  Sampler walk(src, t, w);
  for (int y = 0; y < h; ++y) {
    if (!walk.Row(y)) return false;
  }
  for (int y = 0; y < h; ++y) {
    walk.Row(y);
    uint8_t* out = dst.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.Stride);
    for (int x = 0; x < w; ++x, out += 4) store(out, walk.Next());
  }
  return true;
}

// Every pixel of dst sampled through first and through second, mixed by
// weight / 256 of the second: ((256 − weight)·a + weight·b + 128) >> 8 per
// channel, as one multiply-add of the two samples' channels side by side.
bool bilinearMix(image::RGBA& dst, const image::RGBA& src, const pixman_transform& first,
                 const pixman_transform& second, unsigned weight) {
  const int w = dst.Rect.Dx(), h = dst.Rect.Dy();
  Sampler a(src, first, w), b(src, second, w);
  for (int y = 0; y < h; ++y) {
    if (!a.Row(y) || !b.Row(y)) return false;
  }
  const __m128i weights = _mm_set1_epi32(static_cast<int>((weight << 16) | (256 - weight)));
  const __m128i half = _mm_set1_epi32(128);
  for (int y = 0; y < h; ++y) {
    a.Row(y);
    b.Row(y);
    uint8_t* out = dst.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.Stride);
    for (int x = 0; x < w; ++x, out += 4) {
      const __m128i ca = a.Next(), cb = b.Next();
      const __m128i pairs = _mm_or_si128(ca, _mm_slli_epi32(cb, 16));
      store(out, _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), half), 8));
    }
  }
  return true;
}

// The fixed-point map from dst's pixels to src's for m (pixman maps
// destination to source: m inverted, both images' origins folded in); false
// for a map that cannot be inverted or held.
bool toPixman(const image::RGBA& dst, const image::RGBA& src, const Affine& m,
              pixman_transform& t) {
  const double det = m.a * m.d - m.b * m.c;
  if (src.Rect.Empty() || !std::isfinite(det) || det == 0 || !std::isfinite(m.tx) ||
      !std::isfinite(m.ty)) {
    return false;
  }
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  const double ox = dst.Rect.Min.X - m.tx;
  const double oy = dst.Rect.Min.Y - m.ty;
  pixman_f_transform f;
  f.m[0][0] = ia;
  f.m[0][1] = ib;
  f.m[0][2] = ia * ox + ib * oy - src.Rect.Min.X;
  f.m[1][0] = ic;
  f.m[1][1] = id;
  f.m[1][2] = ic * ox + id * oy - src.Rect.Min.Y;
  f.m[2][0] = 0;
  f.m[2][1] = 0;
  f.m[2][2] = 1;
  return pixman_transform_from_pixman_f_transform(&t, &f);
}

}  // namespace

void Copy(image::RGBA& dst, image::Rectangle r, const image::RGBA& src, image::Point sp) {
  if (!clip(dst, r, src, sp)) return;
  const size_t bytes = static_cast<size_t>(r.Dx()) * 4;
  for (int y = 0; y < r.Dy(); ++y) {
    std::memmove(dst.Pix.data() + dst.PixOffset(r.Min.X, r.Min.Y + y),
                 src.Pix.data() + src.PixOffset(sp.X, sp.Y + y), bytes);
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

pixman_image_t* Compositor::view(const image::RGBA& img, bool transformed) {
  const int w = img.Rect.Dx();
  const int h = img.Rect.Dy();
  View* oldest = &views_[0];
  for (View& v : views_) {
    if (v.img != nullptr && v.bits == img.Pix.data() && v.width == w && v.height == h &&
        v.stride == img.Stride && v.transformed == transformed) {
      v.used = ++clock_;
      return v.img;
    }
    if (v.used < oldest->used) oldest = &v;
  }
  if (oldest->img != nullptr) pixman_image_unref(oldest->img);
  // Bytes R, G, B, A in memory are the 32-bit little-endian word 0xAABBGGRR.
  // pixman never writes through a view used as a source.
  auto* bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(img.Pix.data()));
  *oldest = View{img.Pix.data(),
                 w,
                 h,
                 img.Stride,
                 transformed,
                 ++clock_,
                 pixman_image_create_bits_no_clear(PIXMAN_a8b8g8r8, w, h, bits, img.Stride)};
  return oldest->img;
}

void Compositor::Over(image::RGBA& dst, image::Rectangle r, const image::RGBA& src,
                      image::Point sp) {
  if (!clip(dst, r, src, sp)) return;
  pixman_image_t* s = view(src, false);
  pixman_image_t* d = view(dst, false);
  if (s == nullptr || d == nullptr) return;
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, sp.X - src.Rect.Min.X,
                           sp.Y - src.Rect.Min.Y, 0, 0, r.Min.X - dst.Rect.Min.X,
                           r.Min.Y - dst.Rect.Min.Y, r.Dx(), r.Dy());
}

void Compositor::Transform(image::RGBA& dst, const image::RGBA& src, const Affine& m) {
  if (dst.Rect.Empty()) return;
  pixman_transform t;
  if (!toPixman(dst, src, m, t)) {
    std::memset(dst.Pix.data(), 0, dst.Pix.size());
    return;
  }
  if (bilinear(dst, src, t)) return;
  pixman_image_t* s = view(src, true);
  pixman_image_t* d = view(dst, false);
  if (s == nullptr || d == nullptr) {
    std::memset(dst.Pix.data(), 0, dst.Pix.size());
    return;
  }
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.Rect.Dx(),
                           dst.Rect.Dy());
}

void Compositor::Mix(image::RGBA& dst, const image::RGBA& src, const Affine& first,
                     const Affine& second, unsigned weight) {
  if (dst.Rect.Empty()) return;
  weight = std::min(weight, 256u);
  pixman_transform a, b;
  if (toPixman(dst, src, first, a) && toPixman(dst, src, second, b) &&
      bilinearMix(dst, src, a, b, weight)) {
    return;
  }
  // A map that cannot be inverted or stepped: the two transforms one by one.
  image::RGBA other = image::RGBA::New(dst.Rect);
  Transform(dst, src, first);
  Transform(other, src, second);
  for (int y = 0; y < dst.Rect.Dy(); ++y) {
    uint8_t* p = dst.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.Stride);
    const uint8_t* q =
        other.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(other.Stride);
    for (int k = 0; k < 4 * dst.Rect.Dx(); ++k) {
      p[k] = static_cast<uint8_t>(((256 - weight) * p[k] + weight * q[k] + 128) >> 8);
    }
  }
}

}  // namespace velkin::panelskin
