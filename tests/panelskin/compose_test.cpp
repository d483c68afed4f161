// Copies, alpha compositing and transforms between images that need not
// start at (0, 0), clipped to both.
#include "panelskin/compose.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace velkin::panelskin {
namespace {

using image::Color;
using image::RGBA;

// Every width Mix can sample at a time; each test runs those the processor has.
constexpr int kLanes[] = {1, 4, 8};

// Every pixel different and opaque, so a misplaced pixel shows.
RGBA numbered(image::Rectangle r, uint8_t salt) {
  RGBA img = RGBA::New(r);
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x)
      img.Set(x, y,
              {static_cast<uint8_t>(x * 7 + salt), static_cast<uint8_t>(y * 11),
               static_cast<uint8_t>(x + y), 255});
  return img;
}

TEST(Copy, ClipsToBothImages) {
  struct Case {
    const char* name;
    image::Rectangle dst, src, r;
    image::Point sp;
  };
  const Case cases[] = {
      {"inside",
       image::Rect(0, 0, 20, 20),
       image::Rect(0, 0, 10, 10),
       image::Rect(3, 4, 8, 9),
       {1, 2}},
      {"past the destination",
       image::Rect(0, 0, 10, 10),
       image::Rect(0, 0, 30, 30),
       image::Rect(-5, -6, 25, 26),
       {0, 0}},
      {"past the source",
       image::Rect(0, 0, 30, 30),
       image::Rect(5, 5, 15, 15),
       image::Rect(0, 0, 30, 30),
       {0, 0}},
      {"both with origins",
       image::Rect(100, 50, 140, 70),
       image::Rect(-10, -10, 10, 10),
       image::Rect(95, 45, 120, 75),
       {-12, -3}},
      {"disjoint",
       image::Rect(0, 0, 10, 10),
       image::Rect(0, 0, 10, 10),
       image::Rect(20, 20, 30, 30),
       {0, 0}},
  };
  for (const Case& c : cases) {
    RGBA dst = numbered(c.dst, 0);
    const RGBA src = numbered(c.src, 100);
    RGBA want = dst;
    for (int y = c.r.min.y; y < c.r.max.y; ++y)
      for (int x = c.r.min.x; x < c.r.max.x; ++x) {
        const image::Point s{c.sp.x + x - c.r.min.x, c.sp.y + y - c.r.min.y};
        if (want.rect.Contains({x, y}) && src.rect.Contains(s)) want.Set(x, y, src.At(s.x, s.y));
      }
    Copy(dst, c.r, src, c.sp);
    EXPECT_TRUE(dst.pix == want.pix) << c.name;
  }
}

TEST(Transform, RotatesAboutPixelCentres) {
  const RGBA src = numbered(image::Rect(0, 0, 4, 3), 50);
  Compositor comp;
  // A quarter turn clockwise on screen: x' = −v + 13, y' = u + 20, so source
  // pixel (i, j) lands on destination pixel (12 − j, 20 + i).
  const double th = std::numbers::pi / 2;
  const Affine quarter{std::cos(th), -std::sin(th), std::sin(th), std::cos(th), 13, 20};
  RGBA dst = numbered(image::Rect(8, 18, 16, 26), 0);
  comp.Transform(dst, src, quarter);
  for (int y = dst.rect.min.y; y < dst.rect.max.y; ++y)
    for (int x = dst.rect.min.x; x < dst.rect.max.x; ++x) {
      const int i = y - 20, j = 12 - x;
      const bool inside = i >= 0 && i < 4 && j >= 0 && j < 3;
      const Color want = inside ? src.At(i, j) : Color{};
      const Color got = dst.At(x, y);
      EXPECT_TRUE(got == want) << x << "," << y;
    }

  // A whole-pixel shift copies exactly; a half-pixel shift averages neighbours.
  RGBA moved = RGBA::New(image::Rect(0, 0, 6, 5));
  comp.Transform(moved, src, Affine{1, 0, 0, 1, 2, 1});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(moved.At(i + 2, j + 1) == src.At(i, j));
  RGBA half = RGBA::New(image::Rect(0, 0, 4, 3));
  comp.Transform(half, src, Affine{1, 0, 0, 1, 0.5, 0});
  const int mid = (src.At(1, 1).r + src.At(2, 1).r) / 2;
  EXPECT_NEAR(half.At(2, 1).r, mid, 1);
}

