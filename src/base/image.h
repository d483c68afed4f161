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
  int X = 0;
  int Y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// The half-open rectangle Min <= p < Max.
struct Rectangle {
  Point Min;
  Point Max;

  constexpr int Dx() const { return Max.X - Min.X; }
  constexpr int Dy() const { return Max.Y - Min.Y; }
  constexpr bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }
  constexpr bool Contains(Point p) const {
    return Min.X <= p.X && p.X < Max.X && Min.Y <= p.Y && p.Y < Max.Y;
  }
  // The largest rectangle inside both; an empty result is the zero rectangle.
  constexpr Rectangle Intersect(const Rectangle& o) const {
    Rectangle r{{std::max(Min.X, o.Min.X), std::max(Min.Y, o.Min.Y)},
                {std::min(Max.X, o.Max.X), std::min(Max.Y, o.Max.Y)}};
    return r.Empty() ? Rectangle{} : r;
  }
  friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

constexpr Rectangle Rect(int x0, int y0, int x1, int y1) {
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

// A premultiplied colour, 8 bits per channel.
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct RGBA {
  std::vector<uint8_t> Pix;  // Rect.Dy() rows of Stride bytes
  int Stride = 0;            // bytes from one row to the next
  Rectangle Rect;

  // A transparent black image covering r (an empty r gives no pixels).
  static RGBA New(Rectangle r) {
    RGBA img;
    if (r.Empty()) return img;
    img.Rect = r;
    img.Stride = 4 * r.Dx();
    img.Pix.assign(static_cast<size_t>(img.Stride) * static_cast<size_t>(r.Dy()), 0);
    return img;
  }

  // Offset of pixel (x, y) in Pix; the pixel must lie inside Rect.
  size_t PixOffset(int x, int y) const {
    return static_cast<size_t>(y - Rect.Min.Y) * static_cast<size_t>(Stride) +
           static_cast<size_t>(x - Rect.Min.X) * 4;
  }
  // The pixel at (x, y); transparent black outside Rect.
  Color At(int x, int y) const {
    if (!Rect.Contains({x, y})) return {};
    const uint8_t* p = Pix.data() + PixOffset(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // Sets the pixel at (x, y); nothing outside Rect.
  void Set(int x, int y, Color c) {
    if (!Rect.Contains({x, y})) return;
    uint8_t* p = Pix.data() + PixOffset(x, y);
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
    p[3] = c.A;
  }
};

}  // namespace velkin::image
