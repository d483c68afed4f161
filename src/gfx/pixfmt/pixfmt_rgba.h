// The 32-bit RGBA pixel format over a rendering buffer, blending with a plain-
// alpha blender. Every operation clips to the buffer: rows outside it, columns
// outside 0 .. width-1, and pixels whose bytes would pass the end of their row
// view are left alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "gfx/buffer/rendering_buffer.h"
#include "gfx/pixfmt/blender.h"
#include "gfx/pixfmt/color.h"
#include "gfx/simd/fill.h"

namespace gfx::pixfmt {

inline constexpr unsigned kCoverShift = 8;
inline constexpr unsigned kCoverFull = 255;
inline constexpr unsigned kCoverNone = 0;

template <class Blender>
class PixFmtAlphaBlendRGBA {
 public:
  using Color = color::RGBA8;
  static constexpr int kPixWidth = 4;

  PixFmtAlphaBlendRGBA() = default;
  explicit PixFmtAlphaBlendRGBA(buffer::RenderingBuffer* rbuf) : rbuf_(rbuf) {}
  void Attach(buffer::RenderingBuffer* rbuf) { rbuf_ = rbuf; }

  int Width() const { return rbuf_ ? rbuf_->Width() : 0; }
  int Height() const { return rbuf_ ? rbuf_->Height() : 0; }

  // Every pixel of every row becomes c.
  void Clear(const Color& c) {
    const int w = Width();
    const int h = Height();
    if (w < 1 || h < 1) return;
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    const int64_t stride = std::abs(int64_t(rbuf_->Stride()));
    const size_t rowBytes = size_t(w) * kPixWidth;
    if (stride >= int64_t(rowBytes) && int64_t(rbuf_->Buf().size()) >= int64_t(h) * stride) {
      // Every row view is whole: fill one, copy it into the rest.
      const std::span<uint8_t> first = rbuf_->Row(0);
      simd::FillPixels(first.data(), size_t(w), px);
      for (int y = 1; y < h; ++y) std::memcpy(rbuf_->Row(y).data(), first.data(), rowBytes);
      return;
    }
    for (int y = 0; y < h; ++y) {
      const std::span<uint8_t> row = rbuf_->Row(y);
      simd::FillPixels(row.data(), std::min(size_t(w), row.size() / kPixWidth), px);
    }
  }

  void CopyPixel(int x, int y, const Color& c) {
    if (uint8_t* p = Pixel(x, y)) Copy(p, c);
  }

  void BlendPixel(int x, int y, const Color& c, unsigned cover) {
    if (c.a == 0) return;
    uint8_t* p = Pixel(x, y);
    if (p == nullptr) return;
    if (c.a == 255 && cover == kCoverFull) {
      Copy(p, c);
    } else {
      Blender::BlendPix(p, c, cover);
    }
  }

  void CopyHline(int x, int y, int length, const Color& c) {
    std::span<uint8_t> row;
    if (!ClipRun(x, y, length, row, nullptr)) return;
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    simd::FillPixels(row.data() + size_t(x) * kPixWidth, size_t(length), px);
  }

  void BlendHline(int x, int y, int length, const Color& c, unsigned cover) {
    if (c.a == 0) return;
    std::span<uint8_t> row;
    if (!ClipRun(x, y, length, row, nullptr)) return;
    uint8_t* p = row.data() + size_t(x) * kPixWidth;
    if (c.a == 255 && cover == kCoverFull) {
      const uint8_t px[4] = {c.r, c.g, c.b, c.a};
      simd::FillPixels(p, size_t(length), px);
      return;
    }
    for (int i = 0; i < length; ++i, p += kPixWidth) Blender::BlendPix(p, c, cover);
  }

  // Blends a run with one coverage value per pixel. covers with a null data
  // pointer means "no coverage array": full coverage everywhere. Never reads
  // more coverage values than covers holds.
  void BlendSolidHspan(int x, int y, int length, const Color& c, std::span<const uint8_t> covers) {
    if (c.a == 0) return;
    std::span<uint8_t> row;
    const bool hasCovers = covers.data() != nullptr;
    if (!ClipRun(x, y, length, row, hasCovers ? &covers : nullptr)) return;
    uint8_t* p = row.data() + size_t(x) * kPixWidth;
    if (!hasCovers) {
      if (c.a == 255) {
        const uint8_t px[4] = {c.r, c.g, c.b, c.a};
        simd::FillPixels(p, size_t(length), px);
      } else {
        for (int i = 0; i < length; ++i, p += kPixWidth) Blender::BlendPix(p, c, kCoverFull);
      }
      return;
    }
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    for (int i = 0; i < length;) {
      const unsigned cover = covers[size_t(i)];
      if (c.a == 255 && cover == kCoverFull) {
        // A run of full coverage in an opaque colour is a plain copy.
        int j = i + 1;
        while (j < length && covers[size_t(j)] == kCoverFull) ++j;
        simd::FillPixels(p + size_t(i) * kPixWidth, size_t(j - i), px);
        i = j;
        continue;
      }
      if (cover != kCoverNone) Blender::BlendPix(p + size_t(i) * kPixWidth, c, cover);
      ++i;
    }
  }

  // The 4 bytes of pixel (x, y), or nullptr when they are not in the buffer.
  uint8_t* PixPtr(int x, int y) const { return Pixel(x, y); }

 private:
  static void Copy(uint8_t* p, const Color& c) {
    p[order::RGBA::kIdxR] = c.r;
    p[order::RGBA::kIdxG] = c.g;
    p[order::RGBA::kIdxB] = c.b;
    p[order::RGBA::kIdxA] = c.a;
  }

  uint8_t* Pixel(int x, int y) const {
    if (rbuf_ == nullptr || x < 0 || x >= Width()) return nullptr;
    const std::span<uint8_t> row = rbuf_->Row(y);
    const size_t off = size_t(x) * kPixWidth;
    if (off + kPixWidth > row.size()) return nullptr;
    return row.data() + off;
  }

  // Clips the run [x, x+length) of row y to the columns the row view really
  // holds; the leading coverage values of a run starting left of 0 are skipped
  // and the run is cut to the coverage values given. False: nothing to do.
  bool ClipRun(int& x, int y, int& length, std::span<uint8_t>& row,
               std::span<const uint8_t>* covers) const {
    if (rbuf_ == nullptr || length <= 0 || y < 0 || y >= Height()) return false;
    row = rbuf_->Row(y);
    int64_t x0 = x;
    int64_t len = length;
    if (x0 < 0) {
      if (covers != nullptr) {
        const size_t skip = std::min(covers->size(), size_t(-x0));
        *covers = covers->subspan(skip);
      }
      len += x0;
      x0 = 0;
    }
    const int64_t cols = std::min<int64_t>(Width(), int64_t(row.size() / kPixWidth));
    len = std::min(len, cols - x0);
    if (covers != nullptr) len = std::min(len, int64_t(covers->size()));
    if (len <= 0) return false;
    x = int(x0);
    length = int(len);
    return true;
  }

  buffer::RenderingBuffer* rbuf_ = nullptr;
};

using PixFmtRGBA32Plain = PixFmtAlphaBlendRGBA<blender::BlenderRGBA8Plain>;
using PixFmtRGBA32PlainFixed = PixFmtAlphaBlendRGBA<blender::BlenderRGBA8PlainFixed>;

}  // namespace gfx::pixfmt
