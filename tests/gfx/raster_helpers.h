// Test helpers: run a rasterizer into a coverage grid.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "gfx/rasterizer/rasterizer.h"
#include "gfx/scanline/scanline_u8.h"

namespace gfx::testing {

// Coverage per pixel, keyed by (x, y); pixels without coverage are absent.
using Coverage = std::map<std::pair<int, int>, int>;

inline Coverage Sweep(rasterizer::RasterizerScanlineAA& ras) {
  Coverage out;
  scanline::ScanlineU8 sl;
  if (!ras.RewindScanlines()) return out;
  sl.Reset(int(ras.MinX()), int(ras.MaxX()));
  while (ras.SweepScanline(sl)) {
    for (const scanline::Span& s : sl.Spans()) {
      for (int i = 0; i < s.len; ++i) out[{s.x + i, sl.Y()}] = s.covers[i];
    }
  }
  return out;
}

struct Pt {
  double x;
  double y;
};

// Adds a closed polygon (move-to, line-tos; closed by the rasterizer).
inline void AddPolygon(rasterizer::RasterizerScanlineAA& ras, const std::vector<Pt>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0) {
      ras.MoveToD(pts[i].x, pts[i].y);
    } else {
      ras.LineToD(pts[i].x, pts[i].y);
    }
  }
}

inline Coverage Rasterize(const std::vector<std::vector<Pt>>& polys,
                          rasterizer::FillingRule rule = rasterizer::FillingRule::kFillNonZero) {
  rasterizer::RasterizerScanlineAA ras;
  ras.SetFillingRule(rule);
  for (const auto& p : polys) AddPolygon(ras, p);
  return Sweep(ras);
}

inline std::vector<Pt> Rect(double x1, double y1, double x2, double y2) {
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

}  // namespace gfx::testing
