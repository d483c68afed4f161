#include "gfx/context.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "gfx/basics/basics.h"
#include "gfx/engine2d/engine2d.h"

// Allocation counter for the whole test binary: every operator new is
// counted, so a test can prove that a stretch of drawing allocates nothing.
namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
// Out of line, so that the compiler does not pair an inlined free with new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace gfx {
namespace {

using Px = std::array<int, 4>;

// An owned RGBA frame with a context over it.
struct Frame {
  Frame(int w, int h, ContextOptions opts = {}) : data(size_t(w) * size_t(h) * 4, 0) {
    image = NewImage(data, w, h, w * 4);
    ctx = NewContextForImageWithOptions(&image, opts);
  }
  Px At(int x, int y) const {
    const size_t i = (size_t(y) * size_t(image.Width()) + size_t(x)) * 4;
    return {data[i], data[i + 1], data[i + 2], data[i + 3]};
  }
  // Covered area in pixels, from the alpha of shapes drawn over a transparent
  // frame: alpha a < 255 stands for a coverage of a / 256.
  double CoveredArea() const {
    double s = 0;
    for (size_t i = 3; i < data.size(); i += 4) s += data[i] == 255 ? 1.0 : data[i] / 256.0;
    return s;
  }
  std::vector<uint8_t> data;
  Image image;
  std::unique_ptr<Context> ctx;
};

constexpr Color kRed{255, 0, 0, 255};
constexpr Color kClear{0, 0, 0, 0};

double PolygonArea(unsigned n, double r) {
  return n / 2.0 * r * r * std::sin(2 * basics::kPi / n);
}

// Shoelace area of the (single, closed) contour in a path.
double PathArea(const path::PathBase& p) {
  double a = 0;
  std::vector<std::pair<double, double>> pts;
  for (size_t i = 0; i < p.TotalVertices(); ++i) {
    if (basics::IsVertex(p.VertexAt(i).cmd)) pts.push_back({p.VertexAt(i).x, p.VertexAt(i).y});
  }
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& [x1, y1] = pts[i];
    const auto& [x2, y2] = pts[(i + 1) % pts.size()];
    a += x1 * y2 - x2 * y1;
  }
  return std::fabs(a) / 2;
}

TEST(Context, MissingImageGivesNoContext) {
  EXPECT_EQ(NewContextForImage(nullptr), nullptr);
  EXPECT_EQ(NewContextForImageWithOptions(nullptr, {true}), nullptr);
}

TEST(Context, NewContextStartsBlackWithWidthOne) {
  Frame f(8, 6);
  EXPECT_EQ(f.ctx->Width(), 8);
  EXPECT_EQ(f.ctx->Height(), 6);
  EXPECT_EQ(f.ctx->LineWidth(), 1);
  const engine2d::Engine2D& e = f.ctx->GetEngine2D().Impl();
  EXPECT_EQ(e.GetFillColor(), (color::RGBA8{0, 0, 0, 255}));
  EXPECT_EQ(e.GetLineColor(), (color::RGBA8{0, 0, 0, 255}));
  EXPECT_EQ(e.GetLineCap(), basics::LineCap::kRoundCap);
  EXPECT_EQ(e.GetLineJoin(), basics::LineJoin::kRoundJoin);
  EXPECT_EQ(f.ctx->GetEngine2D().AttachedWidth(), 8);
  EXPECT_EQ(f.ctx->GetEngine2D().AttachedStride(), 32);
  // The default colour really draws black.
  f.ctx->Clear(kWhite);
  f.ctx->FillRectangle(1, 1, 1, 1);
  EXPECT_EQ(f.At(1, 1), Px({0, 0, 0, 255}));
}

TEST(Context, IntegerRectangleIsExact) {
  Frame f(12, 12);
  f.ctx->Clear(kWhite);
  f.ctx->SetColor(kRed);
  f.ctx->FillRectangle(0, 0, 10, 10);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const Px want = (x < 10 && y < 10) ? Px{255, 0, 0, 255} : Px{255, 255, 255, 255};
      ASSERT_EQ(f.At(x, y), want) << x << "," << y;
    }
  }
}

