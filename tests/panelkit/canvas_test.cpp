#include "panelkit/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "fontstore/fontstore.h"

namespace velkin::panelkit {
namespace {

using image::RGBA;
constexpr double pi = std::numbers::pi;
const Color kWhite{255, 255, 255, 255};
const Color kBlack{0, 0, 0, 255};

RGBA filled(image::Rectangle r, Color c) {
  RGBA img = RGBA::New(r);
  for (int y = r.Min.Y; y < r.Max.Y; ++y)
    for (int x = r.Min.X; x < r.Max.X; ++x) img.Set(x, y, c);
  return img;
}

bool allPixels(const RGBA& img, Color c) {
  for (int y = img.Rect.Min.Y; y < img.Rect.Max.Y; ++y)
    for (int x = img.Rect.Min.X; x < img.Rect.Max.X; ++x)
      if (!(img.At(x, y) == c)) return false;
  return true;
}

TEST(Rect, ContainsLeftAndTopEdgesOnly) {
  const rect r{10, 20, 30, 40};
  struct Case {
    double x, y;
    bool want;
  };
  const Case cases[] = {{10, 20, true},           {39.999, 59.999, true}, {40, 30, false},
                        {20, 60, false},          {9.999, 30, false},     {20, 19.999, false},
                        {std::nan(""), 30, false}};
  for (const Case& c : cases) EXPECT_EQ(r.contains(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(ArcPoints, DialTrackHas79Points) {
  std::vector<point> pts;
  arcPoints(100, 50, 24, 3 * pi / 4, 9 * pi / 4, pts);
  // n = ⌈4.71238898038469 × 24 / 1.5⌉ = 76 segments, plus two more.
  ASSERT_EQ(pts.size(), 79u);
  EXPECT_DOUBLE_EQ(pts.front().x, 100 + 24 * std::cos(3 * pi / 4));
  EXPECT_DOUBLE_EQ(pts.front().y, 50 + 24 * std::sin(3 * pi / 4));
  EXPECT_DOUBLE_EQ(pts.back().x, 100 + 24 * std::cos(9 * pi / 4));
  EXPECT_DOUBLE_EQ(pts.back().y, 50 + 24 * std::sin(9 * pi / 4));
  // Evenly spaced on the circle, each chord shorter than 1.5 units.
  const double chord = std::hypot(pts[1].x - pts[0].x, pts[1].y - pts[0].y);
  EXPECT_LT(chord, 1.5);
  for (size_t i = 1; i < pts.size(); ++i) {
    EXPECT_NEAR(std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y), chord, 1e-9);
    EXPECT_NEAR(std::hypot(pts[i].x - 100, pts[i].y - 50), 24, 1e-9);
  }
  // The second point lies clockwise on screen from the first (y grows downward).
  EXPECT_LT(pts[1].x, pts[0].x);
  EXPECT_LT(pts[1].y, pts[0].y);
}

TEST(ArcPoints, Counts) {
  struct Case {
    const char* name;
    double radius, from, to;
    size_t want;
  };
  const Case cases[] = {
      {"empty arc", 24, 1, 1, 3},
      {"backwards", 24, 9 * pi / 4, 3 * pi / 4, 79},
      {"exactly 1.5 per segment", 3, 0, 1, 5},  // ⌈2⌉ = 2
      {"zero radius", 0, 0, 2 * pi, 3},
      {"negative radius", -24, 0, pi, 0},
      {"NaN angle", 24, 0, std::nan(""), 0},
      {"infinite radius", INFINITY, 0, 1, 0},
      {"absurd radius is capped", 1e12, 0, 1, (1u << 20) + 3},
  };
  std::vector<point> pts;
  for (const Case& c : cases) {
    arcPoints(0, 0, c.radius, c.from, c.to, pts);
    EXPECT_EQ(pts.size(), c.want) << c.name;
  }
  arcPoints(5, 6, 24, 1, 1, pts);
  ASSERT_EQ(pts.size(), 3u);
  for (const point& p : pts) {
    EXPECT_EQ(p.x, pts[0].x);
    EXPECT_EQ(p.y, pts[0].y);
  }
}

class CanvasTest : public ::testing::Test {
 protected:
  RGBA img = filled(image::Rect(0, 0, 64, 48), kWhite);
  canvas c;
};

TEST_F(CanvasTest, ArcIsTheLineThroughItsPoints) {
  RGBA other = filled(image::Rect(0, 0, 64, 48), kWhite);
  canvas d;
  c.target(img, 1.5);
  c.arc(20, 16, 12, 3 * pi / 4, 2 * pi, 2.4, colorAccent);
  std::vector<point> pts;
  arcPoints(20, 16, 12, 3 * pi / 4, 2 * pi, pts);
  d.target(other, 1.5);
  d.line(pts, 2.4, colorAccent);
  EXPECT_EQ(img.Pix, other.Pix);
  EXPECT_FALSE(allPixels(img, kWhite));
}

TEST_F(CanvasTest, FillsAreOpaqueWhateverTheInkAlpha) {
  const Color ink{100, 50, 20, 128};
  const Color want{100, 50, 20, 255};
  struct Case {
    const char* name;
    std::function<void(canvas&)> draw;
    int x, y;  // a pixel well inside the shape
  };
  const Case cases[] = {
      {"clear", [&](canvas& k) { k.clear(ink); }, 0, 0},
      {"fill",
       [&](canvas& k) {
         k.fill(rect{4, 4, 10, 10}, ink);
       },
       8, 8},
      {"round",
       [&](canvas& k) {
         k.round(rect{4, 4, 20, 10}, 4, ink);
       },
       12, 8},
      {"box",
       [&](canvas& k) {
         k.box(rect{4, 4, 20, 10}, 4, kBlack, ink);
       },
       12, 4},
      {"disc", [&](canvas& k) { k.disc(20, 20, 8, ink); }, 20, 20},
      {"line",
       [&](canvas& k) {
         k.line({{2, 30.5}, {40, 30.5}}, 3, ink);
       },
       20, 30},
      {"arc", [&](canvas& k) { k.arc(30, 24, 10, 0, pi, 3, ink); }, 30, 34},
  };
  for (const Case& t : cases) {
    RGBA frame = filled(image::Rect(0, 0, 64, 48), kWhite);
    canvas k;
    k.target(frame, 1);
    t.draw(k);
    EXPECT_EQ(frame.At(t.x, t.y), want) << t.name;
  }
}

TEST_F(CanvasTest, TextKeepsTheInkAlpha) {
  // Opaque black ground: a fully covered pixel shows exactly the premultiplied
  // ink at half alpha, where an opaque ink would show twice as bright.
  RGBA half = filled(image::Rect(0, 0, 64, 48), kBlack);
  RGBA full = filled(image::Rect(0, 0, 64, 48), kBlack);
  c.target(half, 1);
  c.text(10, 40, 36, true, alignLeft, Color{121, 120, 118, 128}, "I");
  canvas d;
  d.target(full, 1);
  d.text(10, 40, 36, true, alignLeft, Color{242, 240, 236, 255}, "I");
  int solid = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (full.At(x, y) == Color{242, 240, 236, 255}) {
        EXPECT_EQ(half.At(x, y), (Color{121, 120, 118, 255})) << x << "," << y;
        ++solid;
      }
    }
  }
  EXPECT_GT(solid, 50);
}

TEST_F(CanvasTest, CoordinatesAreScaled) {
  const Color red{200, 0, 0, 255};
  c.target(img, 2);
  c.fill(rect{1, 1, 2, 2}, red);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      ASSERT_EQ(img.At(x, y), inside ? red : kWhite) << x << "," << y;
    }
}

TEST_F(CanvasTest, LineWidthIsScaled) {
  const Color red{200, 0, 0, 255};
  c.target(img, 2);
  // A horizontal line 2 units wide at y = 10 covers frame rows 18 to 21.
  c.line({{5, 10}, {25, 10}}, 2, red);
  for (int y = 14; y < 26; ++y) {
    const bool inside = y >= 18 && y < 22;
    EXPECT_EQ(img.At(30, y), inside ? red : kWhite) << y;
  }
}

TEST_F(CanvasTest, BoxIsABorderRingAroundTheInk) {
  const Color ink{10, 20, 30, 255};
  const Color border{200, 100, 0, 255};
  c.target(img, 1);
  c.box(rect{10, 10, 40, 20}, 4, ink, border);
  EXPECT_EQ(img.At(30, 10), border);  // top edge
  EXPECT_EQ(img.At(30, 29), border);  // bottom edge
  EXPECT_EQ(img.At(10, 20), border);  // left edge
  EXPECT_EQ(img.At(49, 20), border);  // right edge
  EXPECT_EQ(img.At(30, 11), ink);
  EXPECT_EQ(img.At(11, 20), ink);
  EXPECT_EQ(img.At(30, 20), ink);
  EXPECT_EQ(img.At(30, 30), kWhite);
  // The rounded corner leaves the corner pixel white and the one inside it a blend.
  EXPECT_EQ(img.At(10, 10), kWhite);
  EXPECT_NE(img.At(11, 11), border);
  EXPECT_NE(img.At(11, 11), kWhite);
}

TEST_F(CanvasTest, CentredTextMovesHalfItsWidthTruncated) {
  // At 455/64 pixels an "l" advances exactly 101/64 pixel.
  const double size = 455.0 / 64;
  ASSERT_EQ(canvas::textWidth(size, false, "l"), 101.0 / 64);
  // Centred at x = 146/64 the pen is 146 − 50 = 96, which snaps to 128; with
  // a half unit less (95.5) it would snap to 64.
  RGBA centred = filled(image::Rect(0, 0, 16, 16), kWhite);
  RGBA left2 = filled(image::Rect(0, 0, 16, 16), kWhite);
  RGBA left1 = filled(image::Rect(0, 0, 16, 16), kWhite);
  canvas a, b, d;
  a.target(centred, 1);
  a.text(146.0 / 64, 12, size, false, alignCenter, kBlack, "l");
  b.target(left2, 1);
  b.text(2, 12, size, false, alignLeft, kBlack, "l");
  d.target(left1, 1);
  d.text(1, 12, size, false, alignLeft, kBlack, "l");
  EXPECT_FALSE(allPixels(centred, kWhite));
  EXPECT_EQ(centred.Pix, left2.Pix);
  EXPECT_NE(centred.Pix, left1.Pix);
  // Right alignment moves the whole width: 146 + 101 − 101 = 146 → 128.
  RGBA right = filled(image::Rect(0, 0, 16, 16), kWhite);
  canvas e;
  e.target(right, 1);
  e.text(247.0 / 64, 12, size, false, alignRight, kBlack, "l");
  EXPECT_EQ(right.Pix, left2.Pix);
}

TEST_F(CanvasTest, TextSnapsToWholePixels) {
  struct Case {
    const char* name;
    double x, y;
    bool sameAsOrigin;  // the drawing at (20, 30)
  };
  const Case cases[] = {
      {"a little right", 20.2, 30, true}, {"a little left", 19.6, 30, true},
      {"baseline below", 20, 30.4, true}, {"baseline above", 20, 29.6, true},
      {"next pixel", 21, 30, false},      {"half a pixel down rounds away", 20, 30.5, false},
  };
  RGBA origin = filled(image::Rect(0, 0, 64, 48), kWhite);
  c.target(origin, 1);
  c.text(20, 30, 14, false, alignLeft, kBlack, "Rate");
  for (const Case& t : cases) {
    RGBA frame = filled(image::Rect(0, 0, 64, 48), kWhite);
    canvas k;
    k.target(frame, 1);
    k.text(t.x, t.y, 14, false, alignLeft, kBlack, "Rate");
    EXPECT_EQ(frame.Pix == origin.Pix, t.sameAsOrigin) << t.name;
  }
  RGBA down = filled(image::Rect(0, 0, 64, 48), kWhite);
  canvas k;
  k.target(down, 1);
  k.text(20, 31, 14, false, alignLeft, kBlack, "Rate");
  RGBA half = filled(image::Rect(0, 0, 64, 48), kWhite);
  canvas h;
  h.target(half, 1);
  h.text(20, 30.5, 14, false, alignLeft, kBlack, "Rate");
  EXPECT_EQ(half.Pix, down.Pix);
}

TEST_F(CanvasTest, FacesFollowTheScaleWhileTextWidthStaysAtScaleOne) {
  const std::string label = "Feedback";
  c.target(img, 2);
  c.text(4, 30, 12, false, alignLeft, kBlack, label);
  const fontstore::Face* face = c.face(12, false);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->Size(), 24 * 64);

