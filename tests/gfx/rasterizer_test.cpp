#include "gfx/rasterizer/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "gfx/basics/basics.h"
#include "raster_helpers.h"

namespace gfx::rasterizer {
namespace {

using gfx::testing::AddPolygon;
using gfx::testing::Coverage;
using gfx::testing::Pt;
using gfx::testing::Rasterize;
using gfx::testing::Rect;
using gfx::testing::Sweep;

TEST(RasterizerCoverage, HalfPixelSquareGivesQuarterHalfAndFullCoverage) {
  const Coverage cov = Rasterize({Rect(0.5, 0.5, 2.5, 2.5)});
  const Coverage want = {
      {{0, 0}, 64},  {{1, 0}, 128}, {{2, 0}, 64},  {{0, 1}, 128}, {{1, 1}, 255},
      {{2, 1}, 128}, {{0, 2}, 64},  {{1, 2}, 128}, {{2, 2}, 64},
  };
  EXPECT_EQ(cov, want);
}

TEST(RasterizerCoverage, IntegerAlignedSquaresAreFullInsideAndEmptyOutside) {
  struct Case {
    double x1, y1, x2, y2;
  };
  const Case cases[] = {{0, 0, 10, 10}, {3, 7, 4, 8}, {-5, -2, 2, 3}, {100, 50, 103, 51}};
  for (const Case& c : cases) {
    // Both orientations of the contour give the same coverage.
    for (bool reversed : {false, true}) {
      std::vector<Pt> pts = Rect(c.x1, c.y1, c.x2, c.y2);
      if (reversed) std::reverse(pts.begin(), pts.end());
      const Coverage cov = Rasterize({pts});
      Coverage want;
      for (int y = int(c.y1); y < int(c.y2); ++y) {
        for (int x = int(c.x1); x < int(c.x2); ++x) want[{x, y}] = 255;
      }
      EXPECT_EQ(cov, want) << c.x1 << "," << c.y1 << " reversed " << reversed;
    }
  }
}

TEST(RasterizerCoverage, OverlappingSquaresUnderBothFillRules) {
  // Same direction: the overlap has winding 2.
  const std::vector<std::vector<Pt>> polys = {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)};
  const Coverage nonZero = Rasterize(polys, FillingRule::kFillNonZero);
  const Coverage evenOdd = Rasterize(polys, FillingRule::kFillEvenOdd);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inA = x < 4 && y < 4;
      const bool inB = x >= 2 && y >= 2;
      const int wantNZ = (inA || inB) ? 255 : 0;
      const int wantEO = (inA != inB) ? 255 : 0;
      auto at = [](const Coverage& c, int x, int y) {
        auto it = c.find({x, y});
        return it == c.end() ? 0 : it->second;
      };
      EXPECT_EQ(at(nonZero, x, y), wantNZ) << x << "," << y;
      EXPECT_EQ(at(evenOdd, x, y), wantEO) << x << "," << y;
    }
  }
}

TEST(RasterizerCoverage, EvenOddWithHalfCoverageOverlap) {
  // A half-pixel square over a full square: winding 2 over half of pixel
  // (1,1). Non-zero saturates; even-odd keeps only the single-covered half.
  const std::vector<std::vector<Pt>> polys = {Rect(0, 0, 3, 3), Rect(1, 1, 1.5, 2)};
  EXPECT_EQ(Rasterize(polys, FillingRule::kFillNonZero).at({1, 1}), 255);
  EXPECT_EQ(Rasterize(polys, FillingRule::kFillEvenOdd).at({1, 1}), 128);
}

TEST(RasterizerCoverage, OpenContourIsClosedAutomatically) {
  RasterizerScanlineAA open;
  open.MoveToD(0, 0);
  open.LineToD(4, 0);
  open.LineToD(4, 4);
  open.LineToD(0, 4);  // no explicit close
  RasterizerScanlineAA closed;
  AddPolygon(closed, Rect(0, 0, 4, 4));
  closed.ClosePolygon();
  const Coverage a = Sweep(open);
  EXPECT_EQ(a, Sweep(closed));
  EXPECT_EQ(a.size(), 16u);
}

TEST(RasterizerCoverage, SecondMoveToClosesTheFirstContour) {
  RasterizerScanlineAA ras;
  ras.MoveToD(0, 0);
  ras.LineToD(2, 0);
  ras.LineToD(2, 2);
  ras.LineToD(0, 2);
  ras.MoveToD(10, 10);  // must close the first square first
  ras.LineToD(12, 10);
  ras.LineToD(12, 12);
  ras.LineToD(10, 12);
  const Coverage cov = Sweep(ras);
  EXPECT_EQ(cov.size(), 8u);
  for (const auto& [p, c] : cov) EXPECT_EQ(c, 255) << p.first << "," << p.second;
}

