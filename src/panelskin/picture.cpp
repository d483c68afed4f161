/*
 * Turns encoded bytes into a premultiplied RGBA image, or into a font paired with its capital
 * height, and hands failures back as error values. The signature picks the decoder. Both decoders
 * work in two phases: a header phase checks the size and settles the output layout, then the image
 * is allocated, then a row phase fills it. A reader struct owned by the call carries the library
 * state and the fault text through both phases, so calls share no mutable state. A library fault
 * jumps back into the running phase, which returns false, and the decoder wraps the stored text
 * with ErrCorrupt.
 */
#include "panelskin/picture.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>

#include "base/format.h"

namespace velkin::panelskin {

const Error ErrUnknownFormat = Error::New("panelskin: picture is neither PNG nor JPEG");
const Error ErrCorrupt = Error::New("panelskin: corrupt picture");
const Error ErrWrongSize = Error::New("panelskin: picture has the wrong size");
const Error ErrBadFont = Error::New("panelskin: bad font");

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kJpegSignature[3] = {0xFF, 0xD8, 0xFF};

// The size test comes first, so std::equal does not read past short input; empty data matches
// neither signature and ends as ErrUnknownFormat.
bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

Error Corrupt(std::string_view format, const char* message) {
  return Error::Wrap(Sprintf("panelskin: %s: %s", format, message), {ErrCorrupt});
}

// Premultiplies straight-alpha RGBA pixels in place, rounding c × a / 255 to
// the nearest integer (255 is odd, so there are no ties).
void Premultiply(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    // Alpha 255 would give back the same colours, so skipping is exact. The loop header still
    // advances p on continue.
    if (a == 255) continue;
    // Adding 127 before the integer division does the rounding: c = 3 with a = 128 gives 384, then
    // 511 / 255 = 2, where the exact value is 1.506. Alpha 0 gives 127 / 255 = 0, so fully
    // transparent pixels become black.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127u) / 255u);
  }
}

// ---- PNG ------------------------------------------------------------------
//
// libpng reports faults by longjmp. The functions that call setjmp hold only
// trivially destructible locals, and the image buffer is made between the two
// phases, outside any setjmp scope.

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const uint8_t> data;
  size_t pos = 0;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  char message[256] = {};
};

// libpng requires that its error handler does not return. The text is copied into the reader
// first, cut to 255 characters, because it is read after the jump.
void PngFault(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message != nullptr ? message : "error");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}  // ancillary trouble does not stop decoding

void PngRead(png_structp png, png_bytep out, size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // Compares against the bytes left, so a large length cannot overflow a sum. pos stays at or
  // below the size because it advances only after this check. With 10 bytes and pos 8, a request
  // for 4 finds 2 left and faults before the copy.
  if (r->data.size() - r->pos < length) png_error(png, "truncated data");
  std::memcpy(out, r->data.data() + r->pos, length);
  r->pos += length;
}

// Reads the header and sets up the conversion to 8-bit RGBA with straight alpha.
bool PngHeader(PngReader& r) {
  // A jump target is valid only while the function that called setjmp is still running, so PngRows
  // has to set its own.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, PngRead);
  // Must come before png_read_info, which then faults on an oversized header before DecodePng
  // allocates the image.
  png_set_user_limits(r.png, kMaxPictureSide, kMaxPictureSide);
  // With 0, faults that libpng classes as benign go to PngFault instead of PngWarning, which would
  // drop them.
  png_set_benign_errors(r.png, 0);
  png_read_info(r.png, r.info);
  int depth = 0;
  int type = 0;
  png_get_IHDR(r.png, r.info, &r.width, &r.height, &depth, &type, nullptr, nullptr, nullptr);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  if (trns) png_set_tRNS_to_alpha(r.png);
  if (depth == 16) png_set_scale_16(r.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(r.png);
  }
  // Adds the fourth byte only where neither the colour type nor tRNS supplies alpha. A 16-bit gray
  // pixel without tRNS goes from 2 bytes to 1, then to 3 as RGB, then to 4 here.
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
  // Gives 7 passes for an interlaced file and 1 otherwise; it has to be called before
  // png_read_update_info.
  r.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  // After the update, this is the converted row size. png_read_row writes that many bytes, so a
  // mismatch with four per pixel must stop here, before any row is written.
  if (png_get_rowbytes(r.png, r.info) != static_cast<size_t>(r.width) * 4) {
    png_error(r.png, "unsupported pixel layout");
  }
  return true;
}

// Reads every pass of every row into pix, then the chunks up to IEND, so a
// file cut after its image data is refused as well.
bool PngRows(PngReader& r, uint8_t* pix, size_t stride) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // A pass of an interlaced file carries just some of the pixels, so every pass must be given the
  // same row buffers to complete them.
  for (int pass = 0; pass < r.passes; ++pass) {
    for (png_uint_32 y = 0; y < r.height; ++y) png_read_row(r.png, pix + y * stride, nullptr);
  }
  png_read_end(r.png, nullptr);
  return true;
}

