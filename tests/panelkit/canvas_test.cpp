/*
 * Checks the drawing canvas, its arc sampler and its rectangle test by rendering into small
 * in-memory images and reading pixels back. A canvas draws nothing until Target gives it an image
 * and a scale; shapes and text then come in logical units, which the scale turns into frame
 * pixels. Many tests draw one image with the method under test and another with a simpler call,
 * then compare the two pixel buffers whole. Text also fills a cache of faces that lasts as long as
 * the scale does, whereas TextWidth is static and measures at scale one.
 */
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
constexpr double kPi = std::numbers::pi;
const Color kWhite{255, 255, 255, 255};
const Color kBlack{0, 0, 0, 255};

RGBA Filled(image::Rectangle r, Color c) {
  RGBA img = RGBA::New(r);
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x) img.Set(x, y, c);
  return img;
}

bool AllPixels(const RGBA& img, Color c) {
  for (int y = img.rect.min.y; y < img.rect.max.y; ++y)
    for (int x = img.rect.min.x; x < img.rect.max.x; ++x)
      if (!(img.At(x, y) == c)) return false;
  return true;
}

TEST(Rect, ContainsLeftAndTopEdgesOnly) {
  // The numbers are x, y, width and height, so the rectangle spans 10 to 40 across and 20 to 60
  // down with the far edges left out: 39.999 is in, 40 is out. Two rectangles that share an edge
  // therefore never both claim a point. NaN must fail too, since no range comparison with it
  // holds.
  const Rect r{10, 20, 30, 40};
  struct Case {
    double x, y;
    bool want;
  };
  const Case cases[] = {{10, 20, true},           {39.999, 59.999, true}, {40, 30, false},
                        {20, 60, false},          {9.999, 30, false},     {20, 19.999, false},
                        {std::nan(""), 30, false}};
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(ArcPoints, DialTrackHas79Points) {
  std::vector<Point> pts;
  // The sweep is 9π/4 − 3π/4 = 3π/2, an arc 113.1 units long. Its 78 segments need 79 points, and
  // each covers 113.1 / 78 ≈ 1.45 units, so the chord stays under the limit checked below.
  ArcPoints(100, 50, 24, 3 * kPi / 4, 9 * kPi / 4, pts);
  // n = ⌈4.71238898038469 × 24 / 1.5⌉ = 76 segments, plus two more.
  ASSERT_EQ(pts.size(), 79u);
  EXPECT_DOUBLE_EQ(pts.front().x, 100 + 24 * std::cos(3 * kPi / 4));
  EXPECT_DOUBLE_EQ(pts.front().y, 50 + 24 * std::sin(3 * kPi / 4));
  EXPECT_DOUBLE_EQ(pts.back().x, 100 + 24 * std::cos(9 * kPi / 4));
  EXPECT_DOUBLE_EQ(pts.back().y, 50 + 24 * std::sin(9 * kPi / 4));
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
  // The size is n + 3 with n = ⌈sweep × radius / 1.5⌉. The sweep counts without its sign, so a
  // backwards arc has as many points as a forward one. A radius of 1e12 would ask for about 6.7e11
  // segments, so n stops at 2^20. A negative radius or a value that is not finite gives no points.
  const Case cases[] = {
      {"empty arc", 24, 1, 1, 3},
      {"backwards", 24, 9 * kPi / 4, 3 * kPi / 4, 79},
      {"exactly 1.5 per segment", 3, 0, 1, 5},  // ⌈2⌉ = 2
      {"zero radius", 0, 0, 2 * kPi, 3},
      {"negative radius", -24, 0, kPi, 0},
      {"NaN angle", 24, 0, std::nan(""), 0},
      {"infinite radius", INFINITY, 0, 1, 0},
      {"absurd radius is capped", 1e12, 0, 1, (1u << 20) + 3},
  };
  std::vector<Point> pts;
  for (const Case& c : cases) {
    // The vector is reused from case to case, so the rows that want 0 also show that old points
    // are cleared away.
    ArcPoints(0, 0, c.radius, c.from, c.to, pts);
    EXPECT_EQ(pts.size(), c.want) << c.name;
  }
  ArcPoints(5, 6, 24, 1, 1, pts);
  ASSERT_EQ(pts.size(), 3u);
  for (const Point& p : pts) {
    EXPECT_EQ(p.x, pts[0].x);
    EXPECT_EQ(p.y, pts[0].y);
  }
}

// Gives each test a fresh white image and a canvas that has no target yet, so a test must call
// Target before it draws.
class CanvasTest : public ::testing::Test {
 protected:
  RGBA img_ = Filled(image::Rect(0, 0, 64, 48), kWhite);
  Canvas c_;
};

TEST_F(CanvasTest, ArcIsTheLineThroughItsPoints) {
  RGBA other = Filled(image::Rect(0, 0, 64, 48), kWhite);
  Canvas d;
  c_.Target(img_, 1.5);
  c_.Arc(20, 16, 12, 3 * kPi / 4, 2 * kPi, 2.4, kColorAccent);
  std::vector<Point> pts;
  ArcPoints(20, 16, 12, 3 * kPi / 4, 2 * kPi, pts);
  d.Target(other, 1.5);
  d.Line(pts, 2.4, kColorAccent);
  EXPECT_EQ(img_.pix, other.pix);
  // Two blank images would be equal too, so this makes sure that something was drawn.
  EXPECT_FALSE(AllPixels(img_, kWhite));
}

// Only the alpha is replaced by 255 while the colour parts stay as given: (100, 50, 20, 128) lands
// as (100, 50, 20, 255), with no white showing through. The probe pixels lie away from blended
// edges.
TEST_F(CanvasTest, FillsAreOpaqueWhateverTheInkAlpha) {
  const Color ink{100, 50, 20, 128};
  const Color want{100, 50, 20, 255};
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    int x, y;  // a pixel well inside the shape
  };
  const Case cases[] = {
      {"clear", [&](Canvas& k) { k.Clear(ink); }, 0, 0},
      {"fill",
       [&](Canvas& k) {
         k.Fill(Rect{4, 4, 10, 10}, ink);
       },
       8, 8},
      {"round",
       [&](Canvas& k) {
         k.Round(Rect{4, 4, 20, 10}, 4, ink);
       },
       12, 8},
      {"box",
       [&](Canvas& k) {
         // The ink under test is the border here, and the probe (12, 4) lies on the top edge row,
         // clear of the rounded corner.
         k.Box(Rect{4, 4, 20, 10}, 4, kBlack, ink);
       },
       12, 4},
      {"disc", [&](Canvas& k) { k.Disc(20, 20, 8, ink); }, 20, 20},
      {"line",
       [&](Canvas& k) {
         k.Line({{2, 30.5}, {40, 30.5}}, 3, ink);
       },
       20, 30},
      {"arc", [&](Canvas& k) { k.Arc(30, 24, 10, 0, kPi, 3, ink); }, 30, 34},
  };
  for (const Case& t : cases) {
    RGBA frame = Filled(image::Rect(0, 0, 64, 48), kWhite);
    Canvas k;
    k.Target(frame, 1);
    t.draw(k);
    EXPECT_EQ(frame.At(t.x, t.y), want) << t.name;
  }
}