TEST(RasterizerCoverage, ZeroAreaShapesProduceNoScanlines) {
  const std::vector<std::vector<Pt>> shapes = {
      {{0, 0}, {5, 5}, {10, 10}},         // collinear diagonal
      {{1.5, 1}, {1.5, 8}, {1.5, 3}},     // vertical back and forth
      {{0, 2.25}, {9, 2.25}, {3, 2.25}},  // horizontal
      {{4, 4}},                           // a single point
  };
  for (const auto& s : shapes) {
    RasterizerScanlineAA ras;
    AddPolygon(ras, s);
    scanline::ScanlineU8 sl;
    if (ras.RewindScanlines()) {
      sl.Reset(int(ras.MinX()), int(ras.MaxX()));
      EXPECT_FALSE(ras.SweepScanline(sl)) << s.size();
    }
  }
}

TEST(RasterizerCoverage, LongHorizontalLineIsSplitAtItsSubpixelMidpoint) {
  // The edge spans 20000.5 pixels: it is halved once at ((x1+x2)>>1, (y1+y2)>>1)
  // in subpixels. Drawing the two halves explicitly must give the same cells.
  const double x2 = 20000.5;
  const double y2 = 771.0 / 256.0;  // odd subpixel sum: the midpoint rounds down
  const Coverage whole = Rasterize({{{0, 0}, {x2, y2}, {0, y2}}});
  const double mx = double((0 + 5120128) >> 1) / 256.0;
  const double my = double((0 + 771) >> 1) / 256.0;
  const Coverage halves = Rasterize({{{0, 0}, {mx, my}, {x2, y2}, {0, y2}}});
  EXPECT_EQ(whole, halves);
  EXPECT_GT(whole.size(), 20000u);
  // A different midpoint would move cells: this one is not collinear.
  const Coverage other = Rasterize({{{0, 0}, {mx + 1, my}, {x2, y2}, {0, y2}}});
  EXPECT_NE(whole, other);
}

TEST(RasterizerCoverage, HugeCoordinatesAreClampedWithoutOverflow) {
  RasterizerScanlineAA ras;
  AddPolygon(ras, {{-1e300, 0.5}, {1e300, 0.5}, {1e300, 1.5}, {-1e300, 1.5}});
  ASSERT_TRUE(ras.RewindScanlines());
  EXPECT_EQ(ras.MinX(), -kCoordLimit / 256 - 1);
  EXPECT_EQ(ras.MaxX(), kCoordLimit / 256);
  // Row 0 carries half coverage across the middle.
  scanline::ScanlineU8 sl;
  sl.Reset(-5, 5);
  ASSERT_TRUE(ras.SweepScanline(sl));
  EXPECT_EQ(sl.Y(), 0);
  ASSERT_EQ(sl.NumSpans(), 1u);
  EXPECT_EQ(sl.Spans()[0].covers[0], 128);
}

TEST(RasterizerCoverage, UpscaleRoundsHalvesAwayFromZero) {
  struct Case {
    double v;
    int64_t want;
  };
  const Case cases[] = {
      {0.5 / 256, 1}, {-0.5 / 256, -1},    {0.49 / 256, 0},       {1.0, 256},
      {-2.25, -576},  {1e20, kCoordLimit}, {-1e20, -kCoordLimit}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(IntConv::Upscale(c.v), c.want) << c.v;
  EXPECT_EQ(IntConv::Downscale(-511), -1);
  EXPECT_EQ(IntConv::Downscale(511), 1);
}

TEST(RasterizerCoverage, IntegerMoveAndLineTakeWholePixels) {
  RasterizerScanlineAA a;
  a.MoveTo(1, 1);
  a.LineTo(3, 1);
  a.LineTo(3, 2);
  a.LineTo(1, 2);
  EXPECT_EQ(Sweep(a), Rasterize({Rect(1, 1, 3, 2)}));
}

TEST(RasterizerCoverage, GammaTableMapsCoverage) {
  RasterizerScanlineAA ras;
  RasterizerScanlineAA::Gamma g{};
  for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(255 - i);
  g[0] = 0;
  ras.SetGamma(g);
  AddPolygon(ras, Rect(0.5, 0.5, 2.5, 2.5));
  const Coverage cov = Sweep(ras);
  EXPECT_EQ(cov.at({0, 0}), 255 - 64);
  EXPECT_EQ(cov.at({1, 0}), 255 - 128);
  EXPECT_EQ(cov.count({1, 1}), 0u);  // full coverage maps to 0: no cell
}

TEST(RasterizerCoverage, CalculateAlphaRules) {
  RasterizerScanlineAA ras;
  struct Case {
    int64_t area;
    unsigned nonZero;
    unsigned evenOdd;
  };
  // area >> 9 is the coverage; even-odd folds it at 256 with period 512.
  const Case cases[] = {
      {0, 0, 0},
      {64 << 9, 64, 64},
      {-(64 << 9), 64, 64},
      {(255 << 9), 255, 255},
      {256 << 9, 255, 255},
      {300 << 9, 255, 212},
      {512 << 9, 255, 0},
      {700 << 9, 255, 188},
      {-(1 << 9) + 1, 1, 1},  // arithmetic shift: -511 >> 9 = -1
  };
  for (const Case& c : cases) {
    ras.SetFillingRule(FillingRule::kFillNonZero);
    EXPECT_EQ(ras.CalculateAlpha(c.area), c.nonZero) << c.area;
    ras.SetFillingRule(FillingRule::kFillEvenOdd);
    EXPECT_EQ(ras.CalculateAlpha(c.area), c.evenOdd) << c.area;
  }
}

TEST(RasterizerCoverage, CoverageSumMatchesPolygonArea) {
  // A convex polygon with arbitrary vertices: the coverage adds up to its area
  // within the 1/256 quantisation of the vertices.
  const std::vector<Pt> poly = {{3.3, 1.7}, {17.9, 4.1}, {14.2, 15.6}, {5.1, 12.8}, {1.2, 6.6}};
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Pt& a = poly[i];
    const Pt& b = poly[(i + 1) % poly.size()];
    area += a.x * b.y - b.x * a.y;
  }
  area = std::fabs(area) / 2;
  double sum = 0;
  for (const auto& [p, c] : Rasterize({poly})) sum += c / 255.0;
  EXPECT_NEAR(sum, area, 0.5);
}

