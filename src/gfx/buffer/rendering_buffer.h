// Row addressing over a caller-owned byte array.
//
// The buffer never owns its bytes; a negative stride makes row 0 the last row
// in memory, which is how bottom-up frames are drawn without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx::buffer {

class RenderingBuffer {
 public:
  RenderingBuffer() = default;
  RenderingBuffer(std::span<uint8_t> buf, int width, int height, int stride) {
    Attach(buf, width, height, stride);
  }

  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  // The bytes of row y: empty outside 0 .. height-1 or when the row starts
  // outside the array; cut at the array's end.
  std::span<uint8_t> Row(int y) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  std::span<uint8_t> Buf() const { return buf_; }

 private:
  std::span<uint8_t> buf_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  int64_t elementStride_ = 0;
  int64_t startOffset_ = 0;
};

}  // namespace gfx::buffer
