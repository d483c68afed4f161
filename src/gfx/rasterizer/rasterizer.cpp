/*
 * Turns path commands into edges in 1/256 pixel units and passes them through the clipper into the
 * cell store, while status_ tells whether a contour is still open. A move starts a contour, lines
 * extend it, and closing joins it back to its start point. RewindScanlines ends the shape by
 * sorting its cells and sets scanY_ for SweepScanline; the next move then begins a new shape.
 */
#include "gfx/rasterizer/rasterizer.h"

namespace gfx::rasterizer {

RasterizerScanlineAA::RasterizerScanlineAA(RasterizerSlNoClip clipper) : clipper_(clipper) {
  for (size_t i = 0; i < gamma_.size(); ++i) gamma_[i] = uint8_t(i);
}

void RasterizerScanlineAA::Reset() {
  outline_.Reset();
  status_ = Status::kStatusInitial;
}

void RasterizerScanlineAA::ClipBox(double x1, double y1, double x2, double y2) {
  Reset();
  clipper_.ClipBox(IntConv::Upscale(x1), IntConv::Upscale(y1), IntConv::Upscale(x2),
                   IntConv::Upscale(y2));
}

void RasterizerScanlineAA::ResetClipping() {
  Reset();
  clipper_.ResetClipping();
}

void RasterizerScanlineAA::ClosePolygon() {
  if (status_ == Status::kStatusMoveTo || status_ == Status::kStatusLineTo) {
    clipper_.LineTo(outline_, startX_, startY_);
    // In the Closed state a second call adds no second closing edge.
    status_ = Status::kStatusClosed;
  }
}

void RasterizerScanlineAA::MoveTo(int x, int y) {
  // Sorted cells belong to a finished shape. Reset also puts the status back to Initial, so the
  // ClosePolygon below adds no old edge to the new shape.
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  // Widened before multiplying: x = 10000000 gives 2560000000, too large for a 32-bit int.
  startX_ = int64_t(x) * basics::kPolySubpixelScale;
  startY_ = int64_t(y) * basics::kPolySubpixelScale;
  clipper_.MoveTo(startX_, startY_);
  status_ = Status::kStatusMoveTo;
}

void RasterizerScanlineAA::LineTo(int x, int y) {
  clipper_.LineTo(outline_, int64_t(x) * basics::kPolySubpixelScale,
                  int64_t(y) * basics::kPolySubpixelScale);
  status_ = Status::kStatusLineTo;
}

void RasterizerScanlineAA::MoveToD(double x, double y) {
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  startX_ = IntConv::Upscale(x);
  startY_ = IntConv::Upscale(y);
  clipper_.MoveTo(startX_, startY_);
  status_ = Status::kStatusMoveTo;
}

void RasterizerScanlineAA::LineToD(double x, double y) {
  clipper_.LineTo(outline_, IntConv::Upscale(x), IntConv::Upscale(y));
  status_ = Status::kStatusLineTo;
}

void RasterizerScanlineAA::AddVertex(basics::PathCommand cmd, double x, double y) {
  if ((cmd & basics::kPathCmdMask) == basics::kPathCmdMoveTo) {
    MoveToD(x, y);
  } else if (basics::IsVertex(cmd)) {
    LineToD(x, y);
  } else if (basics::HasCloseFlag(cmd)) {
    ClosePolygon();
  }
}

bool RasterizerScanlineAA::RewindScanlines() {
  // The closing edge must be stored before the cells are sorted.
  if (autoClose_) ClosePolygon();
  outline_.SortCells();
  if (outline_.TotalCells() == 0) return false;
  scanY_ = outline_.MinY();
  return true;
}

}  // namespace gfx::rasterizer