// The transform samples exactly as pixman's own bilinear "source" composite
// does, whatever the map: the knob's turned copies and the reference
// pictures were made with pixman, so a kernel of its own must not move a
// single byte. The source mixes transparent, opaque and translucent
// premultiplied pixels, and reaches past the destination's edges.
TEST(Transform, EqualsPixmanBilinear) {
  std::mt19937 random(20);
  RGBA src = RGBA::New(image::Rect(0, 0, 61, 47));
  for (size_t k = 0; k < src.pix.size(); k += 4) {
    const unsigned pick = random() % 4;
    const unsigned a = pick == 0 ? 0 : pick == 1 ? 255 : random() % 256;
    for (int c = 0; c < 3; ++c) src.pix[k + c] = static_cast<uint8_t>(random() % (a + 1));
    src.pix[k + 3] = static_cast<uint8_t>(a);
  }
  const auto turn = [](double degrees, double by, double tx, double ty) {
    const double a = degrees * std::numbers::pi / 180;
    return Affine{by * std::cos(a), -by * std::sin(a), by * std::sin(a), by * std::cos(a), tx, ty};
  };
  const struct {
    const char* name;
    Affine m;
  } cases[] = {
      {"unmoved", {}},
      {"fraction of a pixel", {1, 0, 0, 1, 0.37, -0.81}},
      {"quarter turn", turn(90, 1, 50, 3)},
      {"a few degrees", turn(7.3, 1, 4.2, -2.9)},
      {"back forty degrees", turn(-40, 1, -12.5, 30.25)},
      {"turned and enlarged", turn(151, 2.6, 120, 90)},
      {"turned and shrunk", turn(-63, 0.41, 20, 31)},
      {"stretched", {1.7, 0, 0, 0.6, -3.3, 2.2}},
      {"sheared", {1, 0.45, -0.2, 1, 1.5, 0.5}},
      {"mostly outside", turn(33, 1, -50, -40)},
  };
  Compositor comp;
  for (const auto& c : cases) {
    RGBA got = numbered(image::Rect(0, 0, 83, 71), 3);
    comp.Transform(got, src, c.m);

    RGBA want = numbered(got.rect, 9);
    const Affine& m = c.m;
    const double det = m.a * m.d - m.b * m.c;
    // pixman maps destination to source.
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    pixman_f_transform f{};
    f.m[0][0] = ia;
    f.m[0][1] = ib;
    f.m[0][2] = ia * -m.tx + ib * -m.ty;
    f.m[1][0] = ic;
    f.m[1][1] = id;
    f.m[1][2] = ic * -m.tx + id * -m.ty;
    f.m[2][2] = 1;
    pixman_transform t;
    ASSERT_TRUE(pixman_transform_from_pixman_f_transform(&t, &f)) << c.name;
    pixman_image_t* s =
        pixman_image_create_bits_no_clear(PIXMAN_a8b8g8r8, src.rect.Dx(), src.rect.Dy(),
                                          reinterpret_cast<uint32_t*>(src.pix.data()), src.stride);
    pixman_image_t* d = pixman_image_create_bits_no_clear(
        PIXMAN_a8b8g8r8, want.rect.Dx(), want.rect.Dy(),
        reinterpret_cast<uint32_t*>(want.pix.data()), want.stride);
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, want.rect.Dx(),
                             want.rect.Dy());
    pixman_image_unref(s);
    pixman_image_unref(d);

    size_t differ = 0;
    for (size_t k = 0; k < got.pix.size(); ++k) differ += got.pix[k] != want.pix[k];
    EXPECT_EQ(differ, 0u) << c.name;
  }
}