TEST(Context, HalfPixelRectangleHasQuarterHalfAndFullCoverage) {
  Frame f(4, 4);
  f.ctx->Clear(kClear);
  f.ctx->FillRectangle(0.5, 0.5, 2, 2);
  const int want[4][4] = {{64, 128, 64, 0}, {128, 255, 128, 0}, {64, 128, 64, 0}, {0, 0, 0, 0}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f.At(x, y)[3], want[y][x]) << x << "," << y;
  }
}

TEST(Context, CirclesArePolygonsWithTheDefaultStepCount) {
  struct Case {
    double r;
    unsigned sides;
  };
  for (const Case& c : {Case{10, 20}, Case{1, 7}, Case{50, 44}}) {
    const int size = int(2 * c.r) + 8;
    Frame f(size, size);
    f.ctx->Clear(kClear);
    f.ctx->FillCircle(size / 2.0, size / 2.0, c.r);
    const path::PathBase& p = f.ctx->GetEngine2D().Impl().Path();
    ASSERT_EQ(p.TotalVertices(), c.sides + 1) << c.r;
    EXPECT_EQ(p.VertexAt(0).cmd, basics::kPathCmdMoveTo);
    EXPECT_EQ(p.VertexAt(c.sides).cmd, basics::kPathCmdEndPoly | basics::kPathFlagsClose);
    // Counter-clockwise in angle terms: the second point lies below the first.
    EXPECT_GT(p.VertexAt(1).y, p.VertexAt(0).y);
    EXPECT_NEAR(PathArea(p), PolygonArea(c.sides, c.r), 1e-9 * c.r * c.r);
    // Coverage is exact up to the 1/256 quantisation along the perimeter.
    EXPECT_NEAR(f.CoveredArea(), PolygonArea(c.sides, c.r), 2 * basics::kPi * c.r / 256 + 0.05)
        << c.r;
  }
}

TEST(Context, RoundedRectangleRadiusIsNormalized) {
  Frame f(44, 14);
  f.ctx->Clear(kClear);
  f.ctx->FillRoundedRectangle(2, 2, 40, 10, 8);  // radius 8 does not fit: 5
  // Pixel (3, 3) is inside the corner disc of radius 5 around (7, 7) in part,
  // but outside one of radius 8 around (10, 10).
  EXPECT_GT(f.At(3, 3)[3], 0);
  EXPECT_EQ(f.At(2, 2)[3], 0);
  EXPECT_EQ(f.At(22, 7)[3], 255);
  // The arcs are chords inside the exact outline: a little less than
  // 40 x 10 minus the four corners, and exactly the polygon's area.
  const double exact = 40 * 10 - (4 - basics::kPi) * 25;
  const double polygon = PathArea(f.ctx->GetEngine2D().Impl().Path());
  EXPECT_LT(polygon, exact);
  EXPECT_GT(polygon, exact - 3);
  EXPECT_NEAR(f.CoveredArea(), polygon, 0.1);
}

TEST(Context, StrokedLineIsABandWithRoundEnds) {
  Frame f(32, 20);
  f.ctx->Clear(kClear);
  f.ctx->SetLineWidth(2);
  f.ctx->BeginPath();
  f.ctx->MoveTo(5, 10);
  f.ctx->LineTo(25, 10);
  f.ctx->Stroke();
  for (int x = 5; x < 25; ++x) {
    EXPECT_EQ(f.At(x, 9)[3], 255) << x;
    EXPECT_EQ(f.At(x, 10)[3], 255) << x;
    EXPECT_EQ(f.At(x, 8)[3], 0) << x;
    EXPECT_EQ(f.At(x, 11)[3], 0) << x;
  }
  // The caps reach one pixel beyond the ends, partially.
  for (int x : {4, 25}) {
    EXPECT_GT(f.At(x, 9)[3], 0) << x;
    EXPECT_LT(f.At(x, 9)[3], 255) << x;
  }
  EXPECT_EQ(f.At(3, 9)[3], 0);
  EXPECT_EQ(f.At(26, 9)[3], 0);
  // Band plus two half octagons of radius 1 (five points per cap).
  EXPECT_NEAR(f.CoveredArea(), 2 * 20 + 2 * 2 * std::sin(basics::kPi / 4), 0.1);
}