TEST_F(CanvasTest, TextKeepsTheInkAlpha) {
  // Opaque black ground: a fully covered pixel shows exactly the premultiplied
  // ink at half alpha, where an opaque ink would show twice as bright.
  RGBA half = Filled(image::Rect(0, 0, 64, 48), kBlack);
  RGBA full = Filled(image::Rect(0, 0, 64, 48), kBlack);
  c_.Target(half, 1);
  c_.Text(10, 40, 36, true, kAlignLeft, Color{121, 120, 118, 128}, "I");
  Canvas d;
  d.Target(full, 1);
  d.Text(10, 40, 36, true, kAlignLeft, Color{242, 240, 236, 255}, "I");
  int solid = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The opaque drawing serves as a mask: a pixel that shows its exact ink is fully covered by
      // the letter. There the half-alpha ink over black must give 121 + 0 = 121 for red, and 128 +
      // 127 = 255 for alpha.
      if (full.At(x, y) == Color{242, 240, 236, 255}) {
        EXPECT_EQ(half.At(x, y), (Color{121, 120, 118, 255})) << x << "," << y;
        ++solid;
      }
    }
  }
  // Without a floor on the count, a letter with no solid pixel would pass unchecked.
  EXPECT_GT(solid, 50);
}

TEST_F(CanvasTest, CoordinatesAreScaled) {
  const Color red{200, 0, 0, 255};
  c_.Target(img_, 2);
  c_.Fill(Rect{1, 1, 2, 2}, red);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      ASSERT_EQ(img_.At(x, y), inside ? red : kWhite) << x << "," << y;
    }
}

