/*
 * Converts 8-bit RGBA images into the pixel layout a Visual describes by its masks, pixel size,
 * byte order and row padding. Convert takes a band of rows and passes it to ConvertArea, which
 * checks the buffers, clips the area and works row by row. Visuals accepted by Fast get a plain
 * byte swap; the others go through per-channel tables and a row function chosen once per call. A
 * source of another size is scaled by picking the nearest lower column and row, without blending.
 * Source alpha is ignored: the bits outside the colour masks come from Opaque.
 */
#include "ui/native/pixfmt/pixfmt.h"

#include <array>
#include <bit>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cstring>
#include <vector>

#include "base/cpu.h"

namespace velkin::pixfmt {

// The fast path reads RGBA pixels as 32-bit words.
static_assert(std::endian::native == std::endian::little);

const Error ErrFormat = Error::New("pixfmt: unsupported pixel format");
const Error ErrDestination = Error::New("pixfmt: destination too small");
const Error ErrSource = Error::New("pixfmt: source image too small");

namespace {

uint32_t Channel(uint32_t mask, uint32_t c) {
  // Without this a zero mask would give a zero unit and divide by it.
  if (mask == 0) return 0;
  // Isolates the lowest set bit, so dividing by it shifts the mask down and multiplying shifts a
  // value up. For mask 0xF800 unit is 0x800 and max 31; c = 128 gives (3968 + 127) / 255 = 16,
  // stored as 0x8000. Adding 127 rounds to nearest.
  const uint32_t unit = mask & (~mask + 1);
  const uint32_t max = mask / unit;
  // 64-bit product: a full 32-bit mask times 255 does not fit in 32 bits.
  return static_cast<uint32_t>((uint64_t{c} * max + 127) / 255) * unit;
}

// Per-channel tables, so the general path does no division per pixel; the
// values are exactly Channel() for every 8-bit input.
struct Tables {
  std::array<uint32_t, 256> r, g, b;
  explicit Tables(const Visual& v) {
    for (uint32_t c = 0; c < 256; ++c) {
      r[c] = Channel(v.red, c);
      g[c] = Channel(v.green, c);
      b[c] = Channel(v.bl, c);
    }
  }
};

// Writes the low N bytes of p: 0xF81F with N = 2 is stored as F8 1F when Msb is set, else as 1F
// F8.
template <int N, bool Msb>
void StorePixel(uint8_t* d, uint32_t p) {
  for (int i = 0; i < N; ++i) {
    const int shift = Msb ? (N - 1 - i) * 8 : i * 8;
    d[i] = static_cast<uint8_t>(p >> shift);
  }
}

template <int N, bool Msb>
void GeneralRow(uint8_t* d, const uint8_t* s, const uint32_t* cols, int width, const Tables& t,
                uint32_t opaque) {
  for (int x = 0; x < width; ++x) {
    // Entries in cols count from s, which already points at the area's first source column.
    const uint8_t* px = s + size_t{cols[x]} * 4;
    StorePixel<N, Msb>(d + size_t(x) * N, t.r[px[0]] | t.g[px[1]] | t.b[px[2]] | opaque);
  }
}

using RowFn = void (*)(uint8_t*, const uint8_t*, const uint32_t*, int, const Tables&, uint32_t);

RowFn PickRow(int bytes, bool msb) {
  switch (bytes) {
    case 1:
      return GeneralRow<1, false>;  // one byte has no order
    case 2:
      return msb ? GeneralRow<2, true> : GeneralRow<2, false>;
    case 3:
      return msb ? GeneralRow<3, true> : GeneralRow<3, false>;
    // Only 4 can arrive here, as ConvertArea has rejected other pixel sizes.
    default:
      return msb ? GeneralRow<4, true> : GeneralRow<4, false>;
  }
}

// Swaps R and B of each little-endian RGBA word and sets the alpha byte:
// (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16) & 0xFF | alpha << 24.
inline uint32_t SwapRB(uint32_t p, uint32_t alpha) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | alpha;
}

#if defined(__SSE2__)
// Eight pixels per step with one byte shuffle, on processors with AVX2: the
// same bytes as the loop below.
__attribute__((target("avx2"))) int FastRowSameAvx2(uint8_t* d, const uint8_t* s, int width,
                                                    uint32_t alpha) {
  // The shuffle works within each 128-bit half, hence the pattern given twice. An index of -1
  // writes zero, clearing the source alpha before the new one is or-ed in.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2,
                                         1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i a = _mm256_set1_epi32(static_cast<int>(alpha));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + size_t(x) * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + size_t(x) * 4),
                        _mm256_or_si256(_mm256_shuffle_epi8(p, order), a));
  }
  return x;
}
#endif

