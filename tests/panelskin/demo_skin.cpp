/*
 * Paints a panel with up to three knobs and a lamp in layers, working in logical units that the
 * brush scales to pixels. Paint rebuilds the background plate only when the image rectangle or the
 * scale changes, copies it over the whole image, then draws the knobs as brush parts over it and
 * the lamp last. The brush must be reset to the new scale before anything is drawn on the plate.
 * All skins share one Art, while plate, brush and turning buffer belong to each skin.
 */
#include "demo_skin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "artfixtures/fixtures.h"
#include "fontstore/fontstore.h"
#include "panelskin/resample.h"

namespace velkin::panelskin::demo {

namespace {

constexpr image::Color kCream{253, 227, 174, 255};
constexpr image::Color kShadow{32, 8, 0, 255};
constexpr image::Color kPointer{248, 223, 174, 255};
constexpr image::Color kGlow{255, 214, 90, 255};
constexpr double kKnobY = 62;
constexpr double kRadius = 28;

}  // namespace

const Art& Artwork() {
  static const Art art = [] {
    Art a;
    const int w = 2 * kWidth, h = 2 * kHeight;
    const std::vector<uint8_t> rgb = artfixtures::PanelRGB(w, h);
    a.panel = image::RGBA::New(image::Rect(0, 0, w, h));
    // Widens three bytes a pixel to four: pixel 1 is read from byte 3 and written to byte 4.
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
      a.panel.pix[j] = rgb[i], a.panel.pix[j + 1] = rgb[i + 1], a.panel.pix[j + 2] = rgb[i + 2];
      a.panel.pix[j + 3] = 255;
    }
    a.knob = artfixtures::Knob(320);
    a.font = ParseFont(fontstore::LiberationSansBold(), 0.729).value();
    return a;
  }();
  return art;
}

void Skin::Paint(image::RGBA& img, double scale, std::span<const panelkit::State> states) {
  if (plate_.rect != img.rect || brush_.Scale() != scale) {
    brush_.Reset(scale, art_.font);
    plate_ = image::RGBA::New(img.rect);
    ResampleCatmullRom(plate_, art_.panel);
    // A cream frame with rounded corners around the lower strip.
    brush_.Shade(plate_, 8, 112, 224, 24, kCream, [&](double px, double py) {
      // Taking the absolute distance turns the filled box into an outline, 0.6 to either side of
      // its edge.
      const double d = RoundedBox(px - 120, py - 124, 110, 10, 8);
      return brush_.Cover(std::fabs(d) - 0.6);
    });
    brush_.Text(plate_, 120, 124, 9, kCream, "VORTALIS DEMO");
  }
  Copy(img, img.rect, plate_, plate_.rect.min);
  for (size_t i = 0; i < states.size() && i < 3; ++i) {
    const panelkit::State& s = states[i];
    // Centres fall at 45, 120 and 195. The parts are 72 wide and so do not overlap.
    const double x = 45 + 75.0 * static_cast<double>(i);
    brush_.Part(img, plate_, s.id, s, x - 36, 20, 72, 90,
                [&](image::RGBA& part) { paintKnob(part, x, s); });
  }
  // A lamp whose glow follows the first control.
  const double glow = states.empty() ? 0 : std::clamp(states[0].value, 0.0, 1.0);
  brush_.Shade(img, 200, 100, 30, 30, kGlow, [&](double px, double py) {
    const double d = std::hypot(px - 215, py - 115);
    return brush_.Cover(d - 3) + 0.6 * glow * std::exp(-(d / 8) * (d / 8));
  });
}

void Skin::paintKnob(image::RGBA& img, double x, const panelkit::State& s) {
  ++knobPaints_;
  const double y = kKnobY;
  brush_.Shade(img, x - kRadius - 6, y - kRadius - 2, 2 * kRadius + 12, 2 * kRadius + 14, kShadow,
               [&](double px, double py) {
                 const double far = std::hypot(px - x, py - y - 4);
                 return 0.5 * Smooth(1.25, 0.85, far / kRadius);
               });
  // The body turned with the value about its centre, through a transform of
  // the picture resized once for this scale.
  const double angle = (std::clamp(s.value, 0.0, 1.0) - 0.5) * 270 * std::numbers::pi / 180;
  const double sn = std::sin(angle), cs = std::cos(angle);
  const image::Rectangle box =
      brush_.Pixels(x - kRadius - 2, y - kRadius - 2, 2 * kRadius + 4, 2 * kRadius + 4);
  const int size = std::max(1, static_cast<int>(std::ceil(2 * kRadius * brush_.Scale())));
  const image::RGBA& body = brush_.Resized(art_.knob, size, size);
  // One buffer serves every knob: only its position changes between them.
  if (turned_.rect.Dx() != box.Dx() || turned_.rect.Dy() != box.Dy()) {
    turned_ = image::RGBA::New(box);
  }
  turned_.rect = box;
  const double cx = x * brush_.Scale(), cy = y * brush_.Scale();
  // The last two terms move the picture's centre (size/2, size/2) onto (cx, cy), so the body turns
  // in place.
  brush_.Compose().Transform(
      turned_, body, Affine{cs, -sn, sn, cs, cx - (cs - sn) * size / 2, cy - (sn + cs) * size / 2});
  brush_.Compose().Over(img, box, turned_, box.min);
  // Rotates the offset into the pointer's own axes. At value 0.5 along is -dy, so the capsule
  // points up, from 10 to 22 units off the centre, with radius 1.8.
  const auto pointer = [&](double dx, double dy) {
    const double along = sn * dx - cs * dy;
    const double across = cs * dx + sn * dy;
    return std::hypot(along - std::clamp(along, 10.0, 22.0), across) - 1.8;
  };
  brush_.Shade(img, x - kRadius, y - kRadius, 2 * kRadius, 2 * kRadius, kPointer,
               [&](double px, double py) { return brush_.Cover(pointer(px - x, py - y)); });
  if (s.focused) {
    brush_.Shade(img, x - kRadius - 4, y - kRadius - 4, 2 * kRadius + 8, 2 * kRadius + 8, kCream,
                 [&](double px, double py) {
                   return brush_.Cover(std::fabs(std::hypot(px - x, py - y) - kRadius - 2) - 0.5);
                 });
  }
  // The label goes by id, not by position: a third control with id 4 gets RATE.
  brush_.Text(img, x, 98, 8, kCream, s.id == 0 ? "DEPTH" : s.id == 1 ? "FEEDBACK" : "RATE");
  if (!s.typing) brush_.Text(img, x, 107, 7, kCream, s.text);
}

}  // namespace velkin::panelskin::demo