TEST_F(CanvasTest, LineWidthIsScaled) {
  const Color red{200, 0, 0, 255};
  c_.Target(img_, 2);
  // A horizontal line 2 units wide at y = 10 covers frame rows 18 to 21.
  c_.Line({{5, 10}, {25, 10}}, 2, red);
  for (int y = 14; y < 26; ++y) {
    const bool inside = y >= 18 && y < 22;
    EXPECT_EQ(img_.At(30, y), inside ? red : kWhite) << y;
  }
}

TEST_F(CanvasTest, BoxIsABorderRingAroundTheInk) {
  const Color ink{10, 20, 30, 255};
  const Color border{200, 100, 0, 255};
  c_.Target(img_, 1);
  // The box covers columns 10 to 49 and rows 10 to 29. The ring lies inside that area and is one
  // unit thick, so the ink starts at column 11 and row 11.
  c_.Box(Rect{10, 10, 40, 20}, 4, ink, border);
  EXPECT_EQ(img_.At(30, 10), border);  // top edge
  EXPECT_EQ(img_.At(30, 29), border);  // bottom edge
  EXPECT_EQ(img_.At(10, 20), border);  // left edge
  EXPECT_EQ(img_.At(49, 20), border);  // right edge
  EXPECT_EQ(img_.At(30, 11), ink);
  EXPECT_EQ(img_.At(11, 20), ink);
  EXPECT_EQ(img_.At(30, 20), ink);
  EXPECT_EQ(img_.At(30, 30), kWhite);
  // The rounded corner leaves the corner pixel white and the one inside it a blend.
  EXPECT_EQ(img_.At(10, 10), kWhite);
  EXPECT_NE(img_.At(11, 11), border);
  EXPECT_NE(img_.At(11, 11), kWhite);
}

TEST_F(CanvasTest, CentredTextMovesHalfItsWidthTruncated) {
  // At 455/64 pixels an "l" advances exactly 101/64 pixel.
  const double size = 455.0 / 64;
  ASSERT_EQ(Canvas::TextWidth(size, false, "l"), 101.0 / 64);
  // Centred at x = 146/64 the pen is 146 − 50 = 96, which snaps to 128; with
  // a half unit less (95.5) it would snap to 64.
  RGBA centred = Filled(image::Rect(0, 0, 16, 16), kWhite);
  RGBA left2 = Filled(image::Rect(0, 0, 16, 16), kWhite);
  RGBA left1 = Filled(image::Rect(0, 0, 16, 16), kWhite);
  Canvas a, b, d;
  a.Target(centred, 1);
  a.Text(146.0 / 64, 12, size, false, kAlignCenter, kBlack, "l");
  b.Target(left2, 1);
  b.Text(2, 12, size, false, kAlignLeft, kBlack, "l");
  d.Target(left1, 1);
  d.Text(1, 12, size, false, kAlignLeft, kBlack, "l");
  EXPECT_FALSE(AllPixels(centred, kWhite));
  // Half the width is 50.5, and only cutting it to 50 puts the pen at 96/64, exactly between two
  // pixels, from where it rounds up to pixel 2. The check against pixel 1 shows that the two
  // outcomes can be told apart.
  EXPECT_EQ(centred.pix, left2.pix);
  EXPECT_NE(centred.pix, left1.pix);
  // Right alignment moves the whole width: 146 + 101 − 101 = 146 → 128.
  RGBA right = Filled(image::Rect(0, 0, 16, 16), kWhite);
  Canvas e;
  e.Target(right, 1);
  e.Text(247.0 / 64, 12, size, false, kAlignRight, kBlack, "l");
  EXPECT_EQ(right.pix, left2.pix);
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
  RGBA origin = Filled(image::Rect(0, 0, 64, 48), kWhite);
  c_.Target(origin, 1);
  c_.Text(20, 30, 14, false, kAlignLeft, kBlack, "Rate");
  for (const Case& t : cases) {
    RGBA frame = Filled(image::Rect(0, 0, 64, 48), kWhite);
    Canvas k;
    k.Target(frame, 1);
    k.Text(t.x, t.y, 14, false, kAlignLeft, kBlack, "Rate");
    EXPECT_EQ(frame.pix == origin.pix, t.sameAsOrigin) << t.name;
  }
  RGBA down = Filled(image::Rect(0, 0, 64, 48), kWhite);
  Canvas k;
  k.Target(down, 1);
  k.Text(20, 31, 14, false, kAlignLeft, kBlack, "Rate");
  RGBA half = Filled(image::Rect(0, 0, 64, 48), kWhite);
  Canvas h;
  h.Target(half, 1);
  h.Text(20, 30.5, 14, false, kAlignLeft, kBlack, "Rate");
  // Differing from the drawing at 30 does not tell where the half went; this equality shows that
  // 30.5 moves down the screen to 31.
  EXPECT_EQ(half.pix, down.pix);
}

