#include "gfx/scanline/scanline_u8.h"

#include <algorithm>
#include <cstring>

namespace gfx::scanline {

void ScanlineU8::Reset(int minX, int maxX) {
  const int64_t n = int64_t(maxX) - int64_t(minX) + 2;
  if (n > 0 && int64_t(covers_.size()) < n) covers_.assign(size_t(n), 0);
  // The span array grows with the spans actually added (addRun) rather than
  // to n at once: a row rarely holds more than a few spans, while n can reach
  // millions for a shape with clamped far-away coordinates.
  lastX_ = kNoLast;
  minX_ = minX;
  curSpan_ = 0;
}

// Extends the current span by a run starting at index i, or opens a new span.
void ScanlineU8::AddRun(int i, int length) {
  if (i == lastX_ + 1 && curSpan_ > 0) {
    spans_[curSpan_].len += length;
  } else {
    ++curSpan_;
    if (curSpan_ >= spans_.size()) spans_.resize(curSpan_ + 1);
    spans_[curSpan_] = Span{int32_t(i + minX_), int32_t(length), covers_.data() + i};
  }
  lastX_ = i + length - 1;
}

void ScanlineU8::AddCell(int x, unsigned cover) {
  const int64_t i = int64_t(x) - minX_;
  if (i < 0 || i >= int64_t(covers_.size())) return;
  covers_[size_t(i)] = uint8_t(cover);
  AddRun(int(i), 1);
}

void ScanlineU8::AddSpan(int x, int length, unsigned cover) {
  int64_t i = int64_t(x) - minX_;
  int64_t len = length;
  if (i < 0) {
    if (-i >= len) return;
    len -= -i;
    i = 0;
  }
  len = std::min(len, int64_t(covers_.size()) - i);
  if (len <= 0) return;
  std::memset(covers_.data() + i, int(cover & 0xFF), size_t(len));
  AddRun(int(i), int(len));
}

void ScanlineU8::AddCells(int x, int length, const uint8_t* covers) {
  int64_t i = int64_t(x) - minX_;
  int64_t len = length;
  if (i < 0) {
    if (-i >= len) return;
    len -= -i;
    covers += -i;
    i = 0;
  }
  len = std::min(len, int64_t(covers_.size()) - i);
  if (len <= 0) return;
  std::memcpy(covers_.data() + i, covers, size_t(len));
  AddRun(int(i), int(len));
}

}  // namespace gfx::scanline
