// The unpacked scanline: one coverage byte per pixel of a row, grouped into
// spans of adjacent pixels. It hands a row from the rasterizer to a scanline
// renderer; its arrays only grow, so a reused scanline stops allocating once
// it has seen the widest shape.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gfx::scanline {

struct Span {
  // Columns are kept in 32 bits: a 16-bit column would wrap for shapes beyond
  // column 32767 and paint them at the wrong place.
  int32_t x = 0;
  // Number of pixels; a negative length would mean -Len pixels of Covers[0].
  int32_t len = 0;
  // The span's coverage values inside the scanline's array.
  const uint8_t* covers = nullptr;
};

class ScanlineU8 {
 public:
  // Prepares for rows whose pixels lie in minX .. maxX (+1 spare column).
  void Reset(int minX, int maxX);
  // Starts a new row; nothing merges with the previous row's last span.
  void ResetSpans() {
    lastX_ = kNoLast;
    curSpan_ = 0;
  }

  void AddCell(int x, unsigned cover);
  void AddSpan(int x, int length, unsigned cover);
  void AddCells(int x, int length, const uint8_t* covers);
  void Finalize(int y) { y_ = y; }

  int Y() const { return y_; }
  unsigned NumSpans() const { return curSpan_; }
  // The spans of the row in order of increasing x; valid until the next reset.
  std::span<const Span> Spans() const { return {spans_.data() + 1, curSpan_}; }
  const Span* BeginIterator() const { return spans_.data() + 1; }

 private:
  static constexpr int kNoLast = 0x7FFFFFF0;

  void AddRun(int i, int length);

  int minX_ = 0;
  int lastX_ = kNoLast;
  int y_ = 0;
  std::vector<uint8_t> covers_;
  std::vector<Span> spans_{1};  // slot 0 is never used
  unsigned curSpan_ = 0;
};

}  // namespace gfx::scanline