TEST(Context, StrokeKeepsThePath) {
  Frame f(10, 10);
  f.ctx->Clear(kWhite);
  f.ctx->SetColor(Color{0, 0, 0, 128});
  f.ctx->BeginPath();
  f.ctx->MoveTo(0, 5);
  f.ctx->LineTo(10, 5);
  f.ctx->Stroke();
  const Px once = f.At(5, 4);
  f.ctx->Stroke();  // the same path again: darker
  EXPECT_LT(f.At(5, 4)[0], once[0]);
}

TEST(Context, TranslucentColourBlendsWithItsOwnAlpha) {
  Frame f(4, 4);
  f.ctx->Clear(kWhite);
  f.ctx->SetColor(Color{0, 0, 255, 128});
  f.ctx->FillRectangle(0, 0, 2, 2);
  // lerp(255, 0, 128) = 127 for red and green; blue and alpha stay 255.
  EXPECT_EQ(f.At(1, 1), Px({127, 127, 255, 255}));
  EXPECT_EQ(f.At(2, 2), Px({255, 255, 255, 255}));
}

TEST(Context, ClearIgnoresTheClipBoxButFillsRespectIt) {
  Frame f(10, 10);
  f.ctx->GetEngine2D().ClipBox(2, 3, 5, 6);
  f.ctx->Clear(Color{1, 2, 3, 4});
  for (size_t i = 0; i < f.data.size(); i += 4) {
    ASSERT_EQ(Px({f.data[i], f.data[i + 1], f.data[i + 2], f.data[i + 3]}), Px({1, 2, 3, 4}));
  }
  f.ctx->SetColor(kRed);
  f.ctx->FillRectangle(0, 0, 10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 2 && x <= 5 && y >= 3 && y <= 6;
      ASSERT_EQ(f.At(x, y), in ? Px({255, 0, 0, 255}) : Px({1, 2, 3, 4})) << x << "," << y;
    }
  }
}

TEST(Context, EmptyPathDrawsNothing) {
  Frame f(6, 6);
  f.ctx->Clear(kWhite);
  const std::vector<uint8_t> before = f.data;
  f.ctx->SetColor(kRed);
  f.ctx->BeginPath();
  f.ctx->Stroke();
  f.ctx->GetEngine2D().Impl().DrawPath(engine2d::DrawPathFlag::kFillAndStroke);
  f.ctx->FillRectangle(2, 2, 0, 3);  // zero area
  f.ctx->FillCircle(3, 3, 0);
  EXPECT_EQ(f.data, before);
}

TEST(Context, ZeroSizedImagesDrawNothing) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    std::vector<uint8_t> data(16, 9);
    Image img = NewImage(data, w, h, w * 4);
    auto ctx = NewContextForImage(&img);
    ASSERT_NE(ctx, nullptr);
    ctx->Clear(kRed);
    ctx->FillRectangle(0, 0, 3, 3);
    ctx->FillCircle(1, 1, 2);
    ctx->MoveTo(0, 0);
    ctx->LineTo(3, 3);
    ctx->Stroke();
    EXPECT_EQ(data, std::vector<uint8_t>(16, 9)) << w << "x" << h;
  }
}

TEST(Context, FarAwayShapesAreAcceptedAndDiscarded) {
  Frame f(10, 10);
  f.ctx->Clear(kWhite);
  const std::vector<uint8_t> before = f.data;
  f.ctx->SetColor(kRed);
  // Columns 65546.. would wrap onto column 10.. with 16-bit span columns.
  f.ctx->FillRectangle(65536 + 2, 0, 4, 4);
  f.ctx->FillRectangle(-1e7, 20, 5, 5);
  f.ctx->FillCircle(1e9, 1e9, 3);
  EXPECT_EQ(f.data, before);
  // A shape straddling the edge is cut, not dropped.
  f.ctx->FillRectangle(-5, -5, 7, 7);
  EXPECT_EQ(f.At(1, 1), Px({255, 0, 0, 255}));
  EXPECT_EQ(f.At(2, 2), Px({255, 255, 255, 255}));
}