// Mixing two transforms in one pass gives exactly the two transforms
// blended byte by byte, at the ends of the weight's range too, and also
// when a map cannot be inverted (that transform is transparent) or shrinks.
TEST(Transform, MixEqualsTwoTransformsBlended) {
  const RGBA src = numbered(image::Rect(3, 2, 40, 33), 60);
  const double th = 0.31;
  const Affine turned{std::cos(th), -std::sin(th), std::sin(th), std::cos(th), 9.3, -4.6};
  const Affine back{
      std::cos(th - 0.7), -std::sin(th - 0.7), std::sin(th - 0.7), std::cos(th - 0.7), 2.1, 15.8};
  const Affine singular{0, 0, 0, 0, 1, 1};
  // Shrunk to about a third: a row's samples step over three source pixels
  // at a time, from beyond the picture straight into it.
  const auto shrunk = [](double theta, double by, double tx, double ty) {
    return Affine{by * std::cos(theta),
                  -by * std::sin(theta),
                  by * std::sin(theta),
                  by * std::cos(theta),
                  tx,
                  ty};
  };
  const struct {
    const char* name;
    Affine first, second;
  } pairs[] = {
      {"turned", turned, back},
      {"singular", turned, singular},
      {"shrunk", shrunk(th, 0.3, 20.2, 18.7), shrunk(th - 0.7, 0.28, 24.9, 15.3)},
  };
  Compositor comp;
  const int widest = MixLanes();
  for (int lanes : kLanes) {
    if (!SetMixLanes(lanes)) continue;
    for (const auto& p : pairs) {
      for (unsigned weight : {0u, 1u, 77u, 200u, 255u, 256u}) {
        RGBA a = RGBA::New(image::Rect(5, 7, 52, 50)), b = a, got = a;
        comp.Transform(a, src, p.first);
        comp.Transform(b, src, p.second);
        comp.Mix(got, src, p.first, p.second, weight);
        size_t differ = 0;
        for (size_t k = 0; k < a.pix.size(); ++k) {
          const unsigned want = ((256 - weight) * a.pix[k] + weight * b.pix[k] + 128) >> 8;
          differ += got.pix[k] != want;
        }
        EXPECT_EQ(differ, 0u) << p.name << " weight " << weight << " lanes " << lanes;
      }
    }
  }
  EXPECT_TRUE(SetMixLanes(widest));
}

// The knob's use: a large picture with transparent corners turned about a
// point by two angles 40° apart, into boxes whose widths are and are not
// multiples of four and that start anywhere. Where every sample lies inside
// the picture, several pixels are mixed at once; the bytes stay those of the
// two transforms blended, at the picture's edges too.
TEST(Transform, MixOfTurnsEqualsTwoTransformsBlendedEverywhere) {
  RGBA src = numbered(image::Rect(0, 0, 150, 150), 17);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 150; ++x) {
      const double r = std::hypot(x - 74.5, y - 74.5);
      if (r > 70) src.Set(x, y, {});
      if (r > 66 && r <= 70) src.Set(x, y, {20, 30, 40, 90});
    }
  }
  const struct {
    double degrees, centreX, centreY;
    image::Rectangle box;
    unsigned weight;
  } cases[] = {
      {0, 80, 80, image::Rect(3, 4, 158, 159), 0},
      {7.25, 80.3, 79.6, image::Rect(3, 4, 157, 158), 77},
      {39.9, 100.45, 60.2, image::Rect(21, -17, 181, 139), 200},
      {-135, 75, 75, image::Rect(0, 0, 150, 150), 256},
      {91.3, 10, 10, image::Rect(-70, -70, 93, 91), 129},
  };
  Compositor comp;
  const int widest = MixLanes();
  for (int lanes : kLanes) {
    if (!SetMixLanes(lanes)) continue;
    for (const auto& c : cases) {
      const auto turn = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180, co = std::cos(a), sn = std::sin(a);
        return Affine{co, -sn, sn, co, c.centreX - (co - sn) * 75, c.centreY - (sn + co) * 75};
      };
      RGBA a = RGBA::New(c.box), b = a, got = numbered(c.box, 5);
      comp.Transform(a, src, turn(c.degrees));
      comp.Transform(b, src, turn(c.degrees - 40));
      comp.Mix(got, src, turn(c.degrees), turn(c.degrees - 40), c.weight);
      size_t differ = 0, lit = 0;
      for (size_t k = 0; k < a.pix.size(); ++k) {
        const unsigned want = ((256 - c.weight) * a.pix[k] + c.weight * b.pix[k] + 128) >> 8;
        differ += got.pix[k] != want;
        lit += want != 0;
      }
      EXPECT_EQ(differ, 0u) << c.degrees << " lanes " << lanes;
      EXPECT_GT(lit, a.pix.size() / 4) << c.degrees << " lanes " << lanes;
    }
  }
  EXPECT_TRUE(SetMixLanes(widest));
}

