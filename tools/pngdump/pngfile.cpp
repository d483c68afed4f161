/*
 * Converts between premultiplied RGBA images in memory and straight-alpha PNG data, using libpng's
 * simplified API. Both writers go through StraightRows, which checks the buffer and makes a
 * tightly packed copy, and then hand that copy to libpng with a fresh header. ReadPNG goes the
 * other way and multiplies the colours by alpha after decoding. Errors carry libpng's message,
 * except in DumpIfAsked, which reports failure as an empty path.
 */
#include "pngdump/pngfile.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace velkin::pngdump {

namespace {

// Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128, and
// Premultiply turns that back into 64. Zero alpha has no colour to recover and would divide by
// zero. A channel larger than its alpha would pass 255, so the result is clamped.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  const unsigned v = (c * 255u + a / 2u) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The 127 rounds to nearest. Alpha 255 leaves c unchanged and alpha 0 gives 0.
uint8_t Premultiply(uint8_t c, uint8_t a) {
  return static_cast<uint8_t>((c * a + 127u) / 255u);
}

}  // namespace

namespace {

// The pixels as straight-alpha rows of width * 4 bytes, or an error naming what.
Result<std::vector<uint8_t>> StraightRows(const std::string& what, std::span<const uint8_t> pix,
                                          int width, int height, int stride) {
  // This must come before the size check, where height - 1 is cast to an unsigned type.
  if (width <= 0 || height <= 0) {
    return std::unexpected(Errorf("pngdump: %s: empty image", what));
  }
  const size_t row = static_cast<size_t>(width) * 4;
  // The last row needs no padding after it: 10x3 pixels with a stride of 64 need 64 * 2 + 40 = 168
  // bytes, not 192.
  if (stride < 0 || static_cast<size_t>(stride) < row ||
      pix.size() < static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + row) {
    return std::unexpected(
        Errorf("pngdump: %s: pixel buffer too small for %dx%d", what, width, height));
  }
  std::vector<uint8_t> straight(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = pix.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint8_t* d = straight.data() + static_cast<size_t>(y) * row;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      d[0] = Unpremultiply(s[0], s[3]);
      d[1] = Unpremultiply(s[1], s[3]);
      d[2] = Unpremultiply(s[2], s[3]);
      d[3] = s[3];
    }
  }
  return straight;
}

// libpng wants the struct zeroed and the version set before use. PNG_FORMAT_RGBA means 8 bits per
// channel with alpha that is not premultiplied, which is what StraightRows produces.
png_image ImageHeader(int width, int height) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(width);
  img.height = static_cast<png_uint_32>(height);
  img.format = PNG_FORMAT_RGBA;
  return img;
}

}  // namespace

Error WritePNG(const std::string& path, std::span<const uint8_t> pix, int width, int height,
               int stride) {
  auto straight = StraightRows(path, pix, width, height, stride);
  if (!straight) return straight.error();
  png_image img = ImageHeader(width, height);
  // The 0 turns off conversion to 8 bits, as the samples already have that depth. The stride is
  // width * 4 because the straight rows carry no padding, whatever the source stride was.
  if (!png_image_write_to_file(&img, path.c_str(), 0, straight->data(),
                               static_cast<png_int_32>(width * 4), nullptr)) {
    Error err = Errorf("pngdump: write %s: %s", path, img.message);
    png_image_free(&img);
    return err;
  }
  return {};
}

Result<std::vector<uint8_t>> EncodePNG(const image::RGBA& img) {
  const int width = img.rect.Dx(), height = img.rect.Dy();
  auto straight = StraightRows("encode", img.pix, width, height, img.stride);
  if (!straight) return std::unexpected(straight.error());
  png_image header = ImageHeader(width, height);
  png_alloc_size_t size = 0;
  const auto rowBytes = static_cast<png_int_32>(width * 4);
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&header, nullptr, &size, 0, straight->data(), rowBytes, nullptr)) {
    Error err = Errorf("pngdump: encode: %s", header.message);
    png_image_free(&header);
    return std::unexpected(err);
  }
  std::vector<uint8_t> bytes(size);
  // The second call starts from a fresh header, not from what the measuring call left in it.
  header = ImageHeader(width, height);
  if (!png_image_write_to_memory(&header, bytes.data(), &size, 0, straight->data(), rowBytes,
                                 nullptr)) {
    Error err = Errorf("pngdump: encode: %s", header.message);
    png_image_free(&header);
    return std::unexpected(err);
  }
  // size went in as the room available and came back as the bytes written, so the vector is cut to
  // that.
  bytes.resize(size);
  return bytes;
}

Error WritePNG(const std::string& path, const image::RGBA& img) {
  return WritePNG(path, img.pix, img.rect.Dx(), img.rect.Dy(), img.stride);
}

Result<image::RGBA> ReadPNG(const std::string& path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    Error err = Errorf("pngdump: read %s: %s", path, img.message);
    png_image_free(&img);
    return std::unexpected(err);
  }
  // Must sit between the two read calls: the first fills in the file's own format, and replacing
  // it makes the second convert any colour type to RGBA. A file without alpha comes out opaque.
  img.format = PNG_FORMAT_RGBA;
  image::RGBA out = image::RGBA::New(
      image::Rect(0, 0, static_cast<int>(img.width), static_cast<int>(img.height)));
  if (!png_image_finish_read(&img, nullptr, out.pix.data(), out.stride, nullptr)) {
    Error err = Errorf("pngdump: read %s: %s", path, img.message);
    png_image_free(&img);
    return std::unexpected(err);
  }
  // Walks the pixels four bytes at a time and leaves alpha as it is, since the three colour
  // channels need it.
  for (size_t i = 0; i + 3 < out.pix.size(); i += 4) {
    const uint8_t a = out.pix[i + 3];
    for (size_t c = 0; c < 3; ++c) out.pix[i + c] = Premultiply(out.pix[i + c], a);
  }
  return out;
}

std::string DumpIfAsked(std::string_view name, const image::RGBA& img) {
  const char* dir = std::getenv("VELKIN_PNG_DIR");
  if (dir == nullptr || *dir == '\0') return "";
  std::string path = std::string(dir) + "/" + std::string(name) + ".png";
  // A failed write gives the same empty result as an unset variable, so callers cannot tell the
  // two apart.
  if (WritePNG(path, img)) return "";
  return path;
}

}  // namespace velkin::pngdump