TEST(Context, BottomUpImageDrawsRowZeroLast) {
  std::vector<uint8_t> data(4 * 3 * 4, 0);
  Image img = NewImage(data, 4, 3, -16);
  auto ctx = NewContextForImage(&img);
  ctx->SetColor(kRed);
  ctx->FillRectangle(0, 0, 1, 1);
  EXPECT_EQ(data[32], 255);  // row 0 is the last row in memory
  EXPECT_EQ(data[35], 255);
  EXPECT_EQ(data[0], 0);
}

TEST(Context, HighPrecisionOptionSelectsTheExactBlender) {
  // Half-transparent white under 60% black: the plain blender rounds twice
  // (premultiply, then interpolate), the exact one once.
  const Color under{255, 255, 255, 100};
  const Color ink{0, 0, 0, 153};
  Frame plain(2, 2);
  Frame exact(2, 2, ContextOptions{true});
  for (Frame* f : {&plain, &exact}) {
    f->ctx->Clear(under);
    f->ctx->SetColor(ink);
    f->ctx->FillRectangle(0, 0, 2, 2);
  }
  // Exact: alpha = 100 + 153 * 155 / 255 = 193.0; grey = 255 * 100 * 102 / 255 / 193.
  EXPECT_EQ(exact.At(0, 0), Px({53, 53, 53, 193}));
  EXPECT_EQ(plain.At(0, 0)[3], 193);
  EXPECT_NE(plain.At(0, 0)[0], exact.At(0, 0)[0]);
}

// One frame of everything the canvas draws.
void DrawScene(Context& ctx) {
  ctx.Clear(Color{20, 30, 40, 255});
  ctx.SetColor(Color{200, 100, 50, 255});
  ctx.FillRectangle(10.5, 10.25, 100, 40);
  ctx.SetColor(Color{50, 200, 100, 180});
  ctx.FillRoundedRectangle(30, 60, 200, 80, 12);
  ctx.FillCircle(300, 200, 128);
  ctx.FillCircle(20, 20, 3);
  ctx.SetStrokeColor(Color{255, 255, 255, 255});
  ctx.SetLineWidth(3);
  ctx.BeginPath();
  ctx.MoveTo(5, 300);
  for (int i = 1; i <= 40; ++i) ctx.LineTo(5 + 5 * i, 300 + 20 * std::sin(i * 0.7));
  ctx.Stroke();
  ctx.SetLineWidth(1.5);
  ctx.BeginPath();
  ctx.MoveTo(400, 20);
  ctx.LineTo(700, 480);
  ctx.Stroke();
}

TEST(Context, RepeatedDrawingAllocatesNothingAfterTheFirstFrame) {
  Frame f(768, 512);
  DrawScene(*f.ctx);  // the first frame sizes every buffer
  const std::vector<uint8_t> first = f.data;
  const long before = gAllocations.load();
  for (int i = 0; i < 3; ++i) DrawScene(*f.ctx);
  const long after = gAllocations.load();
  EXPECT_EQ(after - before, 0);
  EXPECT_EQ(f.data, first);  // and every frame is the same
}

TEST(Context, AllocationCounterSeesAllocations) {
  // Guards the test above against a counter that never counts.
  const long before = gAllocations.load();
  std::vector<int> v(100);
  v.resize(1000);
  EXPECT_GE(gAllocations.load() - before, 2);
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

TEST(Engine2D, MasterAlphaScalesGammaAndColour) {
  Frame f(4, 4);
  f.ctx->Clear(kClear);
  f.ctx->GetEngine2D().Impl().MasterAlpha(0.5);
  f.ctx->FillRectangle(0, 0, 1, 1);
  // Full coverage maps to gamma[255] = 127 and the colour's alpha to
  // 255 * 127 / 255 = 127; together multiply(127, 127) = 63.
  EXPECT_EQ(f.At(0, 0), Px({0, 0, 0, 63}));
  const auto& g = f.ctx->GetEngine2D().Impl().Rasterizer().GetGamma();
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[255], 127);
  EXPECT_EQ(g[128], 64);  // trunc(255 * 128/255 * 0.5)
}

