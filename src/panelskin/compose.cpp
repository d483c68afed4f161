#include "panelskin/compose.h"

#include <pixman.h>

#include <cmath>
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
  pixman_image_t* s = view(src, true);
  pixman_image_t* d = view(dst, false);
  if (s == nullptr || d == nullptr || !pixman_transform_from_pixman_f_transform(&t, &f)) {
    std::memset(dst.Pix.data(), 0, dst.Pix.size());
    return;
  }
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.Rect.Dx(),
                           dst.Rect.Dy());
}

}  // namespace velkin::panelskin
