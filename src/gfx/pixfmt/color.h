// 8-bit RGBA colours, the byte order of the pixels, and the fixed-point
// arithmetic the blenders are built from. The formulas are exact integer
// recipes: later stages compare pixels byte for byte.
#pragma once

#include <cstdint>

namespace gfx::color {

struct RGBA8 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

inline constexpr unsigned kBaseShift = 8;
inline constexpr unsigned kBaseMask = 255;

// a * b / 255, rounded; Multiply(x, 255) == x.
inline constexpr unsigned Multiply(unsigned a, unsigned b) {
  const unsigned t = a * b;
  return (t + ((t + 128) >> 8) + 128) >> 8;
}

// Alpha scaled by an 8-bit coverage: the same rounding as Multiply.
inline constexpr unsigned CoverMultiply(unsigned alpha, unsigned cover) {
  return Multiply(alpha, cover);
}

// p + (q - p) * a / 255, rounded; Lerp(p, q, 255) == q, Lerp(p, q, 0) == p.
inline constexpr unsigned Lerp(unsigned p, unsigned q, unsigned a) {
  const int v = (int(q) - int(p)) * int(a) - (q < p ? 1 : 0);
  return unsigned(int(p) + ((v + ((v + 128) >> 8) + 128) >> 8));
}

// p + q - p * a / 255: interpolation towards a premultiplied q.
inline constexpr unsigned Prelerp(unsigned p, unsigned q, unsigned a) {
  return p + q - Multiply(p, a);
}

}  // namespace gfx::color

namespace gfx::order {

// Byte positions of the channels in a 4-byte RGBA pixel.
struct RGBA {
  static constexpr int kIdxR = 0;
  static constexpr int kIdxG = 1;
  static constexpr int kIdxB = 2;
  static constexpr int kIdxA = 3;
};

}  // namespace gfx::order