// Area of the polygon inside the unit pixel (px, py), by clipping it against
// the pixel's four sides (valid for simple polygons).
double PixelArea(std::vector<Pt> poly, int px, int py) {
  auto clip = [](const std::vector<Pt>& in, auto inside, auto cross) {
    std::vector<Pt> out;
    for (size_t i = 0; i < in.size(); ++i) {
      const Pt& a = in[i];
      const Pt& b = in[(i + 1) % in.size()];
      if (inside(a)) {
        out.push_back(a);
        if (!inside(b)) out.push_back(cross(a, b));
      } else if (inside(b)) {
        out.push_back(cross(a, b));
      }
    }
    return out;
  };
  auto atX = [](double x) {
    return [x](const Pt& a, const Pt& b) {
      return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
  };
  auto atY = [](double y) {
    return [y](const Pt& a, const Pt& b) {
      return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
  };
  poly = clip(
      poly, [&](const Pt& p) { return p.x >= px; }, atX(px));
  poly = clip(
      poly, [&](const Pt& p) { return p.x <= px + 1; }, atX(px + 1));
  poly = clip(
      poly, [&](const Pt& p) { return p.y >= py; }, atY(py));
  poly = clip(
      poly, [&](const Pt& p) { return p.y <= py + 1; }, atY(py + 1));
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Pt& p = poly[i];
    const Pt& q = poly[(i + 1) % poly.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

TEST(RasterizerCoverage, MatchesExactPixelAreasOfRandomPolygons) {
  // Star-shaped (hence simple) polygons with vertices on the 1/256 grid. The
  // cells quantise each edge's row crossings to 1/256, so a pixel's coverage
  // may be off by about one unit, never more than two, and unbiased overall.
  // The shift of the signed area rounds towards minus infinity: a contour of
  // positive area truncates, one of negative area rounds up.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> radius(2, 9);
  std::uniform_real_distribution<double> jitter(0, 0.9);
  double diffSum = 0;
  int partial = 0;
  for (int shape = 0; shape < 20; ++shape) {
    const int n = 3 + shape % 9;
    std::vector<Pt> poly;
    for (int i = 0; i < n; ++i) {
      const double a = (i + jitter(rng)) * 2 * basics::kPi / n;
      const double r = radius(rng);
      poly.push_back({std::round((10 + r * std::cos(a)) * 256) / 256,
                      std::round((10 + r * std::sin(a)) * 256) / 256});
    }
    for (bool reversed : {false, true}) {
      std::vector<Pt> pts = poly;
      if (reversed) std::reverse(pts.begin(), pts.end());
      // Increasing angles run clockwise on a y-down screen: positive cover.
      const bool roundsUp = !reversed;
      const Coverage cov = Rasterize({pts});
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
          const double exact = PixelArea(poly, x, y) * 256;
          const int want =
              std::min(255, int(roundsUp ? std::ceil(exact - 1e-9) : std::floor(exact + 1e-9)));
          auto it = cov.find({x, y});
          const int got = it == cov.end() ? 0 : it->second;
          ASSERT_LE(std::abs(got - want), 2) << "shape " << shape << " pixel " << x << "," << y;
          if (want > 0 && want < 255) {
            diffSum += got - want;
            ++partial;
          }
        }
      }
    }
  }
  EXPECT_GT(partial, 1000);
  EXPECT_LT(std::fabs(diffSum / partial), 0.05) << diffSum << " over " << partial;
}

TEST(RasterizerLifecycle, MoveToAfterSweepStartsAFreshShape) {
  RasterizerScanlineAA ras;
  AddPolygon(ras, Rect(0, 0, 2, 2));
  EXPECT_EQ(Sweep(ras).size(), 4u);
  AddPolygon(ras, Rect(5, 5, 6, 6));  // the old cells must be gone
  const Coverage cov = Sweep(ras);
  EXPECT_EQ(cov, (Coverage{{{5, 5}, 255}}));
}

TEST(RasterizerLifecycle, ResetForgetsEverything) {
  RasterizerScanlineAA ras;
  AddPolygon(ras, Rect(0, 0, 2, 2));
  ras.Reset();
  EXPECT_FALSE(ras.RewindScanlines());
  EXPECT_EQ(ras.GetStatus(), Status::kStatusInitial);
}

TEST(RasterizerLifecycle, ClosePolygonFollowsTheStatusTable) {
  RasterizerScanlineAA ras;
  ras.ClosePolygon();
  EXPECT_EQ(ras.GetStatus(), Status::kStatusInitial);
  ras.MoveToD(1, 1);
  EXPECT_EQ(ras.GetStatus(), Status::kStatusMoveTo);
  ras.LineToD(3, 1);
  EXPECT_EQ(ras.GetStatus(), Status::kStatusLineTo);
  ras.ClosePolygon();
  EXPECT_EQ(ras.GetStatus(), Status::kStatusClosed);
}

TEST(RasterizerLifecycle, AddVertexDispatchesOnTheCommand) {
  using namespace gfx::basics;
  RasterizerScanlineAA a;
  a.AddVertex(kPathCmdMoveTo, 0, 0);
  a.AddVertex(kPathCmdLineTo, 3, 0);
  a.AddVertex(kPathCmdCurve3, 3, 3);  // any vertex command draws a line
  a.AddVertex(kPathCmdLineTo, 0, 3);
  a.AddVertex(kPathCmdEndPoly | kPathFlagsClose, 0, 0);
  EXPECT_EQ(a.GetStatus(), Status::kStatusClosed);
  a.AddVertex(kPathCmdEndPoly, 0, 0);  // without close flag: ignored
  EXPECT_EQ(Sweep(a), Rasterize({Rect(0, 0, 3, 3)}));
}

TEST(RasterizerCells, RowsAreSortedByX) {
  // A star with many spikes crossing every row puts many cells in random
  // order into each row; after sorting they must be ordered by x.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(0, 300);
  RasterizerScanlineAA ras;
  ras.MoveToD(d(rng), d(rng));
  for (int i = 0; i < 400; ++i) ras.LineToD(d(rng), d(rng));
  ASSERT_TRUE(ras.RewindScanlines());
  const RasterizerCellsAASimple& cells = ras.Outline();
  uint64_t total = 0;
  for (int64_t y = cells.MinY(); y <= cells.MaxY(); ++y) {
    const auto row = cells.ScanlineCells(y);
    total += row.size();
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ(row[i]->y, y);
      if (i > 0) {
        ASSERT_LE(row[i - 1]->x, row[i]->x) << "row " << y << " index " << i;
      }
    }
  }
  EXPECT_EQ(total, cells.TotalCells());
  EXPECT_GT(cells.TotalCells(), 4096u);  // more than one block
}

TEST(RasterizerCells, BlocksAreReusedAcrossShapes) {
  RasterizerScanlineAA ras;
  for (int round = 0; round < 3; ++round) {
    ras.Reset();
    AddPolygon(ras, {{0, 0}, {900, 3}, {0, 600}});
    ASSERT_TRUE(ras.RewindScanlines());
    EXPECT_EQ(ras.Outline().NumBlocks(), 1u) << round;
  }
}

TEST(RasterizerCells, CellsBeyondTheLimitAreDroppedButLaterShapesDrawWhole) {
  RasterizerScanlineAA ras;
  // A 1.5-million-row sliver: two cells per row, far more than 256 * 4096.
  AddPolygon(ras, Rect(0.5, 0, 1.25, 1500000));
  ASSERT_TRUE(ras.RewindScanlines());
  EXPECT_EQ(ras.Outline().TotalCells(), 256u * 4096u);
  // The next shape starts over with the blocks it needs.
  ras.Reset();
  AddPolygon(ras, Rect(0.5, 0.5, 2.5, 2.5));
  const Coverage cov = Sweep(ras);
  EXPECT_EQ(cov.size(), 9u);
  EXPECT_EQ(cov.at({1, 1}), 255);
  EXPECT_EQ(cov.at({0, 0}), 64);
}

}  // namespace
}  // namespace gfx::rasterizer
