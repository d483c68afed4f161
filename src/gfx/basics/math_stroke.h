// The geometry of stroke caps and joins: for one vertex of a polyline it
// computes the points of the outline on one side.
#pragma once

#include <vector>

#include "gfx/basics/basics.h"

namespace gfx::basics {

// Receives the points of one cap or join.
class PointConsumer {
 public:
  void RemoveAll() { points_.clear(); }
  void Add(double x, double y) { points_.push_back(PointD{x, y}); }
  const std::vector<PointD>& Points() const { return points_; }
  size_t Size() const { return points_.size(); }
  const PointD& operator[](size_t i) const { return points_[i]; }

 private:
  std::vector<PointD> points_;
};

class MathStroke {
 public:
  void SetLineCap(LineCap c) { lineCap_ = c; }
  void SetLineJoin(LineJoin j) { lineJoin_ = j; }
  void SetInnerJoin(InnerJoin j) { innerJoin_ = j; }
  LineCap GetLineCap() const { return lineCap_; }
  LineJoin GetLineJoin() const { return lineJoin_; }
  InnerJoin GetInnerJoin() const { return innerJoin_; }

  // w is the full line width; the stroker keeps half of it, signed.
  void SetWidth(double w);
  double Width() const { return width_ * 2.0; }
  double HalfWidth() const { return width_; }
  double WidthAbs() const { return widthAbs_; }
  double WidthEps() const { return widthEps_; }
  int WidthSign() const { return widthSign_; }

  void SetMiterLimit(double ml) { miterLimit_ = ml; }
  double MiterLimit() const { return miterLimit_; }
  void SetInnerMiterLimit(double ml) { innerMiterLimit_ = ml; }
  double InnerMiterLimit() const { return innerMiterLimit_; }
  void SetApproximationScale(double s) { approxScale_ = s; }
  double ApproximationScale() const { return approxScale_; }

  // The cap at v0 of the segment v0 -> v1 of length len.
  void CalcCap(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1, double len) const;
  // The join at v1 between v0 -> v1 (length len1) and v1 -> v2 (length len2).
  void CalcJoin(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                double len1, double len2) const;

 private:
  void CalcArc(PointConsumer& vc, double x, double y, double dx1, double dy1, double dx2,
               double dy2) const;
  void CalcMiter(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1,
                 const VertexDist& v2, double dx1, double dy1, double dx2, double dy2, LineJoin lj,
                 double mlimit, double dbevel) const;

  double width_ = 0.5;
  double widthAbs_ = 0.5;
  double widthEps_ = 0.5 / 1024.0;
  int widthSign_ = 1;
  double miterLimit_ = 4.0;
  double innerMiterLimit_ = 1.01;
  double approxScale_ = 1.0;
  LineCap lineCap_ = LineCap::kButtCap;
  LineJoin lineJoin_ = LineJoin::kMiterJoin;
  InnerJoin innerJoin_ = InnerJoin::kInnerMiter;
};

}  // namespace gfx::basics