TEST(Engine2D, GammaTableFollowsTheAntiAliasGamma) {
  Frame f(2, 2);
  engine2d::Engine2D& e = f.ctx->GetEngine2D().Impl();
  e.AntiAliasGamma(2);
  const auto& g = e.Rasterizer().GetGamma();
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[255], 255);
  EXPECT_EQ(g[64], int(255 * std::sqrt(64 / 255.0)));  // 127
  EXPECT_EQ(g[128], 180);
  e.AntiAliasGamma(1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g[size_t(i)], i);
}

TEST(Engine2D, AntiAliasOffGivesFullCoverageToEveryTouchedPixel) {
  Frame f(4, 4);
  f.ctx->Clear(kClear);
  f.ctx->GetEngine2D().Impl().AntiAliasOff(true);
  f.ctx->FillRectangle(0.5, 0.5, 2, 2);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f.At(x, y)[3], (x < 3 && y < 3) ? 255 : 0);
  }
}

TEST(Engine2D, AttachResetsTheDrawingState) {
  Frame f(8, 8);
  engine2d::Engine2D& e = f.ctx->GetEngine2D().Impl();
  e.FillColor({1, 2, 3, 4});
  e.LineColor({5, 6, 7, 8});
  e.LineWidth(7);
  e.LineCap(basics::LineCap::kButtCap);
  e.ClipBox(1, 1, 3, 3);
  e.MasterAlpha(0.25);
  f.ctx->GetEngine2D().Attach(f.data, 8, 8, 32);
  EXPECT_EQ(e.GetFillColor(), (color::RGBA8{255, 255, 255, 255}));
  EXPECT_EQ(e.GetLineColor(), (color::RGBA8{0, 0, 0, 255}));
  EXPECT_EQ(e.GetLineWidth(), 1);
  EXPECT_EQ(e.GetLineCap(), basics::LineCap::kRoundCap);
  EXPECT_EQ(e.GetMasterAlpha(), 1);
  EXPECT_EQ(e.GetClipBox().x2, 8);
  f.ctx->Clear(kClear);
  e.ResetPath();
  e.MoveTo(0, 0);
  e.LineTo(8, 0);
  e.LineTo(8, 8);
  e.LineTo(0, 8);
  e.DrawPath(engine2d::DrawPathFlag::kFillOnly);
  EXPECT_EQ(f.At(7, 7), Px({255, 255, 255, 255}));  // whole frame, white fill
}

TEST(Engine2D, DrawPathFlags) {
  struct Case {
    engine2d::DrawPathFlag flag;
    Px inside;  // centre of the square
    Px edge;    // on the outline, outside the square
  };
  const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
  const Case cases[] = {
      {engine2d::DrawPathFlag::kFillOnly, red, none},
      {engine2d::DrawPathFlag::kStrokeOnly, none, blue},
      {engine2d::DrawPathFlag::kFillAndStroke, red, blue},
      {engine2d::DrawPathFlag::kFillWithLineColor, blue, none},
  };
  for (const Case& c : cases) {
    Frame f(12, 12);
    engine2d::Engine2D& e = f.ctx->GetEngine2D().Impl();
    f.ctx->Clear(kClear);
    e.FillColor({255, 0, 0, 255});
    e.LineColor({0, 0, 255, 255});
    e.LineWidth(2);
    e.ResetPath();
    e.MoveTo(2, 2);
    e.LineTo(10, 2);
    e.LineTo(10, 10);
    e.LineTo(2, 10);
    e.ClosePolygon();
    e.DrawPath(c.flag);
    EXPECT_EQ(f.At(6, 6), c.inside) << int(c.flag);
    EXPECT_EQ(f.At(6, 1), c.edge) << int(c.flag);
  }
}

}  // namespace
}  // namespace gfx
