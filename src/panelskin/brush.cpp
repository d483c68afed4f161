/*
 * Turns logical coordinates into frame pixels and keeps what was derived for the current scale and
 * font. Reset comes before drawing, since the scale starts at 0. Sprites pass through Resized,
 * which takes them from the shared store or resamples them itself, to the compositor; text passes
 * through Face, which remembers the store's faces by logical size.
 */
#include "panelskin/brush.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "panelskin/resample.h"

namespace velkin::panelskin {

namespace {

// Far beyond any frame, yet small enough that sums and 26.6 products of
// such values stay inside int.
constexpr double kFar = 1 << 24;

// v converted to int, with NaN as 0 and out-of-range values held at ±kFar.
int ToInt(double v) {
  // Clamping lets NaN through, and converting NaN to int is undefined, so it is caught first.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -kFar, kFar));
}

// Rounds to the nearest integer, halves away from zero.
int RoundInt(double v) {
  return ToInt(std::round(v));
}

fontstore::Fixed ToFixed(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<fontstore::Fixed>(std::clamp(v, double{INT_MIN / 2}, double{INT_MAX / 2}));
}

}  // namespace

void Brush::Reset(double scale, Font font) {
  scale_ = scale;
  font_ = std::move(font);
  // These entries are keyed by logical size alone, so under another scale or font they would give
  // the wrong face.
  faces_.clear();
  scaled_.clear();
  parts_.clear();
  // The compositor's views point into pixels that the clears above may have freed.
  compose_.Drop();
}

image::Rectangle Brush::Pixels(double x, double y, double w, double h) const {
  // At scale 1.5, x = 1 and w = 3 span 1.5 to 6, giving pixel columns 1 up to 6.
  return image::Rect(ToInt(std::floor(x * scale_)), ToInt(std::floor(y * scale_)),
                     ToInt(std::ceil((x + w) * scale_)), ToInt(std::ceil((y + h) * scale_)));
}

namespace {

// src resampled to w × h pixels into out.
void Resample(image::RGBA& out, const image::RGBA& src, int w, int h) {
  out = image::RGBA::New(image::Rect(0, 0, w, h));
  ResampleCatmullRom(out, src);
}

}  // namespace

std::shared_ptr<const image::RGBA> Sprites::Get(const image::RGBA& src, int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  return made_.Get(Key{&src, w, h}, [&](image::RGBA& out) { Resample(out, src, w, h); });
}

void Brush::ShareSprites(std::shared_ptr<Sprites> store) {
  sprites_ = std::move(store);
  scaled_.clear();
}

const image::RGBA& Brush::Resized(const image::RGBA& src, int w, int h) {
  auto it = scaled_.find(&src);
  if (it != scaled_.end()) return *it->second;
  std::shared_ptr<const image::RGBA> made;
  if (sprites_) {
    made = sprites_->Get(src, w, h);
  } else {
    auto own = std::make_shared<image::RGBA>();
    Resample(*own, src, std::max(w, 1), std::max(h, 1));
    made = std::move(own);
  }
  // The map shares ownership, so the reference stays valid even when the store lets the picture
  // go.
  return *scaled_.emplace(&src, std::move(made)).first->second;
}

void Brush::Sprite(image::RGBA& img, const image::RGBA& src, double x, double y, double w,
                   double h) {
  int pw = RoundInt(w * scale_);
  int ph = RoundInt(h * scale_);
  if (pw <= 0) pw = 1;
  if (ph <= 0) ph = 1;
  const image::RGBA& r = Resized(src, pw, ph);
  const image::Point at{RoundInt(x * scale_), RoundInt(y * scale_)};
  // The rectangle comes from r, not from pw and ph, because Resized may return the size first
  // asked for.
  compose_.Over(img, {at, {at.x + r.rect.Dx(), at.y + r.rect.Dy()}}, r, r.rect.min);
}

Faces::Shared& Faces::Get(const std::shared_ptr<const fontstore::Font>& font, fontstore::Fixed px) {
  // Guards only the list; each Shared has its own allocation, so returned references survive the
  // vector's growth.
  std::lock_guard hold(lock_);
  for (Entry& e : entries_) {
    if (e.font == font.get() && e.px == px) return *e.shared;
  }
  // The face holds the font, so no other font can come to live at its address.
  entries_.push_back({font.get(), px, std::make_unique<Shared>(font, px)});
  return *entries_.back().shared;
}

size_t Faces::Count() {
  std::lock_guard hold(lock_);
  return entries_.size();
}

void Brush::ShareFaces(std::shared_ptr<Faces> store) {
  store_ = std::move(store);
  // The old pointers lead into the previous store, which the assignment may have destroyed.
  faces_.clear();
}

Faces::Shared& Brush::Face(double size) {
  // Sizes compare bit for bit, so even a NaN size finds its face again.
  const auto key = std::bit_cast<uint64_t>(size);
  for (auto& [s, f] : faces_) {
    if (std::bit_cast<uint64_t>(s) == key) return *f;
  }
  // At scale 2 a size of 10 gives 1280, which is 20 pixels in 26.6.
  const fontstore::Fixed px = ToFixed(std::trunc(scale_ * size * 72 * 64 / 72 + 0.5));
  faces_.emplace_back(size, &store_->Get(font_.font, px));
  return *faces_.back().second;
}

void Brush::Text(image::RGBA& img, double x, double y, double size, image::Color ink,
                 std::string_view s) {
  if (font_.font == nullptr || s.empty()) return;
  Faces::Shared& shared = Face(size);
  std::lock_guard hold(shared.lock);
  fontstore::Face& f = shared.face;
  const fontstore::Fixed advance = f.Advance(s);
  const fontstore::Fixed penX = ToFixed(std::trunc(x * scale_ * 64)) - advance / 2;
  // Rounding before the factor 64 keeps the baseline on a whole row: y = 10, capitals 0.7, size 10
  // and scale 2 give row 27, so 1728.
  const fontstore::Fixed penY =
      ToFixed(64.0 * RoundInt((y + font_.capitals * size * 0.5) * scale_));
  f.Draw(img, penX, penY, ink, s);
}

Brush::PartEntry& Brush::PartFor(const image::RGBA& plate, uint32_t id, double x, double y,
                                 double w, double h) {
  auto it = parts_.find(id);
  if (it != parts_.end()) return it->second;
  PartEntry p;
  p.img = image::RGBA::New(Pixels(x, y, w, h).Intersect(plate.rect));
  // References into an unordered_map survive rehashing, so Part's entry stays valid if paint adds
  // other parts.
  return parts_.emplace(id, std::move(p)).first->second;
}

}  // namespace velkin::panelskin
