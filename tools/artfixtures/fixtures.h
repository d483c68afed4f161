// Small generated pictures and their PNG and JPEG encodings, for the tests
// and benchmarks of the skin brush: encoders of every PNG colour type the
// decoder meets, and artwork-like images (a knob with a soft alpha edge and
// a scalloped rim, an opaque brushed panel).
#pragma once

#include <cstdint>
#include <vector>

#include "base/image.h"

namespace velkin::artfixtures {

// PNG colour types (the values of the format).
inline constexpr int kGray = 0;
inline constexpr int kRGB = 2;
inline constexpr int kPalette = 3;
inline constexpr int kGrayAlpha = 4;
inline constexpr int kRGBA = 6;

struct PngFormat {
  int width = 0;
  int height = 0;
  int colorType = kRGBA;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> rows;     // packed rows in the colour type's layout (16-bit big-endian)
  std::vector<uint8_t> palette;  // R, G, B triples (palette images)
  std::vector<uint8_t> trns;     // tRNS chunk: alphas per palette entry, or one 16-bit key
};

// Encodes format as a PNG file in memory. Aborts on a bad format.
std::vector<uint8_t> EncodePNG(const PngFormat& format);

// Encodes straight-alpha RGBA pixels (w × h × 4 bytes) as an 8-bit RGBA PNG.
std::vector<uint8_t> EncodeStraightPNG(const std::vector<uint8_t>& rgba, int w, int h,
                                       bool interlaced = false);

// Encodes w × h pixels (RGB triples, or one byte per pixel when gray) as a
// baseline JPEG without chroma subsampling.
std::vector<uint8_t> EncodeJPEG(const std::vector<uint8_t>& pixels, int w, int h, int quality,
                                bool gray = false);

// A knob picture of size × size, premultiplied: a shaded disc with nine
// scallops on its rim, a soft anti-aliased edge and a transparent outside.
image::RGBA Knob(int size);

// The same knob with straight alpha (what a PNG file holds).
std::vector<uint8_t> KnobStraight(int size);

// An opaque brushed-metal panel of w × h as RGB triples.
std::vector<uint8_t> PanelRGB(int w, int h);

}  // namespace velkin::artfixtures
