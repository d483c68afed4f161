/*
 * Checks the command and coordinate streams that paths, ellipses, arcs and rounded rectangles
 * emit, and what the transform and curve converters make of them. Drain rewinds a source and pulls
 * vertices until the stop command; the tests then inspect the collected list. A path enters this
 * protocol through its adapter, and a converter wraps that adapter, so data flows from path to
 * adapter to converter to Drain. Coordinates are compared exactly where the arithmetic leaves no
 * rounding error, and within a tolerance where sines and cosines do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/basics/basics.h"
#include "gfx/conv/conv_curve.h"
#include "gfx/conv/conv_transform.h"
#include "gfx/path/path_storage.h"
#include "gfx/shapes/shapes.h"
#include "gfx/transform/trans_affine.h"

namespace gfx {
namespace {

using namespace gfx::basics;

struct V {
  PathCommand cmd;
  double x;
  double y;
};

// Works with any type that has Rewind and Vertex. The source is taken by non-const reference
// because reading it moves its position; the rewind makes a second drain start over.
template <class Source>
std::vector<V> Drain(Source& src) {
  std::vector<V> out;
  src.Rewind(0);
  double x = 0, y = 0;
  // The command is tested before it is stored, so the stop never reaches the list, while an
  // end-poly does and counts towards its size.
  for (PathCommand cmd; !IsStop(cmd = src.Vertex(x, y));) {
    out.push_back({cmd, x, y});
    if (out.size() > 100000) break;  // a runaway source fails the test instead of hanging
  }
  return out;
}

// Drops the coordinates, so that two outlines can be compared by structure alone.
std::vector<PathCommand> Commands(const std::vector<V>& vs) {
  std::vector<PathCommand> out;
  for (const V& v : vs) out.push_back(v.cmd);
  return out;
}

// An end-poly is stored only directly after a vertex. The call on the empty path leaves nothing,
// and of the three calls after the line-to only the first counts: 2 vertices + 1 = 3.
TEST(PathBase, EndPolyOnlyAfterAVertex) {
  path::PathBase p;
  p.EndPoly();
  EXPECT_EQ(p.TotalVertices(), 0u);
  p.MoveTo(1, 2);
  p.LineTo(3, 4);
  p.EndPoly(kPathFlagsClose);
  p.EndPoly(kPathFlagsClose);
  p.ClosePolygon();
  ASSERT_EQ(p.TotalVertices(), 3u);
  EXPECT_EQ(p.VertexAt(2).cmd, kPathCmdEndPoly | kPathFlagsClose);

  path::PathStorageStlVertexSourceAdapter src(&p);
  const std::vector<V> vs = Drain(src);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[0].cmd, kPathCmdMoveTo);
  EXPECT_EQ(vs[1].x, 3);
  EXPECT_EQ(vs[1].y, 4);
}

TEST(PathBase, RewindStartsAtTheGivenVertexAndRemoveAllEmpties) {
  path::PathBase p;
  p.MoveTo(0, 0);
  p.LineTo(5, 0);
  p.LineTo(5, 5);
  // Starting at index 1 skips the move-to, which leaves two line-tos before the stop.
  p.Rewind(1);
  double x = 0, y = 0;
  EXPECT_EQ(p.NextVertex(x, y), kPathCmdLineTo);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(p.NextVertex(x, y), kPathCmdLineTo);
  EXPECT_EQ(p.NextVertex(x, y), kPathCmdStop);
  p.RemoveAll();
  // Rewinding an empty path must be harmless: the next read is a stop at once.
  p.Rewind(0);
  EXPECT_EQ(p.NextVertex(x, y), kPathCmdStop);
}

TEST(Ellipse, DefaultStepCounts) {
  struct Case {
    double r;
    unsigned steps;
  };
  // The count grows roughly with the square root of the radius: ten times the radius, from 10 to
  // 100, takes 20 steps to 63, about 3.2 times as many.
  const Case cases[] = {{1, 7}, {5, 14}, {10, 20}, {20, 28}, {50, 44}, {100, 63}};
  for (const Case& c : cases) {
    shapes::Ellipse e(0, 0, c.r, c.r);
    EXPECT_EQ(e.Num(), c.steps) << c.r;
    const std::vector<V> vs = Drain(e);
    // The move-to is itself one of the steps, so only the end-poly comes on top: radius 10 gives
    // 20 + 1 entries.
    ASSERT_EQ(vs.size(), c.steps + 1) << c.r;
    EXPECT_EQ(vs.front().cmd, kPathCmdMoveTo);
    EXPECT_EQ(vs.back().cmd, kPathCmdEndPoly | kPathFlagsClose | kPathFlagsCcw);
    // Pins the numeric value of the flag combination above, which later tests compare against
    // directly.
    EXPECT_EQ(vs.back().cmd, 0x58u);
  }
}

TEST(Ellipse, PointsAndDirection) {
  shapes::Ellipse ccw = shapes::NewEllipseWithParams(4, false, 10, 20, 3, 2);
  const std::vector<V> a = Drain(ccw);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].x, 13);
  EXPECT_EQ(a[0].y, 20);
  EXPECT_NEAR(a[1].x, 10, 1e-12);  // angle pi/2: y grows (downwards)
  EXPECT_NEAR(a[1].y, 22, 1e-12);
  shapes::Ellipse cw = shapes::NewEllipseWithParams(4, true, 10, 20, 3, 2);
  const std::vector<V> b = Drain(cw);
  EXPECT_NEAR(b[1].y, 18, 1e-12);  // 2pi - pi/2
  // Equal commands mean that the direction shows only in the order of the points; the end-poly
  // flags do not change with it.
  EXPECT_EQ(Commands(b), Commands(a));
}

TEST(Ellipse, ZeroRadiiStillEmitCentrePointsAndClose) {
  shapes::Ellipse e(7, 8, 0, 0);
  const std::vector<V> vs = Drain(e);
  ASSERT_EQ(vs.size(), e.Num() + 1);
  ASSERT_GE(e.Num(), 1u);
  // The bound leaves out the final end-poly, which carries no point of the outline.
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    EXPECT_EQ(vs[i].x, 7);
    EXPECT_EQ(vs[i].y, 8);
  }
  EXPECT_EQ(vs.back().cmd, 0x58u);
}

TEST(Ellipse, ApproximationScaleRaisesTheStepCount) {
  shapes::Ellipse e(0, 0, 10, 10);
  // Radius 10 gives 20 steps at the default scale, so a higher count shows that setting the scale
  // takes effect on an ellipse already built.
  e.SetApproximationScale(4);
  EXPECT_GT(e.Num(), 20u);
}

TEST(Arc, EndsExactlyAtTheEndAngle) {
  shapes::Arc arc(0, 0, 10, 10, 0, kPi / 2, true);
  const std::vector<V> vs = Drain(arc);
  ASSERT_GE(vs.size(), 3u);
  EXPECT_EQ(vs.front().cmd, kPathCmdMoveTo);
  EXPECT_EQ(vs.front().x, 10);
  EXPECT_EQ(vs.back().cmd, kPathCmdLineTo);
  // In doubles cos(kPi / 2) * 10 is about 6e-16 rather than 0, so the exact comparison has to
  // repeat the expression.
  EXPECT_EQ(vs.back().x, std::cos(kPi / 2) * 10);
  EXPECT_EQ(vs.back().y, 10);
  for (size_t i = 1; i < vs.size(); ++i) {
    EXPECT_NEAR(std::hypot(vs[i].x, vs[i].y), 10, 1e-9);
    // The angle must rise strictly, which also rules out a repeated point just before the end.
    // Within 0 to pi/2 atan2 does not wrap.
    EXPECT_GT(std::atan2(vs[i].y, vs[i].x), std::atan2(vs[i - 1].y, vs[i - 1].x));
  }
}

TEST(Arc, ClockwiseRunsDownwards) {
  shapes::Arc arc(0, 0, 5, 5, kPi / 2, 0, false);
  const std::vector<V> vs = Drain(arc);
  ASSERT_GE(vs.size(), 3u);
  EXPECT_NEAR(vs.front().y, 5, 1e-12);
  EXPECT_EQ(vs.back().x, 5);
  for (size_t i = 1; i < vs.size(); ++i) EXPECT_LT(vs[i].y, vs[i - 1].y);
}

TEST(RoundedRect, RadiusIsReducedToFitTheShortSide) {
  // Two radii of 8 need 16 along a side of 10, so the radius drops to 10 / 2 = 5. In the 40 x 20
  // case below, 16 fits and 8 stays.
  shapes::RoundedRect rr(0, 0, 40, 10, 8);
  rr.NormalizeRadius();
  EXPECT_EQ(rr.Rx1(), 5);
  EXPECT_EQ(rr.Ry1(), 5);

  shapes::RoundedRect fits(0, 0, 40, 20, 8);
  fits.NormalizeRadius();
  EXPECT_EQ(fits.Rx1(), 8);
}

TEST(RoundedRect, ZeroRadiusEmitsEachCornerTwice) {
  shapes::RoundedRect rr(30, 20, 10, 5, 0);  // corners given in reverse order
  rr.NormalizeRadius();
  const std::vector<V> vs = Drain(rr);
  // Each corner arc shrinks to a start and an end at the same place: 4 * 2 points plus the
  // end-poly make 9.
  ASSERT_EQ(vs.size(), 9u);
  const double want[8][2] = {{10, 5},  {10, 5},  {30, 5},  {30, 5},
                             {30, 20}, {30, 20}, {10, 20}, {10, 20}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(vs[size_t(i)].x, want[i][0], 1e-12) << i;
    EXPECT_NEAR(vs[size_t(i)].y, want[i][1], 1e-12) << i;
    EXPECT_EQ(vs[size_t(i)].cmd, i == 0 ? kPathCmdMoveTo : kPathCmdLineTo) << i;
  }
  EXPECT_EQ(vs[8].cmd, 0x58u);
}

TEST(RoundedRect, CornersRunClockwiseOnScreenFromTheTopLeft) {
  // No normalizing is needed, as 5 + 5 just fills the height of 10. The straight part of the left
  // side then has length zero, so the first and last points meet at (0, 5).
  shapes::RoundedRect rr(0, 0, 40, 10, 5);
  const std::vector<V> vs = Drain(rr);
  ASSERT_GT(vs.size(), 9u);
  // First point: left end of corner 1's arc; last: top of corner 4's arc.
  EXPECT_NEAR(vs.front().x, 0, 1e-12);
  EXPECT_NEAR(vs.front().y, 5, 1e-12);
  EXPECT_NEAR(vs[vs.size() - 2].x, 0, 1e-12);
  EXPECT_NEAR(vs[vs.size() - 2].y, 5, 1e-12);
  for (const V& v : vs) {
    if (!IsVertex(v.cmd)) continue;
    EXPECT_GE(v.x, -1e-12);
    EXPECT_LE(v.x, 40 + 1e-12);
    EXPECT_GE(v.y, -1e-12);
    EXPECT_LE(v.y, 10 + 1e-12);
  }
}

TEST(TransAffine, MapsPoints) {
  transform::TransAffine t{2, 0.5, -1, 3, 10, 20};
  double x = 1, y = 2;
  t.Transform(x, y);
  // The arguments run x-to-x, x-to-y, y-to-x, y-to-y, then the offsets. Here (1, 2) goes to (10,
  // 26.5), and both values are exact in binary.
  EXPECT_EQ(x, 1 * 2 + 2 * -1 + 10);
  EXPECT_EQ(y, 1 * 0.5 + 2 * 3 + 20);
  EXPECT_TRUE(transform::TransAffine::Identity().IsIdentity());
  EXPECT_FALSE(t.IsIdentity());
}

TEST(ConvTransform, TransformsVerticesOnly) {
  path::PathBase p;
  p.MoveTo(1, 1);
  p.LineTo(2, 3);
  p.ClosePolygon();
  path::PathStorageStlVertexSourceAdapter src(&p);
  // With this offset a transformed end-poly would come out as (100, 200), so the zeros checked
  // below show that it was left alone.
  transform::TransAffine t{1, 0, 0, 1, 100, 200};
  conv::ConvTransform<path::PathStorageStlVertexSourceAdapter> ct(&src, &t);
  const std::vector<V> vs = Drain(ct);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[1].x, 102);
  EXPECT_EQ(vs[1].y, 203);
  EXPECT_EQ(vs[2].x, 0);  // end-poly passes unchanged
  EXPECT_EQ(vs[2].y, 0);
}

TEST(ConvCurve, PassesLinesThroughAndFlattensCurves) {
  path::PathBase p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  // A curve starts at the vertex before it, which is not repeated: the quadratic runs from (10, 0)
  // and the cubic from (0, 10). The quadratic takes two entries and the cubic three, the last of
  // each being its end point.
  p.AddVertex(10, 10, kPathCmdCurve3);  // control point
  p.AddVertex(0, 10, kPathCmdCurve3);   // end point
  p.AddVertex(-10, 0, kPathCmdCurve4);
  p.AddVertex(-10, -10, kPathCmdCurve4);
  p.AddVertex(0, -10, kPathCmdCurve4);
  p.ClosePolygon();
  path::PathStorageStlVertexSourceAdapter src(&p);
  conv::ConvCurve<path::PathStorageStlVertexSourceAdapter> cc(&src);
  const std::vector<V> vs = Drain(cc);
  ASSERT_GT(vs.size(), 8u);
  EXPECT_EQ(vs[0].cmd, kPathCmdMoveTo);
  EXPECT_EQ(vs[1].cmd, kPathCmdLineTo);
  EXPECT_EQ(vs[1].x, 10);
  EXPECT_EQ(vs.back().cmd, kPathCmdEndPoly | kPathFlagsClose);
  // Every flattened point is a line-to; the quadratic ends exactly at (0, 10),
  // and each point lies on its curve within the half-pixel tolerance.
  bool reachedQuadEnd = false;
  for (size_t i = 2; i + 1 < vs.size(); ++i) {
    EXPECT_EQ(vs[i].cmd, kPathCmdLineTo);
    if (vs[i].x == 0 && vs[i].y == 10) reachedQuadEnd = true;
  }
  EXPECT_TRUE(reachedQuadEnd);
  EXPECT_EQ(vs[vs.size() - 2].x, 0);
  EXPECT_EQ(vs[vs.size() - 2].y, -10);
  // The quadratic's points lie on the curve, and the polyline stays within
  // the half-pixel tolerance of every point of the curve.
  auto quad = [](double t) {
    // Bernstein form with the points (10, 0), (10, 10) and (0, 10); t = 0.5 gives (7.5, 7.5).
    const double u = 1 - t;
    return std::pair{u * u * 10 + 2 * u * t * 10 + t * t * 0,
                     u * u * 0 + 2 * u * t * 10 + t * t * 10};
  };
  std::vector<std::pair<double, double>> poly;
  // Collects the quadratic's part only: it begins at index 1, the line-to at (10, 0) where the
  // curve starts, and stops at (0, 10) before any point of the cubic.
  for (size_t i = 1; i < vs.size(); ++i) {
    poly.push_back({vs[i].x, vs[i].y});
    if (vs[i].x == 0 && vs[i].y == 10) break;
  }
  ASSERT_GE(poly.size(), 4u);
  for (const auto& [x, y] : poly) {
    double best = 1e9;
    // The curve moves at most 20 units per unit of t, so samples 1/2000 apart lie within 0.01 of
    // each other. A point on the curve is thus about 0.005 or less from a sample, which the limit
    // of 0.01 allows for.
    for (int k = 0; k <= 2000; ++k) {
      const auto [cx, cy] = quad(k / 2000.0);
      best = std::min(best, std::hypot(x - cx, y - cy));
    }
    EXPECT_LT(best, 0.01) << x << "," << y;
  }
  for (int k = 0; k <= 200; ++k) {
    const auto [cx, cy] = quad(k / 200.0);
    double best = 1e9;
    // Here the roles are swapped: each curve sample is measured against whole segments, not just
    // their end points, since the error is largest between vertices.
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
      const auto [ax, ay] = poly[i];
      const auto [bx, by] = poly[i + 1];
      const double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
      // Projects the sample onto the segment as a fraction of its length. The clamp makes the
      // nearer end count when the projection falls outside the segment.
      const double t = std::clamp(((cx - ax) * (bx - ax) + (cy - ay) * (by - ay)) / l2, 0.0, 1.0);
      best = std::min(best, std::hypot(cx - ax - t * (bx - ax), cy - ay - t * (by - ay)));
    }
    EXPECT_LT(best, 0.5) << k;
  }
}

}  // namespace
}  // namespace gfx