  fontstore::Face unscaled(fontstore::fallbackFonts().regular, 12 * 64);
  const double width = canvas::textWidth(12, false, label);
  EXPECT_EQ(width, unscaled.Advance(label) / 64.0);
  EXPECT_GT(width, 30);
  // The two agree up to the rounding of the face size.
  fontstore::Face scaled(fontstore::fallbackFonts().regular, 24 * 64);
  EXPECT_NEAR(scaled.Advance(label) / 64.0, 2 * width, 0.25);
  // Bold measures with the bold font.
  EXPECT_GT(canvas::textWidth(12, true, label), width);
}

TEST_F(CanvasTest, ChangingTheScaleDropsTheFaces) {
  c.target(img, 1);
  c.text(4, 30, 12, false, alignLeft, kBlack, "a");
  c.text(4, 30, 12, true, alignLeft, kBlack, "a");
  c.text(4, 30, 12, false, alignLeft, kBlack, "b");
  EXPECT_EQ(c.faceCount(), 2u);
  const fontstore::Face* first = c.face(12, false);
  c.target(img, 1);  // same scale: kept
  EXPECT_EQ(c.faceCount(), 2u);
  EXPECT_EQ(c.face(12, false), first);
  c.target(img, 2);
  EXPECT_EQ(c.faceCount(), 0u);
  c.text(4, 30, 12, false, alignLeft, kBlack, "a");
  EXPECT_EQ(c.face(12, false)->Size(), 24 * 64);
  c.target(img, 1);  // back to the old scale: built anew
  EXPECT_EQ(c.faceCount(), 0u);
  c.text(4, 30, 12, false, alignLeft, kBlack, "a");
  EXPECT_EQ(c.face(12, false)->Size(), 12 * 64);
  // NaN never equals itself: every target starts over.
  c.target(img, std::nan(""));
  c.text(4, 30, 12, false, alignLeft, kBlack, "a");
  EXPECT_EQ(c.faceCount(), 1u);
  c.target(img, std::nan(""));
  EXPECT_EQ(c.faceCount(), 0u);
}

