/*
 * Computes the points that outline a stroke around its corners and at its ends. CalcJoin and
 * CalcCap each clear the consumer and then fill it with the points for one corner or one end,
 * while CalcMiter and CalcArc only append to it. SetWidth has to come first, because the other
 * methods combine the signed half-width with its magnitude and sign. Offsets are kept as (dx, dy)
 * with the point at (x + dx, y - dy), so calls to CalcArc, which adds both parts, pass dy negated.
 */
#include "gfx/basics/math_stroke.h"

#include <cmath>

namespace gfx::basics {
namespace {

// Compared with a cross product that grows with both segment lengths, so this is an absolute bound
// and not an angle.
constexpr double kIntersectionEpsilon = 1e-30;

// Intersection of the lines A-B and C-D; false when they are parallel.
bool CalcIntersection(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                      double dy, double& x, double& y) {
  const double num = (ay - cy) * (dx - cx) - (ax - cx) * (dy - cy);
  const double den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx);
  if (std::fabs(den) < kIntersectionEpsilon) return false;
  // Position along A-B, where 0 is A and 1 is B; it is not clamped, so the lines may meet beyond
  // either segment. For A(0,0), B(2,0), C(1,-1), D(1,1), num is 2 and den is 4, giving r = 0.5 and
  // the point (1,0).
  const double r = num / den;
  x = ax + r * (bx - ax);
  y = ay + r * (by - ay);
  return true;
}

// Which side of the line (x1, y1) -> (x2, y2) the point (x, y) lies on.
double CrossProduct(double x1, double y1, double x2, double y2, double x, double y) {
  // Only the sign matters to CalcMiter; for the line (0,0) -> (1,0) the point (0,1) gives -1.
  return (x - x2) * (y2 - y1) - (y - y2) * (x2 - x1);
}

}  // namespace

// Takes the full width and stores half of it: 10 gives width_ 5, while -10 gives width_ -5 with
// widthAbs_ 5 and widthSign_ -1. A negative width puts the offsets on the other side of the path.
void MathStroke::SetWidth(double w) {
  width_ = w * 0.5;
  if (width_ < 0) {
    widthAbs_ = -width_;
    widthSign_ = -1;
  } else {
    widthAbs_ = width_;
    widthSign_ = 1;
  }
  widthEps_ = width_ / 1024.0;
}

void MathStroke::CalcArc(PointConsumer& vc, double x, double y, double dx1, double dy1, double dx2,
                         double dy2) const {
  const double s = double(widthSign_);
  // With a negative width the angles are taken from the negated offsets, because multiplying by
  // the negative width_ below flips the points back.
  double a1 = std::atan2(dy1 * s, dx1 * s);
  double a2 = std::atan2(dy2 * s, dx2 * s);
  // Largest angle step for which a chord strays from the arc by about 0.125 / approxScale_. A
  // half-width of 5 at scale 1 gives 2 * acos(5 / 5.125), about 0.443 radians.
  double da = std::acos(widthAbs_ / (widthAbs_ + 0.125 / approxScale_)) * 2;

  vc.Add(x + dx1, y + dy1);
  if (widthSign_ > 0) {
    // Keeps the sweep in the direction of increasing angle: from 3 to -3 the end becomes 3.283, a
    // sweep of 0.283.
    if (a1 > a2) a2 += 2 * kPi;
    const int n = int((a2 - a1) / da);
    // Spreads the n inner points evenly, as the step rarely divides the sweep exactly. A sweep of
    // 1.0 with a step of 0.443 gives n = 2 and a new step of 0.333. The two end points come
    // straight from the offsets, free of trigonometric rounding.
    da = (a2 - a1) / (n + 1);
    a1 += da;
    for (int i = 0; i < n; ++i) {
      vc.Add(x + std::cos(a1) * width_, y + std::sin(a1) * width_);
      a1 += da;
    }
  } else {
    if (a1 < a2) a2 -= 2 * kPi;
    const int n = int((a1 - a2) / da);
    da = (a1 - a2) / (n + 1);
    a1 -= da;
    for (int i = 0; i < n; ++i) {
      vc.Add(x + std::cos(a1) * width_, y + std::sin(a1) * width_);
      a1 -= da;
    }
  }
  vc.Add(x + dx2, y + dy2);
}

