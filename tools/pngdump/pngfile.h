// PNG files of RGBA images, so that a person can look at what a test or the
// editor drew, and so that tests can compare drawings with reference pictures.
//
// Images are premultiplied in memory and straight (unassociated) alpha in the
// file, as PNG defines it. Reading back what was written gives the same bytes
// for every valid premultiplied image (each channel at most its alpha).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/image.h"

namespace velkin::pngdump {

// Writes width × height pixels starting at pix, rows stride bytes apart.
[[nodiscard]] Error WritePNG(const std::string& path, std::span<const uint8_t> pix, int width,
                             int height, int stride);
[[nodiscard]] Error WritePNG(const std::string& path, const image::RGBA& img);
// The bytes of a PNG file of img, for writers that put files in place themselves.
[[nodiscard]] Result<std::vector<uint8_t>> EncodePNG(const image::RGBA& img);

// Reads a PNG of any colour type as a premultiplied RGBA image at (0, 0).
[[nodiscard]] Result<image::RGBA> ReadPNG(const std::string& path);

// Writes img to $VELKIN_PNG_DIR/<name>.png when that variable names a
// directory; does nothing otherwise. Returns the path written, or "".
std::string DumpIfAsked(std::string_view name, const image::RGBA& img);

}  // namespace velkin::pngdump