void FastRowSame(uint8_t* d, const uint8_t* s, int width, uint8_t alphaByte) {
  const uint32_t alpha = uint32_t{alphaByte} << 24;
  int x = 0;
#if defined(__SSE2__)
  // Each stage resumes at x where the previous one stopped: with AVX2, 15 pixels split into 8
  // here, 4 in the SSE2 loop and 3 in the last. The check must stay, since the callee uses
  // instructions that other processors fault on.
  if (HaveAvx2()) x = FastRowSameAvx2(d, s, width, alpha);
  // Four pixels per step with the same masks and shifts; SSE2 is part of
  // every x86-64 processor.
  const __m128i lo = _mm_set1_epi32(0xFF);
  const __m128i mid = _mm_set1_epi32(0xFF00);
  const __m128i a = _mm_set1_epi32(static_cast<int>(alpha));
  for (; x + 4 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(x) * 4));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(p, lo), 16);
    const __m128i g = _mm_and_si128(p, mid);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 16), lo);
    const __m128i out = _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(x) * 4), out);
  }
#endif
  for (; x < width; ++x) {
    uint32_t p;
    // Copying through memcpy puts no alignment demand on either buffer.
    std::memcpy(&p, s + size_t(x) * 4, 4);
    p = SwapRB(p, alpha);
    std::memcpy(d + size_t(x) * 4, &p, 4);
  }
}

void FastRowMapped(uint8_t* d, const uint8_t* s, const uint32_t* cols, int width, uint8_t alpha) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* px = s + size_t{cols[x]} * 4;
    d[0] = px[2];
    d[1] = px[1];
    d[2] = px[0];
    d[3] = alpha;
    d += 4;
  }
}

}  // namespace

// Bytes per row, rounded up to the scanline pad, which is in bits. Five pixels of 24 bits are 120
// bits, padded to 128, so 16 bytes.
size_t Visual::Stride(int width) const {
  if (width <= 0) return 0;
  const uint64_t pad = scanlinePad == 0 ? 32 : scanlinePad;
  const uint64_t bits = uint64_t(width) * bitsPerPixel;
  return static_cast<size_t>(pad * ((bits + pad - 1) / pad) / 8);
}

uint32_t Visual::Opaque() const {
  // At depth 32 the bits no colour mask claims are all set, making the pixel opaque; at other
  // depths they stay zero.
  return depth == 32 ? ~(red | green | bl) : 0;
}

bool Visual::Fast() const {
  // These are exactly the masks and byte order that the swap in the fast rows hard-codes;
  // loosening the test would give wrong colours.
  return bitsPerPixel == 32 && !msbFirst && red == 0xFF0000 && green == 0xFF00 && bl == 0xFF;
}

// Returns the pixel as a number, before any byte order is applied, with the same rounding as the
// tables.
uint32_t Pixel(const Visual& v, uint8_t r, uint8_t g, uint8_t b) {
  return Channel(v.red, r) | Channel(v.green, g) | Channel(v.bl, b) | v.Opaque();
}

