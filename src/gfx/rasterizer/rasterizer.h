// The anti-aliased scanline rasterizer: polygons in, exact 8-bit coverage out,
// one scanline at a time.
//
// Coverage is computed analytically on a 1/256 pixel grid (cells.h). The
// rasterizer never clips geometry; the pass-through clipper only remembers the
// last point, and clipping happens in the base renderer.
//
//   status       MoveToD          LineToD         ClosePolygon
//   Initial      -> MoveTo        -> LineTo       (nothing)
//   MoveTo       -> MoveTo (a)    -> LineTo       line to start -> Closed
//   LineTo       -> MoveTo (a)    -> LineTo       line to start -> Closed
//   Closed       -> MoveTo        -> LineTo       (nothing)
//   (a) with autoClose the open contour is closed first.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "gfx/basics/basics.h"
#include "gfx/rasterizer/cells.h"

namespace gfx::rasterizer {

enum class FillingRule { kFillNonZero = 0, kFillEvenOdd = 1 };
enum class Status { kStatusInitial = 0, kStatusMoveTo = 1, kStatusLineTo = 2, kStatusClosed = 3 };

// Float pixel coordinates to and from the subpixel grid.
struct IntConv {
  // v * 256 rounded half away from zero; clamped so that it always fits.
  static int64_t Upscale(double v) {
    const double s = std::round(v * double(basics::kPolySubpixelScale));
    if (!(s > -double(kCoordLimit))) return std::isnan(s) ? 0 : -kCoordLimit;
    if (!(s < double(kCoordLimit))) return kCoordLimit;
    return int64_t(s);
  }
  static int64_t Downscale(int64_t v) { return v / basics::kPolySubpixelScale; }
};

// The clipper that clips nothing: lines go straight into the cell store.
class RasterizerSlNoClip {
 public:
  void ResetClipping() {}
  void ClipBox(int64_t, int64_t, int64_t, int64_t) {}
  void MoveTo(int64_t x, int64_t y) {
    x1_ = x;
    y1_ = y;
  }
  void LineTo(RasterizerCellsAASimple& outline, int64_t x, int64_t y) {
    outline.Line(x1_, y1_, x, y);
    x1_ = x;
    y1_ = y;
  }

 private:
  int64_t x1_ = 0;
  int64_t y1_ = 0;
};

class RasterizerScanlineAA {
 public:
  using Gamma = std::array<uint8_t, 256>;

  explicit RasterizerScanlineAA(RasterizerSlNoClip clipper = {});

  // Empties the cells (memory kept) and forgets the current contour.
  void Reset();
  // Resets; the pass-through clipper ignores the box.
  void ClipBox(double x1, double y1, double x2, double y2);
  void ResetClipping();

  void SetFillingRule(FillingRule rule) { fillingRule_ = rule; }
  FillingRule GetFillingRule() const { return fillingRule_; }
  void AutoClose(bool flag) { autoClose_ = flag; }
  void SetGamma(const Gamma& table) { gamma_ = table; }
  const Gamma& GetGamma() const { return gamma_; }
  Status GetStatus() const { return status_; }

  // Whole-pixel coordinates.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Pixel coordinates.
  void MoveToD(double x, double y);
  void LineToD(double x, double y);
  void ClosePolygon();
  void AddVertex(basics::PathCommand cmd, double x, double y);

  // Feeds every vertex of a vertex source until stop.
  template <class VertexSource>
  void AddPath(VertexSource& vs, unsigned pathId = 0) {
    double x = 0;
    double y = 0;
    vs.Rewind(pathId);
    if (outline_.Sorted()) Reset();
    for (basics::PathCommand cmd; !basics::IsStop(cmd = vs.Vertex(x, y));) AddVertex(cmd, x, y);
  }

  int64_t MinX() const { return outline_.MinX(); }
  int64_t MinY() const { return outline_.MinY(); }
  int64_t MaxX() const { return outline_.MaxX(); }
  int64_t MaxY() const { return outline_.MaxY(); }

  // Closes the contour (autoClose) and sorts the cells; false when there are none.
  bool RewindScanlines();

  // Coverage of a doubled area: non-zero or even-odd rule, then gamma.
  unsigned CalculateAlpha(int64_t area) const {
    int64_t c = area >> (basics::kPolySubpixelShift * 2 + 1 - kAaShift);
    if (c < 0) c = -c;
    if (fillingRule_ == FillingRule::kFillEvenOdd) {
      c &= kAaMask2;
      if (c > kAaScale) c = kAaScale2 - c;
    }
    if (c > kAaMask) c = kAaMask;
    return gamma_[size_t(c)];
  }

  // Fills sl with the next row that has coverage; false when all rows are done.
  // Scanline needs ResetSpans, AddCell, AddSpan, NumSpans and Finalize.
  template <class Scanline>
  bool SweepScanline(Scanline& sl) {
    for (;;) {
      if (scanY_ > outline_.MaxY()) return false;
      sl.ResetSpans();
      const std::span<const CellAA* const> cells = outline_.ScanlineCells(scanY_);
      size_t n = cells.size();
      size_t i = 0;
      int64_t cover = 0;
      while (n > 0) {
        const CellAA* cur = cells[i];
        int64_t x = cur->x;
        int64_t area = cur->area;
        cover += cur->cover;
        while (--n > 0) {
          cur = cells[++i];
          if (cur->x != x) break;
          area += cur->area;
          cover += cur->cover;
        }
        if (area != 0) {
          const unsigned alpha = CalculateAlpha(cover * kAaScale2 - area);
          if (alpha != 0) sl.AddCell(int(x), alpha);
          ++x;
        }
        if (n > 0 && cur->x > x) {
          const unsigned alpha = CalculateAlpha(cover * kAaScale2);
          if (alpha != 0) sl.AddSpan(int(x), int(cur->x - x), alpha);
        }
      }
      if (sl.NumSpans() != 0) break;
      ++scanY_;
    }
    sl.Finalize(int(scanY_));
    ++scanY_;
    return true;
  }

  // The cell store, for tests that look at cells directly.
  const RasterizerCellsAASimple& Outline() const { return outline_; }

 private:
  RasterizerCellsAASimple outline_{256};
  RasterizerSlNoClip clipper_;
  Gamma gamma_;
  FillingRule fillingRule_ = FillingRule::kFillNonZero;
  bool autoClose_ = true;
  int64_t startX_ = 0;
  int64_t startY_ = 0;
  Status status_ = Status::kStatusInitial;
  int64_t scanY_ = 0;
};

}  // namespace gfx::rasterizer
