// The clipping base renderer: every span and pixel is cut to an inclusive clip
// box before it reaches the pixel format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "gfx/pixfmt/color.h"

namespace gfx::renderer {

struct RectI {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  friend bool operator==(const RectI&, const RectI&) = default;
};

template <class PixFmt>
class RendererBase {
 public:
  using Color = color::RGBA8;

  RendererBase() = default;
  explicit RendererBase(PixFmt* pixfmt) { Attach(pixfmt); }

  // Draws into pixfmt; the clip box becomes the whole buffer.
  void Attach(PixFmt* pixfmt) {
    pixfmt_ = pixfmt;
    clipBox_ = RectI{0, 0, pixfmt->Width() - 1, pixfmt->Height() - 1};
  }

  int Width() const { return pixfmt_->Width(); }
  int Height() const { return pixfmt_->Height(); }
  const RectI& GetClipBox() const { return clipBox_; }
  PixFmt& Ren() { return *pixfmt_; }

  // Orders and clamps the box to the buffer. A box that ends up less than two
  // pixels wide or high is treated as empty: everything is rejected and the
  // answer is false.
  bool ClipBox(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int w = Width();
    const int h = Height();
    x1 = std::clamp(x1, 0, std::max(w - 1, 0));
    x2 = std::clamp(x2, 0, std::max(w - 1, 0));
    y1 = std::clamp(y1, 0, std::max(h - 1, 0));
    y2 = std::clamp(y2, 0, std::max(h - 1, 0));
    if (x1 < x2 && y1 < y2) {
      clipBox_ = RectI{x1, y1, x2, y2};
      return true;
    }
    clipBox_ = RectI{1, 1, 0, 0};
    return false;
  }

  bool Inbox(int x, int y) const {
    return x >= clipBox_.x1 && y >= clipBox_.y1 && x <= clipBox_.x2 && y <= clipBox_.y2;
  }

  // Every row of the buffer over its full width; the clip box does not apply.
  void Clear(const Color& c) {
    for (int y = 0; y < Height(); ++y) pixfmt_->CopyHline(0, y, Width(), c);
  }

  void CopyPixel(int x, int y, const Color& c) {
    if (Inbox(x, y)) pixfmt_->CopyPixel(x, y, c);
  }

  void BlendPixel(int x, int y, const Color& c, unsigned cover) {
    if (Inbox(x, y)) pixfmt_->BlendPixel(x, y, c, cover);
  }

  void BlendHline(int x1, int y, int x2, const Color& c, unsigned cover) {
    if (y < clipBox_.y1 || y > clipBox_.y2) return;
    if (x1 > x2) std::swap(x1, x2);
    if (x1 > clipBox_.x2 || x2 < clipBox_.x1) return;
    x1 = std::max(x1, clipBox_.x1);
    x2 = std::min(x2, clipBox_.x2);
    pixfmt_->BlendHline(x1, y, x2 - x1 + 1, c, cover);
  }

  // covers holds length values, one per pixel from x.
  void BlendSolidHspan(int x, int y, int length, const Color& c, const uint8_t* covers) {
    if (y < clipBox_.y1 || y > clipBox_.y2) return;
    int64_t x0 = x;
    int64_t len = length;
    if (x0 < clipBox_.x1) {
      const int64_t d = clipBox_.x1 - x0;
      len -= d;
      if (len <= 0) return;
      covers += d;
      x0 = clipBox_.x1;
    }
    if (x0 + len > clipBox_.x2) {
      len = clipBox_.x2 - x0 + 1;
      if (len <= 0) return;
    }
    pixfmt_->BlendSolidHspan(int(x0), y, int(len), c,
                             std::span<const uint8_t>(covers, size_t(len)));
  }

 private:
  PixFmt* pixfmt_ = nullptr;
  RectI clipBox_{1, 1, 0, 0};
};

}  // namespace gfx::renderer