Error Convert(const Visual& v, std::span<uint8_t> dst, const image::RGBA& src, int width,
              int height, int y0, int y1) {
  // Rows outside the image are an error here, whereas ConvertArea clips its area silently.
  if (y0 < 0 || y1 > height || y1 < y0) return ErrDestination;
  return ConvertArea(v, dst, src, width, height, image::Rect(0, y0, width, y1));
}

Error ConvertArea(const Visual& v, std::span<uint8_t> dst, const image::RGBA& src, int width,
                  int height, image::Rectangle area) {
  const int bpp = v.bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ErrFormat;
  if (width < 0 || height < 0) return ErrDestination;
  const size_t stride = v.Stride(width);
  // The buffer must hold the whole image even for a small area, because pixels are written at
  // their place in the full image.
  if (dst.size() < size_t(height) * stride) return ErrDestination;
  // A non-empty result also proves width and height are above zero, so the divisions by them below
  // are sound.
  const image::Rectangle r = area.Intersect(image::Rect(0, 0, width, height));
  if (r.Empty()) return {};
  const int srcW = src.rect.Dx();
  const int srcH = src.rect.Dy();
  // An empty source has nothing to sample; its rows are left as they are.
  if (srcW <= 0 || srcH <= 0 || src.pix.empty()) return {};
  // The last row needs only its pixels, not a full stride: 3 by 2 pixels at stride 16 need 16 + 12
  // = 28 bytes.
  if (src.stride < srcW * 4 ||
      src.pix.size() < size_t(srcH - 1) * size_t(src.stride) + size_t(srcW) * 4) {
    return ErrSource;
  }

  const int x0 = r.min.x;
  const int n = r.Dx();
  const bool sameWidth = srcW == width;
  std::vector<uint32_t> cols;
  // Only the same-width fast row reads consecutive pixels and can do without this table.
  if (!sameWidth || !v.Fast()) {
    // Source columns for the area's columns, relative to the area's first.
    const uint32_t base = sameWidth ? uint32_t(x0) : uint32_t(int64_t{srcW} * x0 / width);
    cols.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const int x = x0 + i;
      // With srcW 100, width 200 and x0 50, base is 25; x = 53 samples column 26, stored as 1. The
      // 64-bit product keeps large widths from overflowing.
      const auto c = sameWidth ? uint32_t(x) : static_cast<uint32_t>(int64_t{srcW} * x / width);
      cols[size_t(i)] = c - base;
    }
  }
  // Must equal base above, since srcRow adds it and cols holds only the remainder.
  const size_t srcX0 = sameWidth ? size_t(x0) : static_cast<size_t>(int64_t{srcW} * x0 / width);

  const auto srcRow = [&](int y) {
    const int row = srcH == height ? y : static_cast<int>(int64_t{y} * srcH / height);
    return src.pix.data() + size_t(row) * size_t(src.stride) + srcX0 * 4;
  };
  const size_t dstX0 = size_t(x0) * size_t(bpp / 8);

  if (v.Fast()) {
    const auto alpha = static_cast<uint8_t>(v.Opaque() >> 24);
    for (int y = r.min.y; y < r.max.y; ++y) {
      uint8_t* d = dst.data() + size_t(y) * stride + dstX0;
      if (sameWidth) {
        FastRowSame(d, srcRow(y), n, alpha);
      } else {
        FastRowMapped(d, srcRow(y), cols.data(), n, alpha);
      }
    }
    return {};
  }

  // Built after the fast path has returned, so only visuals that need the tables pay for their 768
  // entries.
  const Tables tables(v);
  const RowFn row = PickRow(bpp / 8, v.msbFirst);
  const uint32_t opaque = v.Opaque();
  for (int y = r.min.y; y < r.max.y; ++y) {
    row(dst.data() + size_t(y) * stride + dstX0, srcRow(y), cols.data(), n, tables, opaque);
  }
  return {};
}

}  // namespace velkin::pixfmt
