/*
 * Checks the outlines that ConvStroke and MathStroke build around a path, by point lists where the
 * shape is straight and by distances from a centre where it is curved. Whole outlines go through
 * Stroke, which drains the converter into a flat vertex list, and then Contours, which cuts that
 * list at the end-poly commands. Other tests call CalcCap or CalcJoin on a MathStroke directly, so
 * that one cap or corner is judged on its own. Widths are passed in full and applied by half to
 * each side, so a width of 2 puts points 1 away from the line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/basics/basics.h"
#include "gfx/basics/math_stroke.h"
#include "gfx/conv/conv_stroke.h"
#include "gfx/path/path_storage.h"

namespace gfx {
namespace {

using namespace gfx::basics;
using Source = path::PathStorageStlVertexSourceAdapter;

struct V {
  PathCommand cmd;
  double x;
  double y;
};

// Strokes the path and returns every emitted vertex.
std::vector<V> Stroke(path::PathBase& p, double width, LineCap cap, LineJoin join) {
  Source src(&p);
  conv::ConvStroke<Source> cs(&src);
  cs.SetWidth(width);
  cs.SetLineCap(cap);
  cs.SetLineJoin(join);
  std::vector<V> out;
  cs.Rewind(0);
  double x = 0, y = 0;
  for (PathCommand cmd; !IsStop(cmd = cs.Vertex(x, y));) {
    out.push_back({cmd, x, y});
    // A converter that never reported stop would hang the test, so the loop gives up after 10001
    // vertices. The largest outline here, the closed square, needs 12 + 4 points and two
    // end-polys.
    if (out.size() > 10000) break;
  }
  return out;
}

path::PathBase Line(double x1, double y1, double x2, double y2) {
  path::PathBase p;
  p.MoveTo(x1, y1);
  p.LineTo(x2, y2);
  return p;
}

// Splits the stroker output into contours (vertices up to each end-poly).
struct Contour {
  std::vector<V> points;
  PathCommand end = 0;
};
// Collects points in cur until an end-poly, whose command goes into end and is not kept as a
// point. A move-to does not split contours, so points without a closing end-poly land in no
// contour and trip the check after the loop.
std::vector<Contour> Contours(const std::vector<V>& vs) {
  std::vector<Contour> out;
  Contour cur;
  for (const V& v : vs) {
    if (IsEndPoly(v.cmd)) {
      cur.end = v.cmd;
      out.push_back(cur);
      cur = Contour{};
    } else {
      cur.points.push_back(v);
    }
  }
  EXPECT_TRUE(cur.points.empty()) << "vertices after the last end-poly";
  return out;
}

void ExpectPoints(const std::vector<V>& got, const std::vector<PointD>& want, const char* what) {
  // A failed ASSERT_EQ leaves only this helper, not the calling test. It has to come first because
  // the loop indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << what << " point " << i;
    // A contour opens with one move-to and goes on with line-tos only. Closing it is the job of
    // the end-poly, so the first point is not repeated at the end.
    EXPECT_EQ(got[i].cmd, i == 0 ? kPathCmdMoveTo : kPathCmdLineTo) << what << " point " << i;
  }
}

TEST(Stroke, ButtCapsGiveTheRectangleAroundTheLine) {
  path::PathBase p = Line(0, 0, 10, 0);
  const std::vector<Contour> cs = Contours(Stroke(p, 2, LineCap::kButtCap, LineJoin::kRoundJoin));
  ASSERT_EQ(cs.size(), 1u);
  // The order is the start cap from (0, 1) to (0, -1), then out along y = -1, then the end cap up
  // to (10, 1).
  ExpectPoints(cs[0].points, {{0, 1}, {0, -1}, {10, -1}, {10, 1}}, "butt");
  EXPECT_EQ(cs[0].end, 0x68u);
}

TEST(Stroke, SquareCapsExtendByHalfTheWidth) {
  path::PathBase p = Line(0, 0, 10, 0);
  const std::vector<Contour> cs = Contours(Stroke(p, 2, LineCap::kSquareCap, LineJoin::kRoundJoin));
  ASSERT_EQ(cs.size(), 1u);
  ExpectPoints(cs[0].points, {{-1, 1}, {-1, -1}, {11, -1}, {11, 1}}, "square");
}

TEST(Stroke, RoundCapsAreHalfCirclesWithThreeInnerPoints) {
  path::PathBase p = Line(0, 0, 10, 0);
  const std::vector<Contour> cs = Contours(Stroke(p, 2, LineCap::kRoundCap, LineJoin::kRoundJoin));
  ASSERT_EQ(cs.size(), 1u);
  const std::vector<V>& pts = cs[0].points;
  ASSERT_EQ(pts.size(), 10u);  // 5 per cap
  // Five points divide the half circle into four steps of 45 degrees, so the slanted ones lie cos
  // 45 = sqrt(0.5), about 0.707, from the centre along each axis.
  const double r = std::sqrt(0.5);
  ExpectPoints(pts,
               {{0, 1},
                {-r, r},
                {-1, 0},
                {-r, -r},
                {0, -1},
                {10, -1},
                {10 + r, -r},
                {11, 0},
                {10 + r, r},
                {10, 1}},
               "round");
}

TEST(Stroke, RoundCapPointCountsFollowTheHalfWidth) {
  struct Case {
    double halfWidth;
    size_t inner;
  };
  // The count grows more slowly than the width: from 0.5 to 4 the radius is eight times as large
  // but the inner points only triple.
  const Case cases[] = {{0.5, 2}, {1, 3}, {2, 4}, {4, 6}};
  for (const Case& c : cases) {
    MathStroke ms;
    ms.SetWidth(c.halfWidth * 2);
    ms.SetLineCap(LineCap::kRoundCap);
    PointConsumer out;
    // The capped point sits at the origin, so hypot of an output point is its distance from the
    // centre of the cap. The two points on top of the inner ones are the ends of the arc.
    ms.CalcCap(out, VertexDist{0, 0, 0}, VertexDist{0, 10, 0}, 10);
    ASSERT_EQ(out.Size(), c.inner + 2) << c.halfWidth;
    for (size_t i = 0; i < out.Size(); ++i) {
      EXPECT_NEAR(std::hypot(out[i].x, out[i].y), c.halfWidth, 1e-12) << c.halfWidth;
    }
    // The cap bulges away from the segment (which runs towards +y).
    EXPECT_LT(out[out.Size() / 2].y, 0) << c.halfWidth;
  }
}

TEST(Stroke, NegativeWidthMirrorsTheCap) {
  MathStroke ms;
  ms.SetWidth(-2);
  // Sign and size are kept apart: -2 gives sign -1 and half width 1, while the epsilon carries the
  // sign with it, -1 / 1024.
  EXPECT_EQ(ms.WidthSign(), -1);
  EXPECT_EQ(ms.WidthAbs(), 1);
  EXPECT_EQ(ms.WidthEps(), -1.0 / 1024);
  ms.SetLineCap(LineCap::kRoundCap);
  PointConsumer out;
  ms.CalcCap(out, VertexDist{0, 0, 0}, VertexDist{10, 0, 0}, 10);
  // The same five points as for a width of +2, so the count follows the magnitude. Index 2 is the
  // middle of the arc.
  ASSERT_EQ(out.Size(), 5u);
  // Still a half circle on the far side of the start point.
  EXPECT_NEAR(out[2].x, -1, 1e-12);
  EXPECT_NEAR(out[2].y, 0, 1e-12);
}

TEST(Stroke, ClosedSquareGivesAnOuterAndAnInnerContour) {
  path::PathBase p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.LineTo(0, 10);
  p.ClosePolygon();
  const std::vector<V> vs = Stroke(p, 1, LineCap::kRoundCap, LineJoin::kRoundJoin);
  const std::vector<Contour> cs = Contours(vs);
  ASSERT_EQ(cs.size(), 2u);
  // The two sides end with different commands, and the inner one shares its value with the outline
  // of an open line.
  EXPECT_EQ(cs[0].end, 0x58u);
  EXPECT_EQ(cs[1].end, 0x68u);
  EXPECT_EQ(cs[0].points.front().cmd, kPathCmdMoveTo);
  EXPECT_EQ(cs[1].points.front().cmd, kPathCmdMoveTo);
  // Outer side: round joins of three points at each corner, every point half a
  // width outside the square.
  ASSERT_EQ(cs[0].points.size(), 12u);
  for (const V& v : cs[0].points) {
    // How far the point lies outside the square on each axis, zero within its span. (-0.5, 0)
    // gives dx = 0.5 and dy = 0, while a point on the diagonal of a corner has both, so one hypot
    // check fits all twelve.
    const double dx = std::max({0.0, -v.x, v.x - 10});
    const double dy = std::max({0.0, -v.y, v.y - 10});
    EXPECT_NEAR(std::hypot(dx, dy), 0.5, 1e-12) << v.x << "," << v.y;
  }
  // Inner side: one miter point per corner, backwards.
  ExpectPoints(cs[1].points, {{0.5, 9.5}, {9.5, 9.5}, {9.5, 0.5}, {0.5, 0.5}}, "inner");
}

TEST(Stroke, SinglePointsAndCoincidentPointsGiveNoOutline) {
  path::PathBase one;
  one.MoveTo(3, 3);
  EXPECT_TRUE(Stroke(one, 2, LineCap::kRoundCap, LineJoin::kRoundJoin).empty());
  path::PathBase two = Line(3, 3, 3, 3);
  EXPECT_TRUE(Stroke(two, 2, LineCap::kRoundCap, LineJoin::kRoundJoin).empty());
  // 3 + 1e-15 rounds to a double slightly above 3, so comparing for equality would keep both
  // points; only a distance tolerance drops one.
  path::PathBase nearly = Line(3, 3, 3 + 1e-15, 3);
  EXPECT_TRUE(Stroke(nearly, 2, LineCap::kRoundCap, LineJoin::kRoundJoin).empty());
  path::PathBase closedPair;
  closedPair.MoveTo(0, 0);
  closedPair.LineTo(5, 0);
  closedPair.ClosePolygon();  // two points cannot be closed: stroked as open
  const std::vector<Contour> cs =
      Contours(Stroke(closedPair, 2, LineCap::kButtCap, LineJoin::kRoundJoin));
  ASSERT_EQ(cs.size(), 1u);
  // One contour of four butt cap points is what an open line yields; a closed path would come back
  // as two contours.
  EXPECT_EQ(cs[0].points.size(), 4u);
}

TEST(Stroke, EachMoveToStartsANewOutline) {
  path::PathBase p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.MoveTo(0, 5);
  p.LineTo(10, 5);
  const std::vector<Contour> cs = Contours(Stroke(p, 2, LineCap::kButtCap, LineJoin::kRoundJoin));
  ASSERT_EQ(cs.size(), 2u);
  ExpectPoints(cs[1].points, {{0, 6}, {0, 4}, {10, 4}, {10, 6}}, "second line");
}

TEST(Stroke, CollinearPointsGiveOneJoinPointPerSideForEveryJoin) {
  const LineJoin joins[] = {LineJoin::kMiterJoin, LineJoin::kMiterJoinRevert, LineJoin::kRoundJoin,
                            LineJoin::kBevelJoin, LineJoin::kMiterJoinRound};
  for (LineJoin j : joins) {
    path::PathBase p;
    p.MoveTo(0, 0);
    p.LineTo(5, 0);
    p.LineTo(10, 0);
    const std::vector<Contour> cs = Contours(Stroke(p, 2, LineCap::kButtCap, j));
    ASSERT_EQ(cs.size(), 1u) << int(j);
    // The middle point adds (5, -1) on the way out and (5, 1) on the way back. Without a turn the
    // offset points of both segments coincide there, which leaves the join style nothing to shape.
    ExpectPoints(cs[0].points, {{0, 1}, {0, -1}, {5, -1}, {10, -1}, {10, 1}, {5, 1}}, "collinear");
  }
}

// A 170 degree turn at P1: the outer miter would reach far beyond the limit.
struct SharpTurn {
  VertexDist v0{0, 0, 0};
  VertexDist v1{10, 0, 0};
  // Comes to about (0.15, 1.74), almost back at v0. len2 reads v2 in its initialiser, so v2 must
  // stay declared above it.
  VertexDist v2{10 + 10 * std::cos(170 * kPi / 180), 10 * std::sin(170 * kPi / 180), 0};
  double len1 = 10;
  double len2 = CalcDistance(10, 0, v2.x, v2.y);
  // Offset points at P1 for half width 0.5.
  PointD A() const {
    // Moves P1 half a width at right angles to the first segment: (10 + 0, 0 - 0.5 * 10 / 10) =
    // (10, -0.5). B does the same for the second segment and gives about (10.09, 0.49).
    return {v1.x + 0.5 * (v1.y - v0.y) / len1, v1.y - 0.5 * (v1.x - v0.x) / len1};
  }
  PointD B() const {
    return {v1.x + 0.5 * (v2.y - v1.y) / len2, v1.y - 0.5 * (v2.x - v1.x) / len2};
  }
  PointConsumer Join(LineJoin j) const {
    MathStroke ms;
    ms.SetWidth(1);
    ms.SetLineJoin(j);
    PointConsumer out;
    ms.CalcJoin(out, v0, v1, v2, len1, len2);
    return out;
  }
};

TEST(Stroke, SharpMiterIsCutBackAtTheLimit) {
  const SharpTurn t;
  const PointConsumer out = t.Join(LineJoin::kMiterJoin);
  ASSERT_EQ(out.Size(), 2u);
  // The cut runs across the bisector at limit * half width = 2 from P1.
  const double mx = (out[0].x + out[1].x) / 2;
  const double my = (out[0].y + out[1].y) / 2;
  // Uncut, the tip of the miter would lie 0.5 / cos(85 degrees), about 5.74, from P1.
  EXPECT_NEAR(CalcDistance(t.v1.x, t.v1.y, mx, my), 2.0, 1e-9);
  // Each end lies on its own offset line, beyond the bevel.
  EXPECT_NEAR(out[0].y, -0.5, 1e-12);
  EXPECT_GT(out[0].x, t.A().x);
  EXPECT_GT(CalcDistance(out[1].x, out[1].y, t.v1.x, t.v1.y), 0.5);
}

TEST(Stroke, SharpMiterRevertBecomesABevel) {
  const SharpTurn t;
  const PointConsumer out = t.Join(LineJoin::kMiterJoinRevert);
  ASSERT_EQ(out.Size(), 2u);
  EXPECT_EQ(out[0], t.A());
  EXPECT_EQ(out[1], t.B());
  const PointConsumer bevel = t.Join(LineJoin::kBevelJoin);
  ASSERT_EQ(bevel.Size(), 2u);
  EXPECT_EQ(bevel[0], t.A());
  EXPECT_EQ(bevel[1], t.B());
}

TEST(Stroke, SharpMiterRoundAndRoundJoinAreArcsAroundTheCorner) {
  const SharpTurn t;
  for (LineJoin j : {LineJoin::kMiterJoinRound, LineJoin::kRoundJoin}) {
    const PointConsumer out = t.Join(j);
    // The two points of a bevel also lie half a width from P1, so only a third point tells an arc
    // from it.
    ASSERT_GE(out.Size(), 3u) << int(j);
    EXPECT_EQ(out[0], t.A());
    EXPECT_EQ(out[out.Size() - 1], t.B());
    for (size_t i = 0; i < out.Size(); ++i) {
      EXPECT_NEAR(CalcDistance(out[i].x, out[i].y, t.v1.x, t.v1.y), 0.5, 1e-12) << int(j);
    }
  }
}

TEST(Stroke, RightAngleMiterStaysWithinTheLimit) {
  MathStroke ms;
  ms.SetWidth(2);
  ms.SetLineJoin(LineJoin::kMiterJoin);
  PointConsumer out;
  // Turning towards +y puts the left (offset) side on the outside.
  ms.CalcJoin(out, VertexDist{0, 0, 0}, VertexDist{10, 0, 0}, VertexDist{10, 10, 0}, 10, 10);
  // The offset lines y = -1 and x = 11 meet in a single point sqrt(2), about 1.41, from the
  // corner.
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_NEAR(out[0].x, 11, 1e-12);
  EXPECT_NEAR(out[0].y, -1, 1e-12);
}

TEST(Stroke, InnerJoinsOfShortSegments) {
  // Segments shorter than the width: the inner miter would cross them.
  const VertexDist v0{0, 0, 0}, v1{0.2, 0, 0}, v2{0.2, -0.2, 0};
  // The path turns towards -y, the side being offset, which makes this an inner corner. With a
  // half width of 1, a is the corner moved to y = -1 for the first segment and b is the corner
  // moved by -1 in x for the second.
  const PointD a{0.2, -1};
  const PointD b{0.2 + -1.0, 0};
  auto run = [&](InnerJoin ij) {
    MathStroke ms;
    ms.SetWidth(2);
    ms.SetInnerJoin(ij);
    PointConsumer out;
    ms.CalcJoin(out, v0, v1, v2, 0.2, 0.2);
    return out;
  };
  const PointConsumer bevel = run(InnerJoin::kInnerBevel);
  ASSERT_EQ(bevel.Size(), 2u);
  EXPECT_EQ(bevel[0], a);
  EXPECT_EQ(bevel[1], b);

  const PointConsumer jag = run(InnerJoin::kInnerJag);
  ASSERT_EQ(jag.Size(), 3u);
  EXPECT_EQ(jag[0], a);
  EXPECT_EQ(jag[1], (PointD{0.2, 0}));
  EXPECT_EQ(jag[2], b);

  const PointConsumer round = run(InnerJoin::kInnerRound);
  // The sequence is a, the corner, at least two arc points, the corner again and b. The arc has no
  // fixed count here, so the last two are indexed from the end.
  ASSERT_GE(round.Size(), 6u);
  EXPECT_EQ(round[0], a);
  EXPECT_EQ(round[1], (PointD{0.2, 0}));
  EXPECT_EQ(round[round.Size() - 2], (PointD{0.2, 0}));
  EXPECT_EQ(round[round.Size() - 1], b);

  // The inner miter exceeds its limit (reach 1.41 > 1.01) and reverts to a bevel.
  const PointConsumer miter = run(InnerJoin::kInnerMiter);
  // The offset lines y = -1 and x = -0.8 cross at (-0.8, -1), which is sqrt(1 + 1) = 1.41 from the
  // corner.
  ASSERT_EQ(miter.Size(), 2u);
  EXPECT_EQ(miter[0], a);
  EXPECT_EQ(miter[1], b);
}

}  // namespace
}  // namespace gfx
