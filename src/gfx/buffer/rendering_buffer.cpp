/*
 * Turns a row number into a byte range of the attached array, using an offset that Attach works
 * out once.
 */
#include "gfx/buffer/rendering_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace gfx::buffer {

void RenderingBuffer::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  buf_ = buf;
  width_ = width;
  height_ = height;
  stride_ = stride;
  elementStride_ = stride;
  startOffset_ = 0;
  if (stride < 0 && height > 0) {
    // Height 3 and stride -8 give 16, so row 0 starts at byte 16 and row 2 at 0.
    startOffset_ = int64_t(height - 1) * -int64_t(stride);
  }
}

std::span<uint8_t> RenderingBuffer::Row(int y) const {
  if (y < 0 || y >= height_) return {};
  const int64_t start = int64_t(y) * elementStride_ + startOffset_;
  const int64_t size = int64_t(buf_.size());
  if (start < 0 || start >= size) return {};
  const int64_t end = std::min(size, start + std::abs(int64_t(stride_)));
  return buf_.subspan(size_t(start), size_t(end - start));
}

}  // namespace gfx::buffer
