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

// Bilinear sampling of src through the fixed-point map t (destination pixel
// centres to source coordinates, both images' origins folded in) onto every
// pixel of dst. Sample points step by the map's first column along a row, so
// the coordinates are exactly pixman's, and the weights are its 7-bit ones:
// with fx, fy the top 7 fraction bits, each channel is
// ⌊Σ p·(128 − fx or fx)·(128 − fy or fy) / 2¹⁴⌋ — summed vertically first
// (fits 16 bits) and then across with one multiply-add, so the pixels equal
// pixman's bilinear "source" composite byte for byte, several times faster.
// Returns false, having written nothing, when a row's coordinates would
// leave the range the 16.16 steps can hold.
bool bilinear(image::RGBA& dst, const image::RGBA& src, const pixman_transform& t) {
  const int w = dst.Rect.Dx(), h = dst.Rect.Dy();
  const int32_t ux = t.matrix[0][0], uy = t.matrix[1][0];
  constexpr int64_t kRoom = int64_t{1} << 30;
  const auto start = [&](int y, int32_t& vx, int32_t& vy) {
    pixman_vector v{
        {pixman_fixed_1 / 2, pixman_int_to_fixed(y) + pixman_fixed_1 / 2, pixman_fixed_1}};
    if (!pixman_transform_point_3d(&t, &v)) return false;
    const int64_t x0 = v.vector[0], y0 = v.vector[1];
    const int64_t x1 = x0 + int64_t{ux} * w, y1 = y0 + int64_t{uy} * w;
    if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) >= kRoom) return false;
    vx = static_cast<int32_t>(x0 - pixman_fixed_1 / 2);
    vy = static_cast<int32_t>(y0 - pixman_fixed_1 / 2);
    return true;
  };
  for (int y = 0; y < h; ++y) {
    int32_t vx, vy;
    if (!start(y, vx, vy)) return false;
  }
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < h; ++y) {
    int32_t vx = 0, vy = 0;
    start(y, vx, vy);
    uint8_t* out = dst.Pix.data() + static_cast<size_t>(y) * static_cast<size_t>(dst.Stride);
    for (int x = 0; x < w; ++x, vx += ux, vy += uy, out += 4) {
      __m128i top, bottom;
      if (!neighbours(src, vx >> 16, vy >> 16, top, bottom)) {
        std::memset(out, 0, 4);
        continue;
      }
      const int fx = (vx >> 9) & 0x7f, fy = (vy >> 9) & 0x7f;
      top = _mm_unpacklo_epi8(top, zero);
      bottom = _mm_unpacklo_epi8(bottom, zero);
      // Per channel: left and right sums of the two rows, at most 255 × 128.
      const __m128i rows =
          _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<int16_t>(128 - fy))),
                        _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<int16_t>(fy))));
      const __m128i pairs = _mm_unpacklo_epi16(rows, _mm_srli_si128(rows, 8));
      const __m128i sums = _mm_madd_epi16(pairs, _mm_set1_epi32((fx << 16) | (128 - fx)));
      const __m128i c = _mm_srli_epi32(sums, 14);
      const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), zero));
      std::memcpy(out, &pixel, 4);
    }
  }
  return true;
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
  const double det = m.a * m.d - m.b * m.c;
  if (src.Rect.Empty() || !std::isfinite(det) || det == 0 || !std::isfinite(m.tx) ||
      !std::isfinite(m.ty)) {
    std::memset(dst.Pix.data(), 0, dst.Pix.size());
    return;
  }
  // pixman maps destination to source: invert m, and fold in both images' origins.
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
  pixman_transform t;
  if (!pixman_transform_from_pixman_f_transform(&t, &f)) {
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

}  // namespace velkin::panelskin