TEST_F(CanvasTest, FacesFollowTheScaleWhileTextWidthStaysAtScaleOne) {
  const std::string label = "Feedback";
  c_.Target(img_, 2);
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, label);
  // Face finds the face that Text built by the size the caller gave, not the scaled one. The
  // face's own size is in 64ths of a pixel: 12 × 2 × 64 = 1536.
  const fontstore::Face* face = c_.Face(12, false);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->Size(), 24 * 64);

  fontstore::Face unscaled(fontstore::FallbackFonts().regular, 12 * 64);
  const double width = Canvas::TextWidth(12, false, label);
  EXPECT_EQ(width, unscaled.Advance(label) / 64.0);
  EXPECT_GT(width, 30);
  // The two agree up to the rounding of the face size.
  fontstore::Face scaled(fontstore::FallbackFonts().regular, 24 * 64);
  EXPECT_NEAR(scaled.Advance(label) / 64.0, 2 * width, 0.25);
  // Bold measures with the bold font.
  EXPECT_GT(Canvas::TextWidth(12, true, label), width);
}

TEST_F(CanvasTest, ChangingTheScaleDropsTheFaces) {
  c_.Target(img_, 1);
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, "a");
  c_.Text(4, 30, 12, true, kAlignLeft, kBlack, "a");
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, "b");
  EXPECT_EQ(c_.FaceCount(), 2u);
  // The pointer shows that the face itself survives a Target with the same scale, not just the
  // count. It must not be used once the scale changes and the cache is emptied.
  const fontstore::Face* first = c_.Face(12, false);
  c_.Target(img_, 1);  // same scale: kept
  EXPECT_EQ(c_.FaceCount(), 2u);
  EXPECT_EQ(c_.Face(12, false), first);
  c_.Target(img_, 2);
  EXPECT_EQ(c_.FaceCount(), 0u);
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, "a");
  EXPECT_EQ(c_.Face(12, false)->Size(), 24 * 64);
  c_.Target(img_, 1);  // back to the old scale: built anew
  EXPECT_EQ(c_.FaceCount(), 0u);
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, "a");
  EXPECT_EQ(c_.Face(12, false)->Size(), 12 * 64);
  // NaN never equals itself: every target starts over.
  c_.Target(img_, std::nan(""));
  c_.Text(4, 30, 12, false, kAlignLeft, kBlack, "a");
  EXPECT_EQ(c_.FaceCount(), 1u);
  c_.Target(img_, std::nan(""));
  EXPECT_EQ(c_.FaceCount(), 0u);
}

// The key is the size as the caller gives it, 15, while the face is built at 15 × 1.5 × 64 = 1440.
// Asking for 22.5 or the other weight finds nothing, which also shows that Face only looks up and
// does not build.
TEST_F(CanvasTest, FaceKeysHoldTheLogicalSize) {
  c_.Target(img_, 1.5);
  c_.Text(4, 30, 15, true, kAlignLeft, kBlack, "Title");
  EXPECT_EQ(c_.Face(15, true)->Size(), 1440);  // 22.5 pixels
  EXPECT_EQ(c_.Face(22.5, true), nullptr);
  EXPECT_EQ(c_.Face(15, false), nullptr);
}

TEST(TextWidth, EmptyStringIsZero) {
  EXPECT_EQ(Canvas::TextWidth(12, false, ""), 0);
  EXPECT_EQ(Canvas::TextWidth(15, true, ""), 0);
}

TEST(TextWidth, SizesThatMakeNoFaceMeasureZero) {
  EXPECT_EQ(Canvas::TextWidth(0, false, "abc"), 0);
  EXPECT_EQ(Canvas::TextWidth(-12, false, "abc"), 0);
  EXPECT_EQ(Canvas::TextWidth(std::nan(""), false, "abc"), 0);
  EXPECT_EQ(Canvas::TextWidth(1e300, false, "abc"), 0);
}