// Pictures smaller than the pixels mixed at a time, and rows of a few
// pixels that show anywhere among transparent ones (so where the picture's
// reach is found both in whole steps and in the pixels left over), turned
// into boxes that reach past them on every side.
TEST(Transform, MixOfSmallPicturesEqualsTwoTransformsBlended) {
  const struct {
    int width, height;
    std::vector<image::Point> shown;  // the pixels not transparent
  } cases[] = {
      {1, 1, {{0, 0}}},
      {2, 1, {{1, 0}}},
      {1, 3, {{0, 0}, {0, 2}}},
      {2, 2, {{0, 0}, {1, 1}}},
      {11, 5, {{9, 0}, {2, 3}}},
      {19, 3, {{0, 1}, {18, 1}}},
      {17, 4, {{8, 3}, {16, 0}}},
      {24, 9, {{7, 2}, {8, 2}, {23, 6}, {15, 8}}},
      {30, 2, {}},
  };
  const double th = 0.61;
  const auto turn = [](double theta, double tx, double ty) {
    return Affine{std::cos(theta), -std::sin(theta), std::sin(theta), std::cos(theta), tx, ty};
  };
  Compositor comp;
  const int widest = MixLanes();
  for (int lanes : kLanes) {
    if (!SetMixLanes(lanes)) continue;
    for (const auto& c : cases) {
      RGBA src = RGBA::New(image::Rect(0, 0, c.width, c.height));
      for (const image::Point& p : c.shown) {
        src.Set(p.x, p.y,
                {static_cast<uint8_t>(20 + 7 * p.x), static_cast<uint8_t>(200 - 7 * p.y), 90, 230});
      }
      const Affine first = turn(th, 6.3, 5.2), second = turn(th - 0.7, 4.1, 9.8);
      RGBA a = RGBA::New(image::Rect(-3, -2, c.width + 19, c.height + 21)), b = a;
      RGBA got = numbered(a.rect, 1);
      comp.Transform(a, src, first);
      comp.Transform(b, src, second);
      comp.Mix(got, src, first, second, 101);
      size_t differ = 0, lit = 0;
      for (size_t k = 0; k < a.pix.size(); ++k) {
        const unsigned want = (155 * a.pix[k] + 101 * b.pix[k] + 128) >> 8;
        differ += got.pix[k] != want;
        lit += want != 0;
      }
      EXPECT_EQ(differ, 0u) << c.width << "x" << c.height << " lanes " << lanes;
      EXPECT_EQ(lit != 0, !c.shown.empty()) << c.width << "x" << c.height << " lanes " << lanes;
    }
  }
  EXPECT_TRUE(SetMixLanes(widest));
}

TEST(Transform, SingularMapClears) {
  const RGBA src = numbered(image::Rect(0, 0, 4, 3), 50);
  Compositor comp;
  for (const Affine& m :
       {Affine{0, 0, 0, 0, 1, 1}, Affine{1, 2, 2, 4, 0, 0}, Affine{1, 0, 0, 1, std::nan(""), 0}}) {
    RGBA dst = numbered(image::Rect(0, 0, 5, 5), 0);
    comp.Transform(dst, src, m);
    for (uint8_t b : dst.pix) ASSERT_EQ(b, 0);
  }
}

TEST(Compositor, OverKeepsViewsOfReusedBuffers) {
  Compositor comp;
  RGBA dst = numbered(image::Rect(0, 0, 8, 8), 0);
  const RGBA clear = RGBA::New(image::Rect(0, 0, 8, 8));
  const RGBA before = dst;
  comp.Over(dst, dst.rect, clear, {0, 0});
  EXPECT_TRUE(dst.pix == before.pix) << "transparent over anything changes nothing";
  // Many different images through one compositor: more than it keeps views of.
  for (int k = 0; k < 80; ++k) {
    RGBA s = numbered(image::Rect(0, 0, 1 + k % 5, 1 + k % 3), static_cast<uint8_t>(k));
    RGBA d = RGBA::New(image::Rect(0, 0, 6, 4));
    comp.Over(d, d.rect, s, {0, 0});
    ASSERT_TRUE(d.At(0, 0) == s.At(0, 0)) << k;
    ASSERT_TRUE(d.At(5, 3) == Color{}) << k;  // beyond every source
  }
}

}  // namespace
}  // namespace velkin::panelskin
