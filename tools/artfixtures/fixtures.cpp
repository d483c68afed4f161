/*
 * Paints small test pictures from formulas and encodes pixels as PNG or JPEG through libpng and
 * libjpeg, entirely in memory. The pictures depend only on the sizes passed in, so repeated calls
 * give the same bytes. The painters produce packed straight-alpha or opaque rows, the layout the
 * encoders read, and the premultiplied knob is derived from the straight one so that the two
 * agree. No state survives a call. An error inside either library ends the process instead of
 * being returned.
 */
#include "artfixtures/fixtures.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace velkin::artfixtures {

namespace {

// libpng requires that its error handler never returns. Aborting meets that, so EncodePNG needs no
// setjmp and no cleanup path.
void PngAbort(png_structp, png_const_charp message) {
  std::fprintf(stderr, "artfixtures: PNG: %s\n", message);
  std::abort();
}

// The io pointer is EncodePNG's output vector. libpng hands the file over in pieces, so each is
// appended in order.
void PngAppend(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Given no flush function, libpng would use its default, which treats the io pointer as a FILE.
// Here that pointer is a vector, so an empty function is passed.
void PngFlush(png_structp) {}

// Samples per pixel, used for the row size. A palette pixel counts as one, its index.
int Channels(int colorType) {
  switch (colorType) {
    case kGray:
    case kPalette:
      return 1;
    case kGrayAlpha:
      return 2;
    case kRGB:
      return 3;
    default:
      return 4;
  }
}

// Rounds first, then clamps: 254.6 becomes 255 and -3 becomes 0.
uint8_t ClampByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::vector<uint8_t> EncodePNG(const PngFormat& format) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(format.width),
               static_cast<png_uint_32>(format.height), format.bitDepth, format.colorType,
               format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // An incomplete triple at the end is dropped: 7 bytes give 2 entries.
  std::vector<png_color> palette;
  for (size_t i = 0; i + 2 < format.palette.size(); i += 3) {
    palette.push_back({format.palette[i], format.palette[i + 1], format.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!format.trns.empty()) {
    if (format.colorType == kPalette) {
      png_set_tRNS(png, info, format.trns.data(), static_cast<int>(format.trns.size()), nullptr);
    } else {
      png_color_16 key{};
      // The key is big-endian, so the bytes 1 and 44 give 300. The one value serves all channels,
      // so the key of an RGB image is a grey.
      const auto v = static_cast<png_uint_16>(format.trns[0] << 8 | format.trns[1]);
      key.gray = key.red = key.green = key.blue = v;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  // Rows start on a byte boundary, so the bits round up: five 1-bit grey pixels take 1 byte, three
  // 16-bit RGB pixels take 18. format.rows must hold height rows of this size.
  const size_t rowBytes =
      (static_cast<size_t>(format.width) * Channels(format.colorType) * format.bitDepth + 7) / 8;
  // Seven passes for Adam7, otherwise one. Each pass is given all the full-width rows, and libpng
  // picks the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < format.height; ++y) {
      png_write_row(png, format.rows.data() + static_cast<size_t>(y) * rowBytes);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodeStraightPNG(const std::vector<uint8_t>& rgba, int w, int h,
                                       bool interlaced) {
  PngFormat format;
  format.width = w;
  format.height = h;
  format.interlaced = interlaced;
  format.rows = rgba;
  return EncodePNG(format);
}

std::vector<uint8_t> EncodeJPEG(const std::vector<uint8_t>& pixels, int w, int h, int quality,
                                bool gray) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler exits the process on a fatal error, which is why the calls below go
  // unchecked.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates and grows this buffer. Pointer and size are final only after
  // jpeg_finish_compress, and jpeg_destroy_compress does not release the buffer, hence the copy
  // and the free at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // jpeg_set_defaults gives colour images chroma at reduced resolution, so the factors must be set
  // after it and before compression starts.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(w) * (gray ? 1 : 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPLE*>(pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> KnobStraight(int size) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
  const double c = size / 2.0;
  // For size 100 the radius is 46, and the scallops pull the rim in to 44.39 at their deepest.
  const double radius = 0.46 * size;
  const double pi = std::numbers::pi;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - c;
      const double dy = y + 0.5 - c;
      const double dist = std::hypot(dx, dy);
      const double theta = std::atan2(dy, dx);
      // Nine scallops: the rim repeats every 40 degrees.
      const double rim = radius * (1 - 0.035 * (0.5 + 0.5 * std::cos(9 * theta)));
      // A ramp one pixel wide, centred on the rim: a pixel centre 0.2 inside gets 0.7, one 0.5 or
      // more outside gets 0 and stays transparent black.
      const double alpha = std::clamp(rim - dist + 0.5, 0.0, 1.0);
      if (alpha <= 0) continue;
      const double t = dist / radius;
      // Brushed dark metal lit from the top left, a bright bevel near the rim.
      const double light = std::cos(theta + 3 * pi / 4);
      // Near the rim the bevel spans 0 to 1 with the light, so v runs from 40 to 190. The face
      // stays within 0.1 of 0.25, around 77.
      const double bevel = t > 0.86 ? 0.5 + 0.5 * light : 0.25 + 0.1 * light * t;
      const double swirl = 0.04 * std::sin(40 * theta);
      const double v = 40 + 150 * bevel + 255 * swirl * (1 - t);
      uint8_t* p = px.data() + (static_cast<size_t>(y) * static_cast<size_t>(size) + x) * 4;
      p[0] = ClampByte(v + 8);
      p[1] = ClampByte(v + 2);
      p[2] = ClampByte(v - 6);
      p[3] = ClampByte(alpha * 255);
    }
  }
  return px;
}

image::RGBA Knob(int size) {
  const std::vector<uint8_t> s = KnobStraight(size);
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, size, size));
  for (size_t i = 0; i < s.size(); i += 4) {
    const unsigned a = s[i + 3];
    // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 becomes 100.
    for (size_t k = 0; k < 3; ++k)
      img.pix[i + k] = static_cast<uint8_t>((s[i + k] * a + 127) / 255);
    img.pix[i + 3] = s[i + 3];
  }
  return img;
}

std::vector<uint8_t> PanelRGB(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint32_t seed = 12345;
  std::vector<double> streak(static_cast<size_t>(h));
  // One brightness offset per row, from -0.5 to 0.5, gives horizontal streaks of up to 7 levels
  // either way. The unsigned seed wraps by definition, so the sequence is the same everywhere.
  for (double& s : streak) {
    seed = seed * 1664525u + 1013904223u;
    s = ((seed >> 8) & 0xFF) / 255.0 - 0.5;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fy = static_cast<double>(y) / h;
      const double fx = static_cast<double>(x) / w;
      double v = 150 - 50 * fy + 20 * std::sin(fx * 3) + 14 * streak[static_cast<size_t>(y)];
      // A dark glass screen in the upper part.
      const bool screen = fx > 0.15 && fx < 0.85 && fy > 0.45 && fy < 0.65;
      // Replaces the metal's value altogether, so no streak shows through the screen.
      if (screen) v = 18 + 6 * fy;
      uint8_t* p = px.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 3;
      p[0] = ClampByte(v + (screen ? 0 : 10));
      p[1] = ClampByte(v + (screen ? 4 : 4));
      p[2] = ClampByte(v + (screen ? 2 : -4));
    }
  }
  return px;
}

}  // namespace velkin::artfixtures
