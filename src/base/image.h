// RGBA images in memory: the frames the editor paints, the artwork it
// decodes and the pictures the tools write.
//
// Pixels are 8 bits per channel in the order R, G, B, A, premultiplied by
// alpha, rows top to bottom. An image covers the rectangle Rect, which need
// not start at (0, 0): a part of a frame keeps the frame's coordinates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkin::image {

struct Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// The half-open rectangle min <= p < max.
struct Rectangle {
  Point min;
  Point max;

  constexpr int Dx() const { return max.x - min.x; }
  constexpr int Dy() const { return max.y - min.y; }
  constexpr bool Empty() const { return min.x >= max.x || min.y >= max.y; }
  constexpr bool Contains(Point p) const {
    return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y;
  }
  // The largest rectangle inside both; an empty result is the zero rectangle.
  constexpr Rectangle Intersect(const Rectangle& o) const {
    Rectangle r{{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    return r.Empty() ? Rectangle{} : r;
  }
  friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

constexpr Rectangle Rect(int x0, int y0, int x1, int y1) {
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

// A premultiplied colour, 8 bits per channel.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Makes pix n zero bytes, keeping its storage when large enough. New
// storage for a frame-sized image is asked for in large pages where the
// system offers them: faulting in millions of fresh bytes a small page at a
// time is most of what showing a large frame for the first time costs.
void ZeroPixels(std::vector<uint8_t>& pix, size_t n);

struct RGBA {
  std::vector<uint8_t> pix;  // rect.Dy() rows of stride bytes
  int stride = 0;            // bytes from one row to the next
  Rectangle rect;

  // A transparent black image covering r (an empty r gives no pixels).
  static RGBA New(Rectangle r) {
    RGBA img;
    img.Reset(r);
    return img;
  }
  // Makes this a transparent black image covering r, in the storage it has
  // when that is large enough: an image going back and forth between two
  // sizes touches no new memory.
  void Reset(Rectangle r) {
    if (r.Empty()) {
      *this = {};
      return;
    }
    rect = r;
    stride = 4 * r.Dx();
    ZeroPixels(pix, static_cast<size_t>(stride) * static_cast<size_t>(r.Dy()));
  }

  // Offset of pixel (x, y) in pix; the pixel must lie inside rect.
  size_t PixOffset(int x, int y) const {
    return static_cast<size_t>(y - rect.min.y) * static_cast<size_t>(stride) +
           static_cast<size_t>(x - rect.min.x) * 4;
  }
  // The pixel at (x, y); transparent black outside rect.
  Color At(int x, int y) const {
    if (!rect.Contains({x, y})) return {};
    const uint8_t* p = pix.data() + PixOffset(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // Sets the pixel at (x, y); nothing outside rect.
  void Set(int x, int y, Color c) {
    if (!rect.Contains({x, y})) return;
    uint8_t* p = pix.data() + PixOffset(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
};

}  // namespace velkin::image
