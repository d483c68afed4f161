/*
 * Generates outlines one vertex per call: Rewind restarts a shape, and Vertex computes the next
 * point from a stored position until it returns stop. Ellipse and Arc derive their angular step
 * from the mean radius and scale_, so larger shapes get more points. RoundedRect stores no points;
 * it sets up its one Arc anew for each corner in turn, and the straight sides come from the line
 * joining one arc's end to the next arc's start.
 */
#include "gfx/shapes/shapes.h"

#include <cmath>
#include <utility>

namespace gfx::shapes {

using basics::kPi;

// ---- Ellipse ----

Ellipse::Ellipse(double x, double y, double rx, double ry, unsigned steps, bool cw) {
  Init(x, y, rx, ry, steps, cw);
}

void Ellipse::Init(double x, double y, double rx, double ry, unsigned steps, bool cw) {
  x_ = x;
  y_ = y;
  rx_ = rx;
  ry_ = ry;
  num_ = steps;
  step_ = 0;
  cw_ = cw;
  if (num_ == 0) CalcNumSteps();
}

void Ellipse::SetApproximationScale(double scale) {
  scale_ = scale;
  // This also replaces a step count that was passed to Init.
  CalcNumSteps();
}

void Ellipse::CalcNumSteps() {
  const double ra = (std::fabs(rx_) + std::fabs(ry_)) / 2;
  // With this step a chord strays less than 0.125 / scale_ from a circle of the mean radius. For
  // radii of 10 at scale 1, da is about 0.3146 and 2 * pi / da about 19.97, which rounds to 20
  // steps.
  const double da = std::acos(ra / (ra + 0.125 / scale_)) * 2;
  const double n = std::floor(2 * kPi / da + 0.5);
  // NaN fails both comparisons and becomes 0 like any out-of-range count, since converting such a
  // value to unsigned is undefined.
  num_ = (n > 0 && n < 4294967295.0) ? unsigned(n) : 0;
}

void Ellipse::Rewind(unsigned) {
  step_ = 0;
}

basics::PathCommand Ellipse::Vertex(double& x, double& y) {
  // All num_ points are out: the polygon is closed once, and step_ moves past num_ so that later
  // calls return stop until Rewind.
  if (step_ == num_) {
    ++step_;
    return basics::kPathCmdEndPoly | basics::kPathFlagsClose | basics::kPathFlagsCcw;
  }
  if (step_ > num_) return basics::kPathCmdStop;
  double angle = double(step_) / double(num_) * 2.0 * kPi;
  // Same points in reverse order: step 1 of 4 lands on 3/2 pi instead of pi/2.
  if (cw_) angle = 2.0 * kPi - angle;
  x = x_ + std::cos(angle) * rx_;
  y = y_ + std::sin(angle) * ry_;
  ++step_;
  return step_ == 1 ? basics::kPathCmdMoveTo : basics::kPathCmdLineTo;
}

Ellipse NewEllipseWithParams(unsigned steps, bool cw, double x, double y, double rx, double ry) {
  return Ellipse(x, y, rx, ry, steps, cw);
}

// ---- Arc ----

Arc::Arc(double x, double y, double rx, double ry, double a1, double a2, bool ccw) {
  Init(x, y, rx, ry, a1, a2, ccw);
}

void Arc::Init(double x, double y, double rx, double ry, double a1, double a2, bool ccw) {
  x_ = x;
  y_ = y;
  rx_ = rx;
  ry_ = ry;
  Normalize(a1, a2, ccw);
}

void Arc::SetApproximationScale(double s) {
  scale_ = s;
  // Before Init there are no angles to work on, so the scale is just kept for later. Afterwards
  // this also restarts the arc.
  if (initialized_) Normalize(start_, end_, ccw_);
}

void Arc::Normalize(double a1, double a2, bool ccw) {
  const double ra = (std::fabs(rx_) + std::fabs(ry_)) / 2;
  da_ = std::acos(ra / (ra + 0.125 / scale_)) * 2;
  // Whole turns are added until the end lies in the direction of travel: from 3/2 pi to 0 becomes
  // 3/2 pi to 2 pi.
  if (ccw) {
    while (a2 < a1) a2 += kPi * 2.0;
  } else {
    while (a1 < a2) a1 += kPi * 2.0;
    da_ = -da_;
  }
  ccw_ = ccw;
  start_ = a1;
  end_ = a2;
  angle_ = a1;
  pathCmd_ = basics::kPathCmdMoveTo;
  initialized_ = true;
}

void Arc::Rewind(unsigned) {
  pathCmd_ = basics::kPathCmdMoveTo;
  angle_ = start_;
}

basics::PathCommand Arc::Vertex(double& x, double& y) {
  if (basics::IsStop(pathCmd_)) return basics::kPathCmdStop;
  // Stopping a quarter step early avoids a tiny last segment. From 0 to 1.25 in steps of 0.4 the
  // limit is 1.15, so 0, 0.4 and 0.8 are followed by 1.25 itself and 1.2 is skipped. Clockwise,
  // da_ is negative and the comparison stays false until the limit is passed, hence the test
  // against ccw_.
  if ((angle_ < end_ - da_ / 4) == ccw_) {
    x = x_ + std::cos(angle_) * rx_;
    y = y_ + std::sin(angle_) * ry_;
    angle_ += da_;
    return std::exchange(pathCmd_, basics::kPathCmdLineTo);
  }
  x = x_ + std::cos(end_) * rx_;
  y = y_ + std::sin(end_) * ry_;
  pathCmd_ = basics::kPathCmdStop;
  return basics::kPathCmdLineTo;
}

// ---- RoundedRect ----

RoundedRect::RoundedRect(double x1, double y1, double x2, double y2, double r) {
  Rect(x1, y1, x2, y2);
  Radius(r);
}

void RoundedRect::Rect(double x1, double y1, double x2, double y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
}

void RoundedRect::Radius(double r) {
  Radius(r, r, r, r, r, r, r, r);
}

void RoundedRect::Radius(double rx, double ry) {
  Radius(rx, ry, rx, ry, rx, ry, rx, ry);
}

void RoundedRect::Radius(double rx1, double ry1, double rx2, double ry2, double rx3, double ry3,
                         double rx4, double ry4) {
  rx1_ = rx1;
  ry1_ = ry1;
  rx2_ = rx2;
  ry2_ = ry2;
  rx3_ = rx3;
  ry3_ = ry3;
  rx4_ = rx4;
  ry4_ = ry4;
}

void RoundedRect::NormalizeRadius() {
  // The extents are crossed here (height against the x radii); with equal
  // radii this is min(1, width / 2r, height / 2r) all the same.
  const double dx = std::fabs(y2_ - y1_);
  const double dy = std::fabs(x2_ - x1_);
  double k = 1.0;
  // A "t < k" test rather than min(): 0 / 0 (no radius, no extent) leaves k.
  for (const double t :
       {dx / (rx1_ + rx2_), dx / (rx3_ + rx4_), dy / (ry1_ + ry2_), dy / (ry3_ + ry4_)}) {
    if (t < k) k = t;
  }
  // Radii that fit are left alone. A 100 by 20 rectangle with radii of 15 gets k = 20 / 30, which
  // makes them 10.
  if (k < 1.0) {
    rx1_ *= k;
    ry1_ *= k;
    rx2_ *= k;
    ry2_ *= k;
    rx3_ *= k;
    ry3_ *= k;
    rx4_ *= k;
    ry4_ *= k;
  }
}

void RoundedRect::Rewind(unsigned) {
  status_ = 0;
}

// The nine states: an arc start and its points for each of the four corners,
// then the closing end-poly.
basics::PathCommand RoundedRect::Vertex(double& x, double& y) {
  for (;;) {
    switch (status_) {
      case 0:
        // With zero radii the arc's step is pi, so it yields its corner point twice.
        arc_.Init(x1_ + rx1_, y1_ + ry1_, rx1_, ry1_, kPi, kPi + kPi * 0.5);
        arc_.Rewind(0);
        ++status_;
        [[fallthrough]];
      case 1: {
        const basics::PathCommand cmd = arc_.Vertex(x, y);
        if (basics::IsStop(cmd)) {
          // The break leaves only the switch; the loop goes on to the next corner, so the caller
          // gets a real point instead of the arc's stop.
          ++status_;
          break;
        }
        return cmd;
      }
      case 2:
        arc_.Init(x2_ - rx2_, y1_ + ry2_, rx2_, ry2_, kPi + kPi * 0.5, 0.0);
        arc_.Rewind(0);
        ++status_;
        [[fallthrough]];
      case 3:
        if (basics::IsStop(arc_.Vertex(x, y))) {
          ++status_;
          break;
        }
        // The arc's own first command is a move, which would split the outline; returning a line
        // draws the side from the previous corner instead.
        return basics::kPathCmdLineTo;
      case 4:
        arc_.Init(x2_ - rx3_, y2_ - ry3_, rx3_, ry3_, 0.0, kPi * 0.5);
        arc_.Rewind(0);
        ++status_;
        [[fallthrough]];
      case 5:
        if (basics::IsStop(arc_.Vertex(x, y))) {
          ++status_;
          break;
        }
        return basics::kPathCmdLineTo;
      case 6:
        arc_.Init(x1_ + rx4_, y2_ - ry4_, rx4_, ry4_, kPi * 0.5, kPi);
        arc_.Rewind(0);
        ++status_;
        [[fallthrough]];
      case 7:
        if (basics::IsStop(arc_.Vertex(x, y))) {
          ++status_;
          break;
        }
        return basics::kPathCmdLineTo;
      case 8:
        ++status_;
        return basics::kPathCmdEndPoly | basics::kPathFlagsClose | basics::kPathFlagsCcw;
      default:
        return basics::kPathCmdStop;
    }
  }
}

}  // namespace gfx::shapes