TEST(TextWidth, ConcurrentMeasuringAgrees) {
  const char* labels[] = {"Depth", "Feedback", "Rate", "Minimum", "Maximum", "Stages"};
  std::vector<double> want;
  for (const char* l : labels) want.push_back(Canvas::TextWidth(13, false, l));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const size_t k = static_cast<size_t>(t + i) % 6;
        // New sizes too, so threads race to build faces.
        const double size = 13 + (i % 7);
        const double w = Canvas::TextWidth(size, (i & 1) != 0, labels[k]);
        // Reference widths exist only for size 13 in the regular weight, which comes up when i is
        // a multiple of 14. In other rounds only a positive width can be checked. The threads
        // count failures in an atomic, and the test checks it after the joins.
        if (size == 13 && (i & 1) == 0 && w != want[k]) ++mismatches;
        if (!(w > 0)) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The calls share one image, so a single stray pixel from one of them fails the test. The arc with
// a NaN angle yields no points and so ends up as an empty line.
TEST_F(CanvasTest, DegenerateShapesDrawNothing) {
  c_.Target(img_, 1);
  c_.Fill(Rect{10, 10, 0, 10}, kBlack);
  c_.Round(Rect{10, 10, 10, 0}, 3, kBlack);
  c_.Disc(20, 20, 0, kBlack);
  c_.Line(std::span<const Point>(), 2, kBlack);
  c_.Line({{10, 10}}, 2, kBlack);
  c_.Arc(20, 20, 10, 0, std::nan(""), 2, kBlack);
  c_.Arc(20, 20, -10, 0, 1, 2, kBlack);
  c_.Text(10, 20, 12, false, kAlignLeft, kBlack, "");
  c_.Text(1e300, 20, 12, false, kAlignLeft, kBlack, "far away");
  c_.Text(10, std::nan(""), 12, false, kAlignLeft, kBlack, "nowhere");
  c_.Text(10, 20, 0, false, kAlignLeft, kBlack, "no size");
  EXPECT_TRUE(AllPixels(img_, kWhite));
}

// Without a target the calls return quietly. The zero face count shows that Text gives up before
// it builds a face.
TEST(Canvas, NothingHappensBeforeTheFirstTarget) {
  Canvas c;
  c.Clear(kBlack);
  c.Fill(Rect{0, 0, 10, 10}, kBlack);
  c.Box(Rect{0, 0, 10, 10}, 2, kBlack, kWhite);
  c.Disc(5, 5, 5, kBlack);
  c.Line({{0, 0}, {5, 5}}, 1, kBlack);
  c.Arc(5, 5, 5, 0, 1, 1, kBlack);
  c.Text(0, 10, 12, false, kAlignLeft, kBlack, "x");
  EXPECT_EQ(c.FaceCount(), 0u);
}

TEST(Canvas, FollowsTheImageItIsGiven) {
  const Color red{200, 0, 0, 255};
  RGBA a = Filled(image::Rect(0, 0, 8, 8), kWhite);
  RGBA b = Filled(image::Rect(0, 0, 8, 8), kWhite);
  Canvas c;
  c.Target(a, 1);
  c.Fill(Rect{0, 0, 2, 2}, red);
  c.Target(b, 1);
  c.Fill(Rect{4, 4, 2, 2}, red);
  EXPECT_EQ(a.At(1, 1), red);
  EXPECT_EQ(a.At(5, 5), kWhite);
  EXPECT_EQ(b.At(1, 1), kWhite);
  EXPECT_EQ(b.At(5, 5), red);
  // The same image object with new pixels (a resized frame) is attached
  // afresh: drawing lands in the new buffer, never in the old one.
  a = Filled(image::Rect(0, 0, 40, 30), kWhite);
  c.Target(a, 1);
  // This rectangle lies wholly outside the former 8 × 8 area, so it shows up only if Target has
  // taken over the new bounds as well as the new buffer.
  c.Fill(Rect{30, 20, 5, 5}, red);
  EXPECT_EQ(a.At(32, 22), red);
  EXPECT_EQ(a.At(29, 22), kWhite);
}

TEST(Canvas, ImagesNeedNotStartAtTheOrigin) {
  // Shapes count from the frame's first pixel and so does text.
  RGBA atZero = Filled(image::Rect(0, 0, 80, 40), kWhite);
  RGBA shifted = Filled(image::Rect(100, 50, 180, 90), kWhite);
  for (RGBA* img : {&atZero, &shifted}) {
    Canvas c;
    c.Target(*img, 1);
    c.Box(Rect{2, 2, 70, 30}, 4, kColorBody, kColorBorder);
    c.Text(36, 22, 12, true, kAlignCenter, kColorText, "Stages");
  }
  // Both images measure 80 × 40, so their buffers can be compared whole although their coordinates
  // differ by (100, 50).
  EXPECT_EQ(atZero.pix, shifted.pix);
}

}  // namespace
}  // namespace velkin::panelkit
