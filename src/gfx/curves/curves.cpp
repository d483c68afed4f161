/*
 * Flattens quadratic and cubic Bezier curves by halving them until each piece lies close to its
 * chord. Init empties the point list, then adds the start point, whatever Recursive finds, and the
 * end point. Recursive finishes the first half before the second, so the points are stored in
 * curve order, ready for Vertex to read back.
 */
#include "gfx/curves/curves.h"

#include <algorithm>
#include <cmath>

namespace gfx::curves {
namespace {

constexpr double kCollinearityEpsilon = 1e-30;

double SquareDistance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return dx * dx + dy * dy;
}

// Squared distance from (x, y) to the segment (x1, y1)-(x2, y2).
double SquareDistanceToSegment(double x, double y, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double len = dx * dx + dy * dy;
  // A segment of almost no length is treated as a point, which avoids dividing by zero below.
  if (len < kCollinearityEpsilon) return SquareDistance(x, y, x1, y1);
  const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / len, 0.0, 1.0);
  return SquareDistance(x, y, x1 + t * dx, y1 + t * dy);
}

double ToleranceSquare(double scale) {
  // Scale 2 gives 0.25, squared 0.0625; squared values let the flatness tests do without square
  // roots.
  const double t = 0.5 / scale;
  return t * t;
}

}  // namespace

void Curve3Div::Init(double x1, double y1, double x2, double y2, double x3, double y3) {
  RemoveAll();
  // The scale is read here, so a new one takes effect at the next Init.
  distanceToleranceSquare_ = ToleranceSquare(approximationScale_);
  Add(x1, y1);
  Recursive(x1, y1, x2, y2, x3, y3, 0);
  Add(x3, y3);
}

void Curve3Div::Recursive(double x1, double y1, double x2, double y2, double x3, double y3,
                          int level) {
  if (level > kCurveRecursionLimit) return;
  const double x12 = (x1 + x2) / 2;
  const double y12 = (y1 + y2) / 2;
  const double x23 = (x2 + x3) / 2;
  const double y23 = (y2 + y3) / 2;
  const double x123 = (x12 + x23) / 2;
  const double y123 = (y12 + y23) / 2;

  const double dx = x3 - x1;
  const double dy = y3 - y1;
  // This is the control point's distance from the chord times the chord's length. For ends (0,0)
  // and (10,0) and control (5,0.4), d is 4; at scale 1, 16 <= 0.25 * 100 holds, so the midpoint
  // (5,0.2) is added.
  const double d = std::fabs((x2 - x3) * dy - (y2 - y3) * dx);
  if (d > kCollinearityEpsilon) {
    if (d * d <= distanceToleranceSquare_ * (dx * dx + dy * dy)) {
      Add(x123, y123);
      return;
    }
  } else if (SquareDistanceToSegment(x2, y2, x1, y1, x3, y3) <= distanceToleranceSquare_) {
    // The control point lies on the chord or near it, so the end points alone draw this piece. One
    // lying well beyond an end fails the test and the piece is split, which keeps the overshoot.
    return;
  }
  Recursive(x1, y1, x12, y12, x123, y123, level + 1);
  Recursive(x123, y123, x23, y23, x3, y3, level + 1);
}

void Curve4Div::Init(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4) {
  RemoveAll();
  distanceToleranceSquare_ = ToleranceSquare(approximationScale_);
  Add(x1, y1);
  Recursive(x1, y1, x2, y2, x3, y3, x4, y4, 0);
  Add(x4, y4);
}

void Curve4Div::Recursive(double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4, int level) {
  if (level > kCurveRecursionLimit) return;
  const double x12 = (x1 + x2) / 2;
  const double y12 = (y1 + y2) / 2;
  const double x23 = (x2 + x3) / 2;
  const double y23 = (y2 + y3) / 2;
  const double x34 = (x3 + x4) / 2;
  const double y34 = (y3 + y4) / 2;
  const double x123 = (x12 + x23) / 2;
  const double y123 = (y12 + y23) / 2;
  const double x234 = (x23 + x34) / 2;
  const double y234 = (y23 + y34) / 2;
  const double x1234 = (x123 + x234) / 2;
  const double y1234 = (y123 + y234) / 2;

  const double dx = x4 - x1;
  const double dy = y4 - y1;
  const double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
  const double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
  if (d2 + d3 > kCollinearityEpsilon) {
    // Both distances are absolute, so control points on opposite sides of the chord cannot cancel
    // out and make an S-shaped piece look flat.
    const double s = d2 + d3;
    if (s * s <= distanceToleranceSquare_ * (dx * dx + dy * dy)) {
      Add(x1234, y1234);
      return;
    }
  } else if (std::max(SquareDistanceToSegment(x2, y2, x1, y1, x4, y4),
                      SquareDistanceToSegment(x3, y3, x1, y1, x4, y4)) <=
             distanceToleranceSquare_) {
    return;
  }
  Recursive(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
  Recursive(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

}  // namespace gfx::curves
