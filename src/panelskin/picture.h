// Artwork loading for skins: pictures (PNG or JPEG) decoded into
// premultiplied RGBA images, and the skin's TrueType face with the height of
// its capitals.
//
// The artwork is fixed at build time, so a picture or font that fails here is
// a build fault; it is still reported as an error value, so that the editor
// can fall back to the toolkit's default look instead of taking the host down.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"
#include "base/image.h"
#include "fontstore/truetype.h"

namespace velkin::panelskin {

// Causes carried by the errors of Picture and ParseFont (match with Is).
extern const Error ErrUnknownFormat;  // "panelskin: picture is neither PNG nor JPEG"
extern const Error ErrCorrupt;        // "panelskin: corrupt picture"
extern const Error ErrWrongSize;      // "panelskin: picture has the wrong size"
extern const Error ErrBadFont;        // "panelskin: bad font"

// Pictures larger than this in either direction are refused before any
// pixel memory is reserved.
inline constexpr int kMaxPictureSide = 16384;

// [any thread] Decodes a PNG or a JPEG picture, the format chosen from the
// data's signature, into a premultiplied RGBA image with origin (0, 0).
// Colour channels are premultiplied with rounding to the nearest value
// (c × a / 255); a JPEG is opaque. Gamma chunks are ignored: pixels come out
// as stored. Truncated or corrupt data, including data a decoder would only
// warn about, is refused with an error naming the format and the fault.
[[nodiscard]] Result<image::RGBA> Picture(std::span<const uint8_t> data);

// [any thread] Picture, refusing a picture that is not width × height pixels
// ("panelskin: picture is 100x80 pixels, want 120x120").
[[nodiscard]] Result<image::RGBA> Picture(std::span<const uint8_t> data, int width, int height);

// A skin's face: a TrueType font and the height of its capital letters as a
// fraction of the em, which Brush::Text uses to centre capitals on a line.
struct Font {
  std::shared_ptr<const fontstore::Font> font;
  double capitals = 0;
};

// [any thread] Parses data as a TrueType font. data must outlive the font
// (skin fonts are static data). capitals must lie in (0, 1].
[[nodiscard]] Result<Font> ParseFont(std::span<const uint8_t> data, double capitals);

}  // namespace velkin::panelskin
