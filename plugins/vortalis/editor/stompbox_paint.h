// Painting shared by the stomp box family's skins: the knob (its shadow,
// turned body, cap and pointer), the grip of a slider or slide switch, the
// focus light around a control, and the steps each skin's whole and kept
// frames begin and end with. Positions and sizes are in logical units; a
// knob's measures scale with its radius.
//
// [main thread] Called from a skin's painting only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/image.h"
#include "panelkit/skin.h"
#include "panelskin/brush.h"
#include "panelskin/recent.h"

namespace vortalis {

namespace image = velkin::image;

// A control's value for painting: NaN reads as 0, the rest clamped to [0, 1].
inline double Clamp01(double v) {
  return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

// Whether a skin paints into img at scale at all: a scale that is not a
// positive finite number, or an empty frame, paints nothing.
inline bool Paintable(const image::RGBA& img, double scale) {
  return scale > 0 && std::isfinite(scale) && !img.rect.Empty();
}

// Whether plate, painted when brush was last reset, is the one for a frame
// covering frame at scale; a plate not painted yet is for no frame.
inline bool MadeFor(const image::RGBA& plate, const velkin::panelskin::Brush& brush,
                    image::Rectangle frame, double scale) {
  return !plate.pix.empty() && plate.rect == frame && brush.Scale() == scale;
}

// Makes states the skin's own when they differ from held, keeping held's
// storage; true when they did, and so the still image is to be painted anew.
inline bool Adopt(std::vector<velkin::panelkit::State>& held,
                  std::span<const velkin::panelkit::State> states) {
  if (std::ranges::equal(states, held)) return false;
  held.resize(states.size());
  std::ranges::copy(states, held.begin());
  return true;
}

// Readies a kept frame for the screen's light: stale (what others drew
// over, within img) joins damage, and every damaged area from first on is
// taken from still again.
void MendFromStill(image::RGBA& img, const image::RGBA& still,
                   std::span<const image::Rectangle> stale, std::vector<image::Rectangle>& damage,
                   size_t first);

// Sizes img to r, reusing its pixel storage when it is large enough.
inline void Fit(image::RGBA& img, image::Rectangle r) {
  if (img.rect == r && !img.pix.empty()) return;
  img.Reset(r);
}

// The knob picture's body and cap are drawn a little larger than the knob's
// radius: the picture's 347 pixels of body diameter fill the knob.
inline constexpr double kKnobBodyRatio = 352.0 / 347;
inline constexpr double kKnobCapRatio = 452.0 / 347;

// The pixels of the focus light along distance's line at off from it; the
// light reaches a few units each side, so (x, y, w, h) is the line's box
// grown by four units.
template <typename D>
void PaintFocusOutline(const velkin::panelskin::Brush& brush, image::RGBA& img, double x, double y,
                       double w, double h, D&& distance, double off) {
  constexpr image::Color kFocus{255, 246, 220, 255};
  const double scale = brush.Scale();
  brush.Shade(img, x, y, w, h, kFocus, [&](double px, double py) {
    const double d = std::fabs(distance(px, py) - off);
    const double line = std::clamp(0.5 - (d - 0.9) * scale, 0.0, 1.0);
    return std::max(line, 0.35 * velkin::panelskin::Smooth(4, 0, d));
  });
}

// The focus light on a circle of radius r around (x, y).
void PaintFocusRing(const velkin::panelskin::Brush& brush, image::RGBA& img, double x, double y,
                    double r);

// A grip cap centred on (x, y) with its shadow, and its focus light when
// focused.
void PaintGrip(velkin::panelskin::Brush& brush, image::RGBA& img, const image::RGBA& grip, double x,
               double y, bool focused);

// The shadow a knob of radius radius at (x, y) casts, shaded into img, which
// holds the plate around it; the box it can darken.
void ShadeKnobShadow(const velkin::panelskin::Brush& brush, image::RGBA& img, double x, double y,
                     double radius);
image::Rectangle KnobShadowBox(const velkin::panelskin::Brush& brush, double x, double y,
                               double radius);

// The pixels PaintKnobFace can change for a knob of radius radius at (x, y).
image::Rectangle KnobFaceBox(const velkin::panelskin::Brush& brush, double x, double y,
                             double radius);

// Whether a control's part changed only where its value shows: the knob
// turned and its value text changed, nothing else about it.
inline bool OnlyValueMoved(const velkin::panelkit::State& was, const velkin::panelkit::State& is) {
  return was.focused == is.focused && was.disabled == is.disabled && !was.typing && !is.typing;
}

// A knob's body turned by angle degrees from upright, its cap and its
// pointer over img. The body's picture repeats every 40° around its rim, so
// two copies turned by the remainder and by 40° less, faded into each other
// in turned (kept by the caller to spare the storage), show any angle
// without the rim's pattern jumping.
void PaintKnobFace(velkin::panelskin::Brush& brush, image::RGBA& img, image::RGBA& turned,
                   const image::RGBA& body, const image::RGBA& cap, double x, double y,
                   double radius, double angle);

// The glyph faces every skin of the process draws text from, so that
// opening another editor or coming back to a scale renders no glyph again.
// [any thread]
std::shared_ptr<velkin::panelskin::Faces> SkinFaces();

// The resized sprites every skin of the process draws from (the artwork is
// decoded once for the process), so that opening another editor or coming
// back to a scale resamples no knob, cap, lamp or grip again. [any thread]
std::shared_ptr<velkin::panelskin::Sprites> SkinSprites();

// What a skin prepares of its artwork for one frame size and scale (the
// panel resampled, shadows shaded), made on first use and shared by every
// skin of the process. Preparing takes tens of milliseconds, too long for a
// host's attach or rescale call, so the three most recent stay made.
// [any thread]
template <typename T>
class Preparations {
 public:
  template <typename Make>
  std::shared_ptr<const T> Get(const void* art, image::Rectangle size, double scale, Make&& make) {
    return made_.Get(Key{art, size, scale}, std::forward<Make>(make));
  }

 private:
  struct Key {
    const void* art = nullptr;
    image::Rectangle size;
    double scale = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  velkin::panelskin::Recent<Key, T> made_{3};
};

}  // namespace vortalis