Result<image::RGBA> DecodePng(std::span<const uint8_t> data) {
  // libpng keeps the address of r for its error and read callbacks, so r has to stay in place
  // until the read struct is destroyed.
  PngReader r;
  r.data = data;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngFault, PngWarning);
  if (r.png == nullptr) return std::unexpected(Corrupt("PNG", "cannot create decoder"));
  r.info = png_create_info_struct(r.png);
  // Starts as a failure, which is what remains when the info struct could not be created.
  Result<image::RGBA> out = std::unexpected(Corrupt("PNG", "cannot create decoder"));
  if (r.info != nullptr && PngHeader(r)) {
    image::RGBA img =
        image::RGBA::New(image::Rect(0, 0, static_cast<int>(r.width), static_cast<int>(r.height)));
    if (PngRows(r, img.pix.data(), static_cast<size_t>(img.stride))) {
      // Waits until all passes are in, since later passes still write straight-alpha pixels.
      Premultiply(img.pix.data(), img.pix.size() / 4);
      out = std::move(img);
    } else {
      out = std::unexpected(Corrupt("PNG", r.message));
    }
  } else if (r.info != nullptr) {
    out = std::unexpected(Corrupt("PNG", r.message));
  }
  png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
  return out;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegReader {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  // Tells DecodeJpeg whether there is a decompressor to destroy; a fault inside
  // jpeg_create_decompress leaves it false.
  bool created = false;
  // format_message takes no length and expects a buffer of JMSG_LENGTH_MAX bytes.
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JpegFault(j_common_ptr c) {
  auto* r = static_cast<JpegReader*>(c->client_data);
  (*c->err->format_message)(c, r->message);
  std::longjmp(r->jump, 1);
}

// Warnings (level −1) report corrupt or truncated data that the decoder would
// paper over with grey; refuse them. Trace messages are ignored.
void JpegMessage(j_common_ptr c, int level) {
  if (level < 0) JpegFault(c);
}

// Replaces the default handler, which prints to stderr.
void JpegSilent(j_common_ptr) {}

bool JpegHeader(JpegReader& r, std::span<const uint8_t> data) {
  if (setjmp(r.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  jpeg_mem_src(&r.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  if (r.cinfo.image_width > kMaxPictureSide || r.cinfo.image_height > kMaxPictureSide) {
    std::snprintf(r.message, sizeof r.message, "image of %ux%u pixels is too large",
                  r.cinfo.image_width, r.cinfo.image_height);
    return false;
  }
  // Set between the two calls because jpeg_read_header chooses a default colour space and
  // jpeg_start_decompress acts on the final choice.
  r.cinfo.out_color_space = JCS_EXT_RGBA;  // opaque alpha filled in by the decoder
  jpeg_start_decompress(&r.cinfo);
  if (r.cinfo.output_components != 4) {
    std::snprintf(r.message, sizeof r.message, "unsupported colour layout");
    return false;
  }
  return true;
}

bool JpegRows(JpegReader& r, uint8_t* pix, size_t stride) {
  if (setjmp(r.jump)) return false;
  // jpeg_read_scanlines advances output_scanline, which serves as both loop counter and row index.
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = pix + static_cast<size_t>(r.cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

Result<image::RGBA> DecodeJpeg(std::span<const uint8_t> data) {
  auto r = std::make_unique<JpegReader>();
  std::memset(&r->cinfo, 0, sizeof r->cinfo);
  // The handlers and client_data are set before jpeg_create_decompress, which can itself fault and
  // which keeps both fields.
  r->cinfo.err = jpeg_std_error(&r->err);
  r->err.error_exit = JpegFault;
  r->err.emit_message = JpegMessage;
  r->err.output_message = JpegSilent;
  r->cinfo.client_data = r.get();
  Result<image::RGBA> out = std::unexpected(Error{});
  if (JpegHeader(*r, data)) {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, static_cast<int>(r->cinfo.output_width),
                                                   static_cast<int>(r->cinfo.output_height)));
    if (JpegRows(*r, img.pix.data(), static_cast<size_t>(img.stride))) {
      // No Premultiply here: with alpha 255 it would change nothing.
      out = std::move(img);
    } else {
      out = std::unexpected(Corrupt("JPEG", r->message));
    }
  } else {
    out = std::unexpected(Corrupt("JPEG", r->message));
  }
  if (r->created) jpeg_destroy_decompress(&r->cinfo);
  return out;
}

}  // namespace

Result<image::RGBA> Picture(std::span<const uint8_t> data) {
  if (StartsWith(data, kPngSignature)) return DecodePng(data);
  if (StartsWith(data, kJpegSignature)) return DecodeJpeg(data);
  return std::unexpected(ErrUnknownFormat);
}

Result<image::RGBA> Picture(std::span<const uint8_t> data, int width, int height) {
  Result<image::RGBA> img = Picture(data);
  if (!img) return img;
  const int w = img->rect.Dx();
  const int h = img->rect.Dy();
  // Compared after a full decode, so a picture that is both corrupt and of the wrong size reports
  // ErrCorrupt.
  if (w != width || h != height) {
    return std::unexpected(
        Error::Wrap(Sprintf("panelskin: picture is %dx%d pixels, want %dx%d", w, h, width, height),
                    {ErrWrongSize}));
  }
  return img;
}

Result<Font> ParseFont(std::span<const uint8_t> data, double capitals) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(capitals > 0 && capitals <= 1)) {
    return std::unexpected(Error::Wrap(
        Sprintf("panelskin: font: capitals %v outside (0, 1]", capitals), {ErrBadFont}));
  }
  Result<std::shared_ptr<const fontstore::Font>> f = fontstore::Font::Parse(data);
  if (!f) {
    // Carries both causes, so a caller can match ErrBadFont or the parser's own error.
    return std::unexpected(
        Error::Wrap(Sprintf("panelskin: font: %s", f.error().Message()), {ErrBadFont, f.error()}));
  }
  return Font{std::move(*f), capitals};
}

}  // namespace velkin::panelskin
