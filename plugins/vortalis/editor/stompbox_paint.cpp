/*
 * Draws knobs and grips by shading signed distances, negative inside a shape, for shadows, focus
 * light and pointer, and by laying resized artwork over them. A knob is built from the bottom up:
 * ShadeKnobShadow, then PaintFocusRing if it is focused, then PaintKnobFace, which covers the
 * middle of both. The two box functions give callers the pixels to set aside or report as changed,
 * so they have to keep step with the painters. SkinFaces and SkinSprites hand out caches that
 * outlive any one skin.
 */
#include "vortalis/editor/stompbox_paint.h"

#include <numbers>

#include "panelskin/compose.h"

namespace vortalis {

namespace {

using velkin::panelskin::Smooth;

constexpr image::Color kShadow{32, 8, 0, 255};
constexpr image::Color kPointer{248, 223, 174, 255};
// The radius every other measure of a knob is given for.
constexpr double kUnit = 56;

}  // namespace

void MendFromStill(image::RGBA& img, const image::RGBA& still,
                   std::span<const image::Rectangle> stale, std::vector<image::Rectangle>& damage,
                   size_t first) {
  for (const image::Rectangle& r : stale) damage.push_back(r.Intersect(img.rect));
  // Entries before first stay untouched. Each area is read from the same coordinates it is written
  // to, so still and img must share an origin.
  for (size_t k = first; k < damage.size(); ++k) {
    velkin::panelskin::Copy(img, damage[k], still, damage[k].min);
  }
}

void PaintFocusRing(const velkin::panelskin::Brush& brush, image::RGBA& img, double x, double y,
                    double r) {
  PaintFocusOutline(
      brush, img, x - r - 4, y - r - 4, 2 * r + 8, 2 * r + 8,
      [x, y, r](double px, double py) { return std::hypot(px - x, py - y) - r; }, 0);
}

void PaintGrip(velkin::panelskin::Brush& brush, image::RGBA& img, const image::RGBA& grip, double x,
               double y, bool focused) {
  // Half of the 31 × 27 cap with corners of radius 9; shadow and focus light both follow this
  // outline.
  const auto distance = [x, y](double px, double py) {
    return velkin::panelskin::RoundedBox(px - x, py - y, 15.5, 13.5, 9);
  };
  // The shadow lies 3 units lower and fades out 6 units from the outline, so it ends 22.5 below y,
  // inside the box's 27.5.
  brush.Shade(img, x - 23.5, y - 19.5, 47, 47, kShadow,
              [&](double px, double py) { return 0.6 * Smooth(6, -2, distance(px, py - 3)); });
  if (focused) PaintFocusOutline(brush, img, x - 20.5, y - 18.5, 41, 37, distance, 3.5);
  // The cap goes on last to hide the shadow and light that fall inside its outline.
  brush.Sprite(img, grip, x - 15.5, y - 13.5, 31, 27);
}

// Must stay the same box as in ShadeKnobShadow, because callers size the shadow's buffer by it. It
// reaches further down (89.6) than up (67.2) since the shadow drops.
image::Rectangle KnobShadowBox(const velkin::panelskin::Brush& brush, double x, double y,
                               double radius) {
  const double u = radius / kUnit;
  return brush.Pixels(x - 78.4 * u, y - 67.2 * u, 156.8 * u, 156.8 * u);
}

void ShadeKnobShadow(const velkin::panelskin::Brush& brush, image::RGBA& img, double x, double y,
                     double radius) {
  const double u = radius / kUnit;
  brush.Shade(img, x - 78.4 * u, y - 67.2 * u, 156.8 * u, 156.8 * u, kShadow,
              [&](double px, double py) {
                // The wide, soft shadow ends at 1.24 × 56 = 69.44 from a centre 8.96 lower, so
                // 78.4 below the knob; the near one is a tight, darker edge.
                const double far = std::hypot(px - x, py - (y + 8.96 * u)) / (56 * u);
                const double near = std::hypot(px - x, py - (y + 2.24 * u)) / (56 * u);
                return 0.42 * Smooth(1.24, 0.84, far) + 0.5 * Smooth(1.08, 0.95, near);
              });
}

image::Rectangle KnobFaceBox(const velkin::panelskin::Brush& brush, double x, double y,
                             double radius) {
  const double half = radius * kKnobBodyRatio;
  return brush.Pixels(x - half - 2, y - half - 2, 2 * half + 4, 2 * half + 4);
}

// The static pointer holds its own reference, so the glyphs survive the last editor's closing.
// Initialising a local static is thread-safe.
std::shared_ptr<velkin::panelskin::Faces> SkinFaces() {
  static const auto faces = std::make_shared<velkin::panelskin::Faces>();
  return faces;
}

// Share this only with brushes drawing from artwork that lives as long as the process, as
// StudioStompbox::New does.
std::shared_ptr<velkin::panelskin::Sprites> SkinSprites() {
  static const auto sprites = std::make_shared<velkin::panelskin::Sprites>();
  return sprites;
}

void PaintKnobFace(velkin::panelskin::Brush& brush, image::RGBA& img, image::RGBA& turned,
                   const image::RGBA& body, const image::RGBA& cap, double x, double y,
                   double radius, double angle) {
  const double u = radius / kUnit;
  const double scale = brush.Scale();
  const double half = radius * kKnobBodyRatio;
  // Adding 360, a multiple of 40, keeps fmod's result from going negative: -135 gives 225, then
  // 25. The copies are then turned by 25° and -15°, with t = 160 of 256.
  const double turn = std::fmod(360 + angle, 40.0);
  const image::Rectangle box = KnobFaceBox(brush, x, y, radius);
  const int size = std::max(1, static_cast<int>(std::ceil(2 * half * scale)));
  const image::RGBA& src = brush.Resized(body, size, size);
  Fit(turned, box);
  const auto turnBy = [&](double degrees) {
    const double theta = degrees * std::numbers::pi / 180;
    const double c = std::cos(theta), s = std::sin(theta);
    // The offsets bring the picture's centre, size / 2 both ways, onto the knob's centre in frame
    // pixels at any turn.
    return velkin::panelskin::Affine{
        c, -s, s, c, x * scale - (c - s) * size / 2, y * scale - (s + c) * size / 2};
  };
  // The two turns cross-faded in one pass.
  const unsigned t = static_cast<unsigned>(0.5 + 256 * turn / 40);
  brush.Compose().Mix(turned, src, turnBy(turn), turnBy(turn - 40.0), t);
  brush.Compose().Over(img, box, turned, box.min);

  const double side = radius * kKnobCapRatio;
  brush.Sprite(img, cap, x - side / 2, y - side / 2, side, side);

  const double sn = std::sin(angle * std::numbers::pi / 180);
  const double cs = std::cos(angle * std::numbers::pi / 180);
  // Distance to a round-ended bar: along runs outward from the knob's centre and is clamped to the
  // bar's two ends; extra widens it.
  const auto pointer = [&](double dx, double dy, double extra) {
    const double along = sn * dx - cs * dy;
    const double across = cs * dx + sn * dy;
    return std::hypot(along - std::clamp(along, 24.08 * u, 47.6 * u), across) - (3.248 * u + extra);
  };
  // Only the box around the pointer and its shadow can take ink (the
  // shadow's strength is 0 beyond 1.9 units and 3.25 of the knob's measure
  // from its axis, the pointer's beyond 3.25 and half a pixel), so only that
  // part of the knob's square is shaded.
  const double tipX = x + sn * 47.6 * u, tipY = y - cs * 47.6 * u;
  const double baseX = x + sn * 24.08 * u, baseY = y - cs * 24.08 * u;
  // 5.5 * u is the larger at radius 56 (5.5 against 5.15); below u of about 0.84 the shadow's
  // fixed 1.9 units decide.
  const double reach = std::max(5.5 * u, 3.25 * u + 1.9) + 0.5 / scale;
  const double left = std::max(std::min(tipX, baseX) - reach, x - 56 * u);
  const double right = std::min(std::max(tipX, baseX) + reach, x + 56 * u);
  const double top = std::max(std::min(tipY, baseY) - reach, y - 56 * u);
  const double bottom = std::min(std::max(tipY, baseY) + 1.2 * u + reach, y + 56 * u);
  if (!(left < right && top < bottom)) return;
  brush.Shade(img, left, top, right - left, bottom - top, kShadow, [&](double px, double py) {
    return 0.5 * Smooth(1.5, -1.5, pointer(px - x, py - y - 1.2 * u, 0.4));
  });
  brush.Shade(img, left, top, right - left, bottom - top, kPointer,
              [&](double px, double py) { return brush.Cover(pointer(px - x, py - y, 0)); });
}

}  // namespace vortalis