TEST_F(CanvasTest, FaceKeysHoldTheLogicalSize) {
  c.target(img, 1.5);
  c.text(4, 30, 15, true, alignLeft, kBlack, "Title");
  EXPECT_EQ(c.face(15, true)->Size(), 1440);  // 22.5 pixels
  EXPECT_EQ(c.face(22.5, true), nullptr);
  EXPECT_EQ(c.face(15, false), nullptr);
}

TEST(TextWidth, EmptyStringIsZero) {
  EXPECT_EQ(canvas::textWidth(12, false, ""), 0);
  EXPECT_EQ(canvas::textWidth(15, true, ""), 0);
}

TEST(TextWidth, SizesThatMakeNoFaceMeasureZero) {
  EXPECT_EQ(canvas::textWidth(0, false, "abc"), 0);
  EXPECT_EQ(canvas::textWidth(-12, false, "abc"), 0);
  EXPECT_EQ(canvas::textWidth(std::nan(""), false, "abc"), 0);
  EXPECT_EQ(canvas::textWidth(1e300, false, "abc"), 0);
}

TEST(TextWidth, ConcurrentMeasuringAgrees) {
  const char* labels[] = {"Depth", "Feedback", "Rate", "Minimum", "Maximum", "Stages"};
  std::vector<double> want;
  for (const char* l : labels) want.push_back(canvas::textWidth(13, false, l));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const size_t k = static_cast<size_t>(t + i) % 6;
        // New sizes too, so threads race to build faces.
        const double size = 13 + (i % 7);
        const double w = canvas::textWidth(size, (i & 1) != 0, labels[k]);
        if (size == 13 && (i & 1) == 0 && w != want[k]) ++mismatches;
        if (!(w > 0)) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(CanvasTest, DegenerateShapesDrawNothing) {
  c.target(img, 1);
  c.fill(rect{10, 10, 0, 10}, kBlack);
  c.round(rect{10, 10, 10, 0}, 3, kBlack);
  c.disc(20, 20, 0, kBlack);
  c.line(std::span<const point>(), 2, kBlack);
  c.line({{10, 10}}, 2, kBlack);
  c.arc(20, 20, 10, 0, std::nan(""), 2, kBlack);
  c.arc(20, 20, -10, 0, 1, 2, kBlack);
  c.text(10, 20, 12, false, alignLeft, kBlack, "");
  c.text(1e300, 20, 12, false, alignLeft, kBlack, "far away");
  c.text(10, std::nan(""), 12, false, alignLeft, kBlack, "nowhere");
  c.text(10, 20, 0, false, alignLeft, kBlack, "no size");
  EXPECT_TRUE(allPixels(img, kWhite));
}

TEST(Canvas, NothingHappensBeforeTheFirstTarget) {
  canvas c;
  c.clear(kBlack);
  c.fill(rect{0, 0, 10, 10}, kBlack);
  c.box(rect{0, 0, 10, 10}, 2, kBlack, kWhite);
  c.disc(5, 5, 5, kBlack);
  c.line({{0, 0}, {5, 5}}, 1, kBlack);
  c.arc(5, 5, 5, 0, 1, 1, kBlack);
  c.text(0, 10, 12, false, alignLeft, kBlack, "x");
  EXPECT_EQ(c.faceCount(), 0u);
}

TEST(Canvas, FollowsTheImageItIsGiven) {
  const Color red{200, 0, 0, 255};
  RGBA a = filled(image::Rect(0, 0, 8, 8), kWhite);
  RGBA b = filled(image::Rect(0, 0, 8, 8), kWhite);
  canvas c;
  c.target(a, 1);
  c.fill(rect{0, 0, 2, 2}, red);
  c.target(b, 1);
  c.fill(rect{4, 4, 2, 2}, red);
  EXPECT_EQ(a.At(1, 1), red);
  EXPECT_EQ(a.At(5, 5), kWhite);
  EXPECT_EQ(b.At(1, 1), kWhite);
  EXPECT_EQ(b.At(5, 5), red);
  // The same image object with new pixels (a resized frame) is attached
  // afresh: drawing lands in the new buffer, never in the old one.
  a = filled(image::Rect(0, 0, 40, 30), kWhite);
  c.target(a, 1);
  c.fill(rect{30, 20, 5, 5}, red);
  EXPECT_EQ(a.At(32, 22), red);
  EXPECT_EQ(a.At(29, 22), kWhite);
}

TEST(Canvas, ImagesNeedNotStartAtTheOrigin) {
  // Shapes count from the frame's first pixel and so does text.
  RGBA atZero = filled(image::Rect(0, 0, 80, 40), kWhite);
  RGBA shifted = filled(image::Rect(100, 50, 180, 90), kWhite);
  for (RGBA* img : {&atZero, &shifted}) {
    canvas c;
    c.target(*img, 1);
    c.box(rect{2, 2, 70, 30}, 4, colorBody, colorBorder);
    c.text(36, 22, 12, true, alignCenter, colorText, "Stages");
  }
  EXPECT_EQ(atZero.Pix, shifted.Pix);
}

}  // namespace
}  // namespace velkin::panelkit