void MathStroke::CalcMiter(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1,
                           const VertexDist& v2, double dx1, double dy1, double dx2, double dy2,
                           LineJoin lj, double mlimit, double dbevel) const {
  double xi = v1.x;
  double yi = v1.y;
  double di = 1;
  const double lim = widthAbs_ * mlimit;
  bool limitExceeded = true;
  bool intersected = false;

  if (CalcIntersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2,
                       v2.x + dx2, v2.y - dy2, xi, yi)) {
    intersected = true;
    di = CalcDistance(v1.x, v1.y, xi, yi);
    // The limit is measured from the corner to the miter tip. At a right angle with half-width 5
    // the tip is 7.07 away, so a limit of 4 (lim = 20) keeps it.
    if (di <= lim) {
      vc.Add(xi, yi);
      limitExceeded = false;
    }
  } else {
    // Parallel offset lines: either the path goes straight on (the offset
    // point a lies on the same side of both segments) or it turns back.
    const double x2 = v1.x + dx1;
    const double y2 = v1.y - dy1;
    if ((CrossProduct(v0.x, v0.y, v1.x, v1.y, x2, y2) < 0.0) ==
        (CrossProduct(v1.x, v1.y, v2.x, v2.y, x2, y2) < 0.0)) {
      vc.Add(v1.x + dx1, v1.y - dy1);
      limitExceeded = false;
    }
  }

  if (!limitExceeded) return;
  switch (lj) {
    case LineJoin::kMiterJoinRevert:
      vc.Add(v1.x + dx1, v1.y - dy1);
      vc.Add(v1.x + dx2, v1.y - dy2);
      break;
    case LineJoin::kMiterJoinRound:
      CalcArc(vc, v1.x, v1.y, dx1, -dy1, dx2, -dy2);
      break;
    default:
      if (intersected) {
        // Fraction of the way from the bevel edge to the tip at which the miter is cut, so that
        // the cut's midpoint lies lim from the corner. With half-width 5, a right angle and mlimit
        // 1, dbevel is 3.54, di is 7.07 and k is 0.414.
        const double k = (lim - dbevel) / (di - dbevel);
        const double ax = v1.x + dx1;
        const double ay = v1.y - dy1;
        const double bx = v1.x + dx2;
        const double by = v1.y - dy2;
        vc.Add(ax + (xi - ax) * k, ay + (yi - ay) * k);
        vc.Add(bx + (xi - bx) * k, by + (yi - by) * k);
      } else {
        // The path turns straight back, so there is no tip; both offset points are pushed forward
        // by mlimit half-widths instead. Arriving at (10,0) along +x with half-width 5 and mlimit
        // 4 gives (30,-5) and (30,5).
        const double m = mlimit * double(widthSign_);
        vc.Add(v1.x + dx1 + dy1 * m, v1.y - dy1 + dx1 * m);
        vc.Add(v1.x + dx2 - dy2 * m, v1.y - dy2 - dx2 * m);
      }
      break;
  }
}

// Puts the cap at v0, facing away from v1; len is the distance between them and must not be zero.
void MathStroke::CalcCap(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1,
                         double len) const {
  vc.RemoveAll();

  const double dx1 = (v1.y - v0.y) / len * width_;
  const double dy1 = (v1.x - v0.x) / len * width_;

  if (lineCap_ != LineCap::kRoundCap) {
    double dx2 = 0;
    double dy2 = 0;
    if (lineCap_ == LineCap::kSquareCap) {
      // Moves both corners back by one half-width: for v0(0,0), v1(10,0) and half-width 5 they are
      // (-5,5) and (-5,-5).
      dx2 = dy1 * double(widthSign_);
      dy2 = dx1 * double(widthSign_);
    }
    vc.Add(v0.x - dx1 - dx2, v0.y + dy1 - dy2);
    vc.Add(v0.x + dx1 - dx2, v0.y - dy1 - dy2);
    return;
  }

  double da = std::acos(widthAbs_ / (widthAbs_ + 0.125 / approxScale_)) * 2;
  // A round cap is always a half circle, so no angle wrapping is needed. Half-width 5 at scale 1
  // gives n = 7 inner points, pi / 8 apart.
  const int n = int(kPi / da);
  da = kPi / (n + 1);
  vc.Add(v0.x - dx1, v0.y + dy1);
  if (widthSign_ > 0) {
    double a1 = std::atan2(dy1, -dx1);
    a1 += da;
    for (int i = 0; i < n; ++i) {
      vc.Add(v0.x + std::cos(a1) * width_, v0.y + std::sin(a1) * width_);
      a1 += da;
    }
  } else {
    double a1 = std::atan2(-dy1, dx1);
    a1 -= da;
    for (int i = 0; i < n; ++i) {
      vc.Add(v0.x + std::cos(a1) * width_, v0.y + std::sin(a1) * width_);
      a1 -= da;
    }
  }
  vc.Add(v0.x + dx1, v0.y - dy1);
}

