/*
 * Feeds path vertices, scaled to subpixels, through the clipper into the cell outline, and readies
 * that outline for a scanline sweep. status_ records whether a contour is open, so that
 * ClosePolygon can add the line back to its start. After RewindScanlines has sorted the cells, the
 * next MoveTo begins a new shape.
 */
#include "agg/rasterizer/rasterizer.h"

namespace agg::rasterizer {

RasterizerScanlineAA::RasterizerScanlineAA(RasterizerSlNoClip clipper) : clipper_(clipper) {
  // The starting table maps each index to itself.
  for (size_t i = 0; i < gamma_.size(); ++i) gamma_[i] = uint8_t(i);
}

void RasterizerScanlineAA::Reset() {
  outline_.Reset();
  status_ = Status::StatusInitial;
}

void RasterizerScanlineAA::ClipBox(double x1, double y1, double x2, double y2) {
  // Cells gathered so far were clipped to the old box, so they are discarded.
  Reset();
  clipper_.ClipBox(IntConv::Upscale(x1), IntConv::Upscale(y1), IntConv::Upscale(x2),
                   IntConv::Upscale(y2));
}

void RasterizerScanlineAA::ResetClipping() {
  Reset();
  clipper_.ResetClipping();
}

void RasterizerScanlineAA::ClosePolygon() {
  // Once closed, further calls add nothing until a new MoveTo or LineTo.
  if (status_ == Status::StatusMoveTo || status_ == Status::StatusLineTo) {
    clipper_.LineTo(outline_, startX_, startY_);
    status_ = Status::StatusClosed;
  }
}

void RasterizerScanlineAA::MoveTo(int x, int y) {
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  startX_ = int64_t(x) * basics::PolySubpixelScale;
  startY_ = int64_t(y) * basics::PolySubpixelScale;
  clipper_.MoveTo(startX_, startY_);
  status_ = Status::StatusMoveTo;
}

void RasterizerScanlineAA::LineTo(int x, int y) {
  clipper_.LineTo(outline_, int64_t(x) * basics::PolySubpixelScale,
                  int64_t(y) * basics::PolySubpixelScale);
  status_ = Status::StatusLineTo;
}

void RasterizerScanlineAA::MoveToD(double x, double y) {
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  startX_ = IntConv::Upscale(x);
  startY_ = IntConv::Upscale(y);
  clipper_.MoveTo(startX_, startY_);
  status_ = Status::StatusMoveTo;
}

void RasterizerScanlineAA::LineToD(double x, double y) {
  clipper_.LineTo(outline_, IntConv::Upscale(x), IntConv::Upscale(y));
  status_ = Status::StatusLineTo;
}

void RasterizerScanlineAA::AddVertex(basics::PathCommand cmd, double x, double y) {
  if ((cmd & basics::PathCmdMask) == basics::PathCmdMoveTo) {
    MoveToD(x, y);
  } else if (basics::IsVertex(cmd)) {
    LineToD(x, y);
  } else if (basics::HasCloseFlag(cmd)) {
    ClosePolygon();
  }
}

// False means there are no cells and nothing to sweep; scanY_ is set only when there are some.
bool RasterizerScanlineAA::RewindScanlines() {
  if (autoClose_) ClosePolygon();
  outline_.SortCells();
  if (outline_.TotalCells() == 0) return false;
  scanY_ = outline_.MinY();
  return true;
}

}  // namespace agg::rasterizer
