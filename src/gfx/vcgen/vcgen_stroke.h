// The stroke generator: one contour in, the closed outline of its stroke out.
//
// An open polyline becomes one outline (start cap, left side forward, end
// cap, right side backward); a closed contour becomes two (outer side ending
// with end-poly|close|CCW, inner side ending with end-poly|close|CW).
//
//   status       emits                                   then
//   Ready        -                                       Cap1 (open) / Outline1 (closed)
//   Cap1         start cap                               Outline1
//   Outline1     joins 1 .. n-2 (open), 0 .. n-1 (closed) Cap2 / EndPoly1 -> CloseFirst
//   CloseFirst   (next point is a move-to)               Outline2
//   Cap2         end cap                                 Outline2
//   Outline2     joins backwards                          EndPoly2 -> Stop
#pragma once

#include <cstddef>

#include "gfx/array/vertex_sequence.h"
#include "gfx/basics/basics.h"
#include "gfx/basics/math_stroke.h"

namespace gfx::vcgen {

class VCGenStroke {
 public:
  enum class Status {
    kInitial = 0,
    kReady = 1,
    kCap1 = 2,
    kCap2 = 3,
    kOutline1 = 4,
    kCloseFirst = 5,
    kOutline2 = 6,
    kOutVertices = 7,
    kEndPoly1 = 8,
    kEndPoly2 = 9,
    kStop = 10,
  };

  basics::MathStroke& Stroker() { return stroker_; }
  const basics::MathStroke& Stroker() const { return stroker_; }

  void SetLineCap(basics::LineCap c) { stroker_.SetLineCap(c); }
  void SetLineJoin(basics::LineJoin j) { stroker_.SetLineJoin(j); }
  void SetInnerJoin(basics::InnerJoin j) { stroker_.SetInnerJoin(j); }
  void SetWidth(double w) { stroker_.SetWidth(w); }
  void SetMiterLimit(double ml) { stroker_.SetMiterLimit(ml); }
  void SetInnerMiterLimit(double ml) { stroker_.SetInnerMiterLimit(ml); }
  void SetApproximationScale(double s) { stroker_.SetApproximationScale(s); }

  // Vertex-generator interface used by the converter adaptor.
  void RemoveAll();
  void AddVertex(double x, double y, basics::PathCommand cmd);

  // Vertex-source interface.
  void Rewind(unsigned pathId);
  basics::PathCommand Vertex(double& x, double& y);

  const array::VertexSequence& SrcVertices() const { return srcVertices_; }
  bool Closed() const { return closed_; }

 private:
  const basics::VertexDist& Prev(size_t i) const;
  const basics::VertexDist& Next(size_t i) const;

  basics::MathStroke stroker_;
  array::VertexSequence srcVertices_;
  basics::PointConsumer outVertices_;
  double shorten_ = 0;  // no shortening of the ends
  bool closed_ = false;
  Status status_ = Status::kInitial;
  Status prevStatus_ = Status::kInitial;
  size_t srcVertex_ = 0;
  size_t outVertex_ = 0;
};

}  // namespace gfx::vcgen
