#include "vortalis/editor/stompbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "panelskin/compose.h"
#include "panelskin/resample.h"
#include "vortalis/editor/stompbox_paint.h"
#include "vortalis/processor/processor.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"

namespace vortalis {

namespace {

using velkin::Error;
using velkin::Result;
using velkin::panelkit::State;
using velkin::panelskin::RoundedBox;
using velkin::panelskin::Smooth;

constexpr image::Color kCream{253, 227, 174, 255};
constexpr image::Color kShadow{32, 8, 0, 255};
constexpr image::Color kLampGlow{255, 214, 90, 255};

constexpr double kCapitals = 0.705;
constexpr double kKnobNameSize = 16, kKnobValueSize = 15.5;
constexpr double kRangeNameSize = 11.5, kRangeValueSize = 13.5;

Result<image::RGBA> Decode(std::string_view role, std::span<const uint8_t> data, int w, int h) {
  auto pic = velkin::panelskin::Picture(data, w, h);
  if (!pic) {
    return std::unexpected(Error::Wrap(
        "vortalis: artwork " + std::string(role) + ": " + pic.error().Message(), {pic.error()}));
  }
  return std::move(*pic);
}

// The slot of a knob control in the skin's per-knob storage, or -1.
int KnobSlot(uint32_t id) {
  switch (id) {
    case kDepthId:
      return 0;
    case kFeedbackId:
      return 1;
    case kRateId:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

Result<Artwork> DecodeArtwork(const ArtworkFiles& files) {
  Artwork art;
  const struct {
    std::string_view role;
    std::span<const uint8_t> data;
    image::RGBA* into;
    int w, h;
  } pictures[] = {
      {"panel", files.panel, &art.panel, 1536, 1024},
      {"knob", files.knob, &art.knob, 320, 320},
      {"cap", files.cap, &art.cap, 208, 208},
      {"unlit lamp", files.lampOff, &art.lampOff, 120, 120},
      {"lit lamp", files.lampOn, &art.lampOn, 120, 120},
      {"grip", files.slider, &art.slider, 124, 106},
  };
  for (const auto& p : pictures) {
    auto img = Decode(p.role, p.data, p.w, p.h);
    if (!img) return std::unexpected(img.error());
    *p.into = std::move(*img);
  }
  auto font = velkin::panelskin::ParseFont(files.font, kCapitals);
  if (!font) {
    return std::unexpected(
        Error::Wrap("vortalis: artwork face: " + font.error().Message(), {font.error()}));
  }
  art.font = std::move(*font);
  return art;
}

Result<const Artwork*> LoadArtwork() {
  // A function-local static is initialized exactly once, also when several
  // editors paint for the first time together.
  static const Result<Artwork> art = DecodeArtwork(EmbeddedArtwork());
  if (!art) return std::unexpected(art.error());
  return &*art;
}

// The plate and each knob's shadow over it (which no value changes) for one
// frame size and scale: the panel resampled to the frame, the screen's grid,
// and the shadows, shaded once and copied into the knobs' parts from then on.
struct Stompbox::Prepared {
  image::RGBA plate;
  std::array<image::RGBA, 3> shadowed;
};

namespace {

// The pixels a knob's shadow can darken, within the knob's part.
image::Rectangle ShadowBox(const velkin::panelskin::Brush& brush, double x,
                           const image::Rectangle& plate) {
  return KnobShadowBox(brush, x, kKnobY, kKnobRadius)
      .Intersect(brush.Pixels(x - 80, 53, 160, 178))
      .Intersect(plate);
}

}  // namespace

// The preparation of art at a size and scale, made on first use and shared
// by every skin of the process; brush is the asking skin's, already at the
// scale. At scale 3 one takes 17 MB (the plate is the frame's size, the
// shadows 2.7 MB), so the three kept take at most 51 MB at scales up to 3.
// [any thread]
std::shared_ptr<const Stompbox::Prepared> Stompbox::Prepare(const Artwork& art,
                                                            velkin::panelskin::Brush& brush,
                                                            image::Rectangle size, double scale) {
  static Preparations<Prepared> preparations;
  return preparations.Get(&art, size, scale, [&](Prepared& made) {
    made.plate = image::RGBA::New(size);
    velkin::panelskin::ResampleCatmullRom(made.plate, art.panel);
    Screen::PaintScreen(brush, made.plate);
    for (uint32_t id : {kDepthId, kFeedbackId, kRateId}) {
      const double x = *KnobX(id);
      const image::Rectangle box = ShadowBox(brush, x, made.plate.rect);
      image::RGBA& shadowed = made.shadowed[static_cast<size_t>(KnobSlot(id))];
      shadowed = image::RGBA::New(box);
      velkin::panelskin::Copy(shadowed, box, made.plate, box.min);
      ShadeKnobShadow(brush, shadowed, x, kKnobY, kKnobRadius);
    }
  });
}

Stompbox::Stompbox(const Processor& p, const Artwork& art) : p_(p), art_(art) {
  brush_.ShareFaces(SkinFaces());
}

const image::RGBA& Stompbox::Plate() const {
  static const image::RGBA none;
  return prepared_ ? prepared_->plate : none;
}

Result<std::unique_ptr<Stompbox>> Stompbox::New(const Processor& p) {
  auto art = LoadArtwork();
  if (!art) return std::unexpected(art.error());
  auto skin = std::make_unique<Stompbox>(p, **art);
  // The process's artwork lives as long as the process: its sprites can be
  // resampled once for every skin.
  skin->brush_.ShareSprites(SkinSprites());
  return skin;
}

const image::RGBA& Stompbox::Body(uint32_t id) const {
  static const image::RGBA none;
  const int slot = KnobSlot(id);
  return slot < 0 ? none : turned_[static_cast<size_t>(slot)];
}

bool Stompbox::Tick() {
  if (PublishedPhase(p_) != screen_.Phase()) live_ = kSettling;
  odd_ = !odd_;
  return live_ > 0 && odd_;
}

void Stompbox::Paint(image::RGBA& img, double scale, std::span<const State> states) {
  if (!Paintable(img, scale)) return;
  const image::Rectangle frame = image::Rect(0, 0, img.rect.Dx(), img.rect.Dy());
  if (!MadeFor(Plate(), brush_, frame, scale)) Resize(frame, scale);
  if (Adopt(states_, states)) {
    PaintStill();
    live_ = kSettling;
  }
  velkin::panelskin::Copy(img, img.rect, still_, still_.rect.min);
  screen_.PaintCurve(brush_, img, Input());
  live_ = std::max(live_ - 1, 0);
}

void Stompbox::Update(image::RGBA& img, double scale, std::span<const State> states,
                      std::span<const image::Rectangle> stale,
                      std::vector<image::Rectangle>& damage) {
  if (!Paintable(img, scale)) return;
  if (!MadeFor(Plate(), brush_, img.rect, scale) || states.size() != states_.size()) {
    Paint(img, scale, states);
    damage.push_back(img.rect);
    return;
  }
  const size_t first = damage.size();
  if (!std::ranges::equal(states, states_)) {
    bool range = false;
    for (size_t i = 0; i < states.size(); ++i) {
      if (states[i] == states_[i]) continue;
      const State& s = states[i];
      const bool turned = OnlyValueMoved(states_[i], s);
      states_[i] = s;
      if (s.id == kMinId || s.id == kMaxId) {
        range = true;
      } else if (s.id == kStagesId) {
        // Painted with the range: the lamps' part lies under the grips' labels.
        range = true;
        damage.push_back(brush_.Pixels(158, 447, 452, 56).Intersect(img.rect));
      } else if (const image::Rectangle r = PaintPart(s); !r.Empty()) {
        if (turned && KnobSlot(s.id) >= 0) {
          // The rest of the part is painted as it was: only the face and
          // the value's rows can differ.
          const double x = *KnobX(s.id);
          damage.push_back(KnobFaceBox(brush_, x, kKnobY, kKnobRadius).Intersect(r));
          damage.push_back(brush_
                               .Pixels(x - 80, kKnobValueY - kKnobValueSize, 160,
                                       231 - (kKnobValueY - kKnobValueSize))
                               .Intersect(r));
        } else {
          damage.push_back(r);
        }
      }
    }
    if (range) {
      PaintRangeBand(false);
      damage.push_back(RangeBand());
    }
    live_ = kSettling;
  }
  MendFromStill(img, still_, stale, damage, first);
  screen_.PaintCurve(brush_, img, Input(), still_, damage);
  live_ = std::max(live_ - 1, 0);
}

ScreenInput Stompbox::Input() const {
  return {.setup = ModelOf(p_), .heard = Heard(p_), .phase = PublishedPhase(p_)};
}

void Stompbox::Resize(image::Rectangle size, double scale) {
  ++platePaints_;
  brush_.Reset(scale, art_.font);
  states_.clear();
  screen_.Reset();
  prepared_ = Prepare(art_, brush_, size, scale);
  still_.Reset(size);
  // The glyphs value texts are made of, rendered once at every fraction of
  // a pixel the pen can stand on and at the sizes value texts use, so that a
  // new value draws from the faces' caches and painting never allocates.
  image::RGBA scratch = image::RGBA::New(image::Rect(0, 0, 1, 1));
  constexpr std::string_view kValueGlyphs = "0123456789.,:+-%eEHzkMmsdBx ";
  for (double size : {kKnobValueSize, kRangeValueSize}) {
    for (size_t c = 0; c < kValueGlyphs.size(); ++c) {
      for (int k = 0; k < 64; ++k) {
        brush_.Text(scratch, (k + 0.25) / (64 * scale), 0, size, kCream, kValueGlyphs.substr(c, 1));
      }
    }
  }
  // Each knob's box is fixed for the scale, so the storage of its body is made once.
  for (uint32_t id : {kDepthId, kFeedbackId, kRateId}) {
    Fit(turned_[static_cast<size_t>(KnobSlot(id))],
        KnobFaceBox(brush_, *KnobX(id), kKnobY, kKnobRadius));
  }
}

void Stompbox::PaintStill() {
  ++stillPaints_;
  const image::RGBA& plate = prepared_->plate;
  velkin::panelskin::Copy(still_, still_.rect, plate, plate.rect.min);
  PaintRangeBand(true);
  for (const State& s : states_) {
    if (KnobSlot(s.id) >= 0) PaintPart(s);
  }
}

image::Rectangle Stompbox::RangeBand() const {
  // The whole width from above the screen to a little into the stage lamps'
  // part, which the grips' labels may touch; no knob's part reaches into it.
  const int top = brush_.Pixels(0, kScreenY - 4, 1, 1).min.y;
  const int bottom = brush_.Pixels(0, 0, 1, 452).max.y;
  return image::Rect(still_.rect.min.x, top, still_.rect.max.x, bottom).Intersect(still_.rect);
}

void Stompbox::PaintRangeBand(bool fresh) {
  if (!fresh) {
    const image::Rectangle band = RangeBand();
    velkin::panelskin::Copy(still_, band, prepared_->plate, band.min);
  }
  // The lamps' part under the grips and their labels, as in every frame.
  for (const State& s : states_) {
    if (s.id == kStagesId) PaintPart(s);
  }
  const std::array<float, 6> heard = Heard(p_);
  const std::array<double, 2> grips = Grips(heard);
  const std::array<double, 2> labels = RangeLabels(heard);
  Screen::PaintRange(brush_, still_, grips);
  for (size_t i = states_.size(); i-- > 0;) {
    const State& s = states_[i];
    if (s.id != kMinId && s.id != kMaxId) continue;
    PaintGrip(grips[s.id - kMinId], s.focused);
    PaintLabel(still_, labels[s.id - kMinId], kRangeNameY, kRangeValueY, kRangeNameSize,
               kRangeValueSize, s);
  }
}

image::Rectangle Stompbox::PaintPart(const State& s) {
  if (s.id == kStagesId) {
    brush_.Part(still_, prepared_->plate, s.id, s, 158, 447, 452, 56, [&](image::RGBA& part) {
      ++partPaints_[s.id];
      PaintStages(part, s);
    });
    return brush_.Pixels(158, 447, 452, 56).Intersect(still_.rect);
  }
  const int slot = KnobSlot(s.id);
  if (slot < 0) return {};
  const double x = *KnobX(s.id);
  brush_.Part(still_, prepared_->plate, s.id, s, x - 80, 53, 160, 178, [&](image::RGBA& part) {
    ++partPaints_[s.id];
    PaintKnob(part, slot, x, Clamp01(s.value), s.focused);
    PaintLabel(part, x, kKnobNameY, kKnobValueY, kKnobNameSize, kKnobValueSize, s);
  });
  return brush_.Pixels(x - 80, 53, 160, 178).Intersect(still_.rect);
}

void Stompbox::PaintLabel(image::RGBA& img, double x, double nameY, double valueY, double nameSize,
                          double valueSize, const State& s) {
  if (s.id < kControlCount) {
    // The name in capitals, without touching the heap.
    const std::string& name = p_.Control(s.id).name;
    char upper[64];
    const size_t n = std::min(name.size(), sizeof upper);
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    brush_.Text(img, x, nameY, nameSize, kCream, std::string_view(upper, n));
  }
  if (!s.typing) brush_.Text(img, x, valueY, valueSize, kCream, s.text);
}

void Stompbox::PaintKnob(image::RGBA& img, int slot, double x, double value, bool focused) {
  const image::RGBA& shadowed = prepared_->shadowed[static_cast<size_t>(slot)];
  velkin::panelskin::Copy(img, shadowed.rect, shadowed, shadowed.rect.min);
  if (focused) PaintFocusRing(brush_, img, x, kKnobY, 61);
  PaintKnobFace(brush_, img, turned_[static_cast<size_t>(slot)], art_.knob, art_.cap, x, kKnobY,
                kKnobRadius, (value - 0.5) * 270);
}

void Stompbox::PaintGrip(double x, bool focused) {
  vortalis::PaintGrip(brush_, still_, art_.slider, x, kGripY, focused);
}

void Stompbox::PaintStages(image::RGBA& img, const State& s) {
  brush_.Shade(img, 161, 453, 446, 48, kCream, [&](double px, double py) {
    if (py < 460 && std::fabs(px - 384) < 42) return 0.0;
    const double d = RoundedBox(px - 384, py - 477, 220, 21, 14);
    return brush_.Cover(std::fabs(d) - 1);
  });
  State title = {};
  title.id = s.id;
  title.typing = true;  // the title alone: the row has no value text
  PaintLabel(img, 384, 456, 0, 14.5, 0, title);
  const int on = static_cast<int>(std::round(4 * Clamp01(s.value)));
  for (int i = 0; i < 5; ++i) {
    const double lampX = (i + 0.5) * 440 / 5 + 164 - 14;
    if (i == on && s.focused) PaintFocusRing(brush_, img, lampX, 478, 17);
    brush_.Shade(img, lampX - 20, 460, 40, 42, kShadow, [&](double px, double py) {
      return 0.5 * Smooth(17, 11, std::hypot(px - lampX, py - 480));
    });
    brush_.Sprite(img, i == on ? art_.lampOn : art_.lampOff, lampX - 14, 464, 28, 28);
    if (i == on) {
      brush_.Shade(img, lampX - 40, 450, 80, 48, kLampGlow, [&](double px, double py) {
        const double d = std::hypot(px - lampX, py - 478) / 17;
        return 0.62 * std::exp(-d * d);
      });
    }
    const char digit[1] = {static_cast<char>('1' + i)};
    brush_.Text(img, lampX + 29, 478, 17, kCream, std::string_view(digit, 1));
  }
}

}  // namespace vortalis
