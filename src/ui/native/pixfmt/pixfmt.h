// Pixel conversion from the editor's RGBA frames into the layout of an X
// TrueColor visual: 8, 16, 24 or 32 bits per pixel, either byte order.
//
// [main thread] like the window that uses it; every function is pure.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "base/image.h"

namespace velkin::pixfmt {

// "pixfmt: unsupported pixel format"
extern const Error ErrFormat;
// "pixfmt: destination too small"
extern const Error ErrDestination;
// "pixfmt: source image too small": its pixels do not cover its rectangle.
extern const Error ErrSource;

struct Visual {
  uint8_t depth = 0;         // visual depth in bits
  uint8_t bitsPerPixel = 0;  // of the depth's pixmap format
  uint8_t scanlinePad = 0;   // row alignment in bits; 0 means 32
  bool msbFirst = false;     // the server's image byte order
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t bl = 0;  // blue mask

  // Bytes of one row of width pixels, padded to the scanline pad.
  size_t Stride(int width) const;
  // The bits a 32-deep visual leaves for alpha, all set; 0 on other depths.
  uint32_t Opaque() const;
  // The common little-endian BGRX layout, converted by byte shuffling.
  bool Fast() const;
};

// One pixel value: each channel scaled into its mask, plus Opaque().
uint32_t Pixel(const Visual& v, uint8_t r, uint8_t g, uint8_t b);

// Fills rows [y0, y1) of a width x height destination in the visual's format,
// sampling src by nearest neighbour when its size differs. The source alpha is
// never read; padding bytes at the end of destination rows are left alone.
[[nodiscard]] Error Convert(const Visual& v, std::span<uint8_t> dst, const image::RGBA& src,
                            int width, int height, int y0, int y1);
// As Convert, for the pixels of area only (clipped to the destination): what
// lies outside it in dst is left alone.
[[nodiscard]] Error ConvertArea(const Visual& v, std::span<uint8_t> dst, const image::RGBA& src,
                                int width, int height, image::Rectangle area);

}  // namespace velkin::pixfmt
