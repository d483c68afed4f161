// Quadratic and cubic Bezier approximators by recursive subdivision. A curve
// is flattened into points until every piece deviates from its chord by less
// than half a pixel divided by the approximation scale.
#pragma once

#include <cstddef>
#include <vector>

#include "gfx/basics/basics.h"

namespace gfx::curves {

inline constexpr int kCurveRecursionLimit = 32;

// The points of one flattened curve, read back as a vertex source: the
// first as move-to, the rest as line-to.
class CurvePoints {
 public:
  void RemoveAll() {
    points_.clear();
    count_ = 0;
  }
  void Rewind() { count_ = 0; }
  basics::PathCommand Vertex(double& x, double& y) {
    if (count_ >= points_.size()) return basics::kPathCmdStop;
    const basics::PointD& p = points_[count_++];
    x = p.x;
    y = p.y;
    return count_ == 1 ? basics::kPathCmdMoveTo : basics::kPathCmdLineTo;
  }

 protected:
  void Add(double x, double y) { points_.push_back(basics::PointD{x, y}); }
  std::vector<basics::PointD> points_;
  size_t count_ = 0;
};

class Curve3Div : public CurvePoints {
 public:
  void SetApproximationScale(double s) { approximationScale_ = s; }
  double ApproximationScale() const { return approximationScale_; }
  void Init(double x1, double y1, double x2, double y2, double x3, double y3);

 private:
  void Recursive(double x1, double y1, double x2, double y2, double x3, double y3, int level);
  double approximationScale_ = 1;
  double distanceToleranceSquare_ = 0.25;
};

class Curve4Div : public CurvePoints {
 public:
  void SetApproximationScale(double s) { approximationScale_ = s; }
  double ApproximationScale() const { return approximationScale_; }
  void Init(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

 private:
  void Recursive(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4, int level);
  double approximationScale_ = 1;
  double distanceToleranceSquare_ = 0.25;
};

}  // namespace gfx::curves
