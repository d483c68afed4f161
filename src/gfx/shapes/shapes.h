// Shape generators used by the drawing context: ellipse, arc and rounded
// rectangle, each a vertex source (Rewind / Vertex).
#pragma once

#include "gfx/basics/basics.h"

namespace gfx::shapes {

// A closed polygon approximating an ellipse: num points, then end-poly
// (close, CCW flag).
class Ellipse {
 public:
  Ellipse() = default;
  // steps 0 picks the step count from the radii and the approximation scale.
  Ellipse(double x, double y, double rx, double ry, unsigned steps = 0, bool cw = false);

  void Init(double x, double y, double rx, double ry, unsigned steps = 0, bool cw = false);
  void SetApproximationScale(double scale);
  unsigned Num() const { return num_; }

  void Rewind(unsigned pathId);
  basics::PathCommand Vertex(double& x, double& y);

 private:
  void CalcNumSteps();

  double x_ = 0;
  double y_ = 0;
  double rx_ = 1;
  double ry_ = 1;
  double scale_ = 1;
  unsigned num_ = 4;
  unsigned step_ = 0;
  bool cw_ = false;
};

Ellipse NewEllipseWithParams(unsigned steps, bool cw, double x, double y, double rx, double ry);

// An arc from angle a1 to a2 (radians; y grows downwards, so increasing
// angles turn clockwise on screen), ending exactly on its end point.
class Arc {
 public:
  Arc() = default;
  Arc(double x, double y, double rx, double ry, double a1, double a2, bool ccw = true);

  void Init(double x, double y, double rx, double ry, double a1, double a2, bool ccw = true);
  void SetApproximationScale(double s);
  double Da() const { return da_; }

  void Rewind(unsigned pathId);
  basics::PathCommand Vertex(double& x, double& y);

 private:
  void Normalize(double a1, double a2, bool ccw);

  double x_ = 0;
  double y_ = 0;
  double rx_ = 0;
  double ry_ = 0;
  double angle_ = 0;
  double start_ = 0;
  double end_ = 0;
  double scale_ = 1;
  double da_ = 0;
  bool ccw_ = true;
  bool initialized_ = false;
  basics::PathCommand pathCmd_ = basics::kPathCmdStop;
};

// A rectangle with elliptic corners; corner 1 is at (x1, y1), 2 at (x2, y1),
// 3 at (x2, y2), 4 at (x1, y2).
class RoundedRect {
 public:
  RoundedRect() = default;
  RoundedRect(double x1, double y1, double x2, double y2, double r);

  void Rect(double x1, double y1, double x2, double y2);
  void Radius(double r);
  void Radius(double rx, double ry);
  void Radius(double rx1, double ry1, double rx2, double ry2, double rx3, double ry3, double rx4,
              double ry4);
  // Shrinks all radii by one factor so that opposite corners do not overlap.
  void NormalizeRadius();
  void SetApproximationScale(double s) { arc_.SetApproximationScale(s); }

  double Rx1() const { return rx1_; }
  double Ry1() const { return ry1_; }

  void Rewind(unsigned pathId);
  basics::PathCommand Vertex(double& x, double& y);

 private:
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  double rx1_ = 0, ry1_ = 0, rx2_ = 0, ry2_ = 0, rx3_ = 0, ry3_ = 0, rx4_ = 0, ry4_ = 0;
  unsigned status_ = 0;
  Arc arc_;
};

}  // namespace gfx::shapes