void MathStroke::CalcJoin(PointConsumer& vc, const VertexDist& v0, const VertexDist& v1,
                          const VertexDist& v2, double len1, double len2) const {
  const double dx1 = width_ * (v1.y - v0.y) / len1;
  const double dy1 = width_ * (v1.x - v0.x) / len1;
  const double dx2 = width_ * (v2.y - v1.y) / len2;
  const double dy2 = width_ * (v2.x - v1.x) / len2;

  vc.RemoveAll();

  // The sign gives the turn direction, and comparing it with the sign of the width tells whether
  // the offset side is inside the corner. For (0,0), (10,0), (10,10) and half-width 5, cp is -100,
  // so the join is outer.
  const double cp = (v2.x - v1.x) * (v1.y - v0.y) - (v2.y - v1.y) * (v1.x - v0.x);
  if (cp != 0 && (cp > 0) == (width_ > 0)) {
    // Inner join.
    double limit = (len1 < len2 ? len1 : len2) / widthAbs_;
    // The limit is in half-widths, and CalcMiter multiplies it by widthAbs_ again, so an inner tip
    // may lie as far from the corner as the shorter segment is long. innerMiterLimit_ is the floor
    // for very short segments.
    if (limit < innerMiterLimit_) limit = innerMiterLimit_;

    switch (innerJoin_) {
      case InnerJoin::kInnerBevel:
        vc.Add(v1.x + dx1, v1.y - dy1);
        vc.Add(v1.x + dx2, v1.y - dy2);
        break;
      case InnerJoin::kInnerMiter:
        CalcMiter(vc, v0, v1, v2, dx1, dy1, dx2, dy2, LineJoin::kMiterJoinRevert, limit, 0);
        break;
      case InnerJoin::kInnerJag:
      case InnerJoin::kInnerRound: {
        const double ex = dx1 - dx2;
        const double ey = dy1 - dy2;
        const double d = ex * ex + ey * ey;
        // d is the squared gap between the two offset points; the miter is used only when that gap
        // is shorter than both segments.
        if (d < len1 * len1 && d < len2 * len2) {
          CalcMiter(vc, v0, v1, v2, dx1, dy1, dx2, dy2, LineJoin::kMiterJoinRevert, limit, 0);
        } else if (innerJoin_ == InnerJoin::kInnerJag) {
          vc.Add(v1.x + dx1, v1.y - dy1);
          vc.Add(v1.x, v1.y);
          vc.Add(v1.x + dx2, v1.y - dy2);
        } else {
          vc.Add(v1.x + dx1, v1.y - dy1);
          vc.Add(v1.x, v1.y);
          // The arc runs from the second offset back to the first, with a visit to the corner
          // before and after it.
          CalcArc(vc, v1.x, v1.y, dx2, -dy2, dx1, -dy1);
          vc.Add(v1.x, v1.y);
          vc.Add(v1.x + dx2, v1.y - dy2);
        }
        break;
      }
    }
    return;
  }

  // Outer join (a straight continuation counts as outer).
  const double mx = (dx1 + dx2) / 2;
  const double my = (dy1 + dy2) / 2;
  // Distance from the corner to the middle of the bevel edge: the full half-width on a straight
  // path, shrinking to 0 as the path turns back on itself.
  const double dbevel = std::sqrt(mx * mx + my * my);

  if (lineJoin_ == LineJoin::kRoundJoin || lineJoin_ == LineJoin::kBevelJoin) {
    // A nearly straight corner gets one point: where the offset lines meet.
    if (approxScale_ * (widthAbs_ - dbevel) < widthEps_) {
      double xi = 0;
      double yi = 0;
      if (CalcIntersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2,
                           v2.x + dx2, v2.y - dy2, xi, yi)) {
        vc.Add(xi, yi);
      } else {
        // Segments in exactly the same direction have parallel offset lines, so the shared offset
        // point is used.
        vc.Add(v1.x + dx1, v1.y - dy1);
      }
      return;
    }
  }

  switch (lineJoin_) {
    case LineJoin::kMiterJoin:
    case LineJoin::kMiterJoinRevert:
    case LineJoin::kMiterJoinRound:
      CalcMiter(vc, v0, v1, v2, dx1, dy1, dx2, dy2, lineJoin_, miterLimit_, dbevel);
      break;
    case LineJoin::kRoundJoin:
      CalcArc(vc, v1.x, v1.y, dx1, -dy1, dx2, -dy2);
      break;
    default:
      vc.Add(v1.x + dx1, v1.y - dy1);
      vc.Add(v1.x + dx2, v1.y - dy2);
      break;
  }
}

}  // namespace gfx::basics
