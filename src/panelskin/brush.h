// The brush: what a skin paints with. A brush is bound to one scale (frame
// pixels per logical unit); it places sprites, draws centred text, shades
// areas pixel by pixel from a coverage function, and caches whatever it
// derives from the artwork at that scale: resized sprites, font faces and
// parts, rectangles of a panel that are repainted only when what they show
// has changed.
//
// Every coordinate a brush takes is in logical units; pixel centres lie at
// half-integer frame coordinates. Drawing is clipped to the target image:
// nothing is ever written outside it.
//
// [main thread] A brush belongs to one skin and is used on the thread that
// paints it. The artwork it draws from is only read, and may be shared by
// every brush of the process.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/image.h"
#include "fontstore/truetype.h"
#include "panelskin/compose.h"
#include "panelskin/picture.h"
#include "panelskin/recent.h"

namespace velkin::panelskin {

// Blends ink into one premultiplied pixel (4 bytes, R G B A) by strength:
// a = ⌊clamp(strength, 0, 1) × 256 + 0.5⌋ and each colour channel becomes
// (channel × (256 − a) + ink × a + 128) >> 8. The pixel keeps its alpha and
// ink's alpha is not used. On a pixel that is not opaque the ink is first
// scaled by the pixel's alpha, so the result stays a valid premultiplied
// colour (on opaque pixels this changes nothing). A strength that is not
// above 0 (NaN included) changes nothing.
inline void Blend(uint8_t* pixel, image::Color ink, double strength) {
  if (!(strength > 0)) return;
  const unsigned a = static_cast<unsigned>((strength < 1 ? strength : 1) * 256 + 0.5);
  if (a == 0) return;
  unsigned r = ink.r, g = ink.g, b = ink.b;
  if (const unsigned pa = pixel[3]; pa != 255) {
    r = (r * pa + 127) / 255;
    g = (g * pa + 127) / 255;
    b = (b * pa + 127) / 255;
  }
  const unsigned keep = 256 - a;
  pixel[0] = static_cast<uint8_t>((pixel[0] * keep + r * a + 128) >> 8);
  pixel[1] = static_cast<uint8_t>((pixel[1] * keep + g * a + 128) >> 8);
  pixel[2] = static_cast<uint8_t>((pixel[2] * keep + b * a + 128) >> 8);
}

// The signed distance from (x, y) to a rectangle centred on the origin with
// the given half sizes and corner radius: negative inside, 0 on the outline.
inline double RoundedBox(double x, double y, double halfWidth, double halfHeight, double radius) {
  const double qx = std::fabs(x) - halfWidth + radius;
  const double qy = std::fabs(y) - halfHeight + radius;
  const double outside = std::hypot(qx > 0 ? qx : 0, qy > 0 ? qy : 0);
  const double m = qx > qy ? qx : qy;
  const double inside = m < 0 ? m : 0;
  return outside + inside - radius;
}

// Smooth step: t = clamp((v − from) / (to − from), 0, 1), t² (3 − 2t). With
// from > to it falls from 1 to 0 as v grows, which turns a distance into a
// soft edge. With from = to it is a hard step at from.
inline double Smooth(double from, double to, double v) {
  double t = (v - from) / (to - from);
  if (std::isnan(t)) t = v >= from ? 1 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// Font faces shared between brushes: each font at each pixel size is
// rasterized once for every brush given the same store, and its glyphs stay
// for as long as the store lives (across a brush's Reset too). A face is
// used under its own lock, so brushes on different threads may share a
// store. [any thread]
class Faces {
 public:
  struct Shared {
    std::mutex lock;
    fontstore::Face face;
    Shared(std::shared_ptr<const fontstore::Font> font, fontstore::Fixed px)
        : face(std::move(font), px) {}
  };

  // The face of font at px (26.6 pixels), made on first use; it lives as
  // long as the store.
  Shared& Get(const std::shared_ptr<const fontstore::Font>& font, fontstore::Fixed px);
  size_t Count();

 private:
  struct Entry {
    const fontstore::Font* font = nullptr;
    fontstore::Fixed px = 0;
    std::unique_ptr<Shared> shared;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
};

// Resized sprites shared between brushes: each source picture is resampled
// to each size once for every brush given the same store. What a brush
// holds stays while it does; the store itself keeps the most recent kKept.
// A source is known by its address, so sources must outlive the store
// unchanged (artwork decoded once for the process). [any thread]
class Sprites {
 public:
  // src resampled to w × h pixels (sizes below 1 count as 1), made on first use.
  std::shared_ptr<const image::RGBA> Get(const image::RGBA& src, int w, int h);
  size_t Count() { return made_.Count(); }

  static constexpr size_t kKept = 64;

 private:
  struct Key {
    const image::RGBA* src = nullptr;
    int w = 0;
    int h = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  Recent<Key, image::RGBA> made_{kKept};
};

class Brush {
 public:
  Brush() = default;
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;

  // Starts over at scale with font: every resized sprite and part of the
  // previous scale is dropped. Faces stay in the brush's store, so glyphs
  // rendered at one scale are not rendered again when it returns.
  void Reset(double scale, Font font);

  // Draws text with the faces of store (shared with other brushes) from
  // now on, instead of a store of the brush's own.
  void ShareFaces(std::shared_ptr<Faces> store);

  // Resizes sprites through store (shared with other brushes) from now on,
  // instead of each brush resampling its own; the sources Resized is given
  // must then outlive store.
  void ShareSprites(std::shared_ptr<Sprites> store);

  // Frame pixels per logical unit (0 before the first Reset).
  double Scale() const { return scale_; }

  // The pixel rectangle of a logical rectangle: from (⌊x × Scale⌋, ⌊y × Scale⌋)
  // to (⌈(x + w) × Scale⌉, ⌈(y + h) × Scale⌉), corners swapped where a minimum
  // exceeds its maximum. It holds every pixel the rectangle touches.
  image::Rectangle Pixels(double x, double y, double w, double h) const;

  // Anti-aliased coverage of a signed distance in logical units (negative
  // inside): clamp(0.5 − distance × Scale, 0, 1); 0 for NaN.
  double Cover(double distance) const {
    const double c = 0.5 - distance * scale_;
    return c > 0 ? (c < 1 ? c : 1) : 0;
  }

  // Blends ink into every pixel of img inside the logical rectangle by
  // strength(px, py), called once per pixel with the logical coordinates of
  // the pixel's centre, rows top to bottom; a strength ≤ 0 leaves the pixel.
  template <typename F>
  void Shade(image::RGBA& img, double x, double y, double w, double h, image::Color ink,
             F&& strength) const {
    const image::Rectangle r = Pixels(x, y, w, h).Intersect(img.rect);
    for (int j = r.min.y; j < r.max.y; ++j) {
      const double py = (j + 0.5) / scale_;
      uint8_t* p = img.pix.data() + img.PixOffset(r.min.x, j);
      for (int i = r.min.x; i < r.max.x; ++i, p += 4) {
        const double s = strength((i + 0.5) / scale_, py);
        if (s > 0) Blend(p, ink, s);
      }
    }
  }

  // Draws src resized to the logical rectangle, composited over img. The
  // size is w × Scale by h × Scale rounded (at least 1 pixel each way), the
  // position (x × Scale, y × Scale) rounded; see Resized for the one-size rule.
  void Sprite(image::RGBA& img, const image::RGBA& src, double x, double y, double w, double h);

  // src scaled to w × h pixels with the Catmull-Rom kernel, made once and
  // kept under src until the next Reset: a later call for the same src
  // returns the first result whatever size it asks for. A picture drawn at
  // two sizes needs two source images. src must stay alive and unchanged
  // until the next Reset. Sizes below 1 count as 1.
  const image::RGBA& Resized(const image::RGBA& src, int w, int h);

  // Draws s with the brush's font at size (logical units) in ink, centred
  // horizontally on x (the pen is not snapped to whole pixels) and with its
  // capitals centred vertically on y (the baseline on a whole pixel row half
  // a capital height below y). Glyph coverage composites over img; ink's
  // alpha is used as it is.
  void Text(image::RGBA& img, double x, double y, double size, image::Color ink,
            std::string_view s);

  // Draws the cached part id into img. plate is the fully painted
  // background of the panel at the current scale, in frame coordinates. A
  // new part takes the pixel rectangle of (x, y, w, h) within plate (fixed
  // from then on). When shown differs from what the part last showed (another
  // type, or an unequal value; NaN never equals), the part is refilled from
  // plate and paint(image::RGBA& part) draws its contents on top; otherwise
  // its cached pixels are restored as they are.
  template <typename T, typename F>
  void Part(image::RGBA& img, const image::RGBA& plate, uint32_t id, const T& shown, double x,
            double y, double w, double h, F&& paint) {
    PartEntry& p = PartFor(plate, id, x, y, w, h);
    auto* held = dynamic_cast<Shown<T>*>(p.shown.get());
    if (held == nullptr || !(held->value == shown)) {
      Copy(p.img, p.img.rect, plate, p.img.rect.min);
      paint(p.img);
      if (held != nullptr) {
        held->value = shown;  // reuses the held value's storage
      } else {
        p.shown = std::make_unique<Shown<T>>(shown);
      }
    }
    Copy(img, p.img.rect, p.img, p.img.rect.min);
  }

  // The compositor the brush draws with, for a skin's own copies, alpha
  // compositing and transforms (its views survive Reset only as long as the
  // images do).
  Compositor& Compose() { return compose_; }

  // What the caches hold, for tests and diagnostics.
  size_t FaceCount() const { return faces_.size(); }
  size_t ResizedCount() const { return scaled_.size(); }
  size_t PartCount() const { return parts_.size(); }

 private:
  struct ShownBase {
    virtual ~ShownBase() = default;
  };
  template <typename T>
  struct Shown : ShownBase {
    explicit Shown(const T& v) : value(v) {}
    T value;
  };
  struct PartEntry {
    std::unique_ptr<ShownBase> shown;  // none until first painted
    image::RGBA img;                   // the part's pixels, in frame coordinates
  };

  PartEntry& PartFor(const image::RGBA& plate, uint32_t id, double x, double y, double w, double h);
  Faces::Shared& Face(double size);

  double scale_ = 0;
  Font font_;
  std::shared_ptr<Faces> store_ = std::make_shared<Faces>();
  std::vector<std::pair<double, Faces::Shared*>> faces_;  // the store's, by logical size
  std::shared_ptr<Sprites> sprites_;  // none: each sprite is resampled for this brush alone
  std::unordered_map<const image::RGBA*, std::shared_ptr<const image::RGBA>> scaled_;
  std::unordered_map<uint32_t, PartEntry> parts_;
  Compositor compose_;
};

}  // namespace velkin::panelskin
