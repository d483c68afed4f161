#include "vortalis/editor/stompbox_studio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

#include "panelskin/compose.h"
#include "panelskin/picture.h"
#include "panelskin/resample.h"
#include "vortalis/editor/stompbox_paint.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"
#include "vortalis/response/response_studio.h"

namespace vortalis {

namespace {

using velkin::Error;
using velkin::Result;
using velkin::panelkit::State;
using velkin::panelskin::RoundedBox;
using velkin::panelskin::Smooth;

// The family's inks.
constexpr image::Color kCream = StudioStompbox::kNameInk;
// Cream at 43 % for lettering that is not in play, premultiplied as glyphs
// composite it.
constexpr image::Color kDimCream{109, 98, 75, 110};
constexpr image::Color kShadow{32, 8, 0, 255};
constexpr image::Color kLampGlow{255, 214, 90, 255};

constexpr double kBigNameSize = 16, kBigValueSize = 15.5;
constexpr double kSmallNameSize = 13.5, kSmallValueSize = 14;
constexpr double kRangeNameSize = 11.5, kRangeValueSize = 13.5;
constexpr double kEndSize = 11.5;
// The stage lamps are smaller than the other editions' so that twelve fit.
constexpr double kLampSide = 24;
constexpr double kLampY = 478;
constexpr double kBypassLampY = 531;

constexpr StudioStompbox::Knob kKnobs[] = {
    {kDepthId, 208, kKnobY, kKnobRadius, kKnobNameY, kKnobValueY, kBigNameSize, kBigValueSize, 80,
     53, 231},
    {kFeedbackId, 384, kKnobY, kKnobRadius, kKnobNameY, kKnobValueY, kBigNameSize, kBigValueSize,
     80, 53, 231},
    {kRateId, 560, kKnobY, kKnobRadius, kKnobNameY, kKnobValueY, kBigNameSize, kBigValueSize, 80,
     53, 231},
    {kSpreadId, kStudioSpreadX, kStudioRowY, kStudioKnobRadius, kStudioNameY, kStudioValueY,
     kSmallNameSize, kSmallValueSize, 66, 522, 646},
    {kSyncId, kStudioSyncX, kStudioRowY, kStudioKnobRadius, kStudioNameY, kStudioValueY,
     kSmallNameSize, kSmallValueSize, 66, 522, 646},
};

int KnobSlot(uint32_t id) {
  for (size_t i = 0; i < std::size(kKnobs); ++i) {
    if (kKnobs[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

image::RGBA CopyOf(const image::RGBA& img) {
  image::RGBA c = image::RGBA::New(img.rect);
  c.pix = img.pix;
  return c;
}

// The controls' names as the face shows them, by ID (6 is no control).
constexpr std::string_view kNames[] = {"DEPTH", "FEEDBACK", "MINIMUM", "MAXIMUM", "RATE",  "STAGES",
                                       "",      "SYNC",     "SPREAD",  "SHAPE",   "BYPASS"};

// The digits of the stage lamps, as views that never touch the heap.
constexpr std::string_view kStageDigits[] = {"1", "2", "3", "4",  "5",  "6",
                                             "7", "8", "9", "10", "11", "12"};

}  // namespace

Result<StudioArtwork> DecodeStudioArtwork(std::span<const uint8_t> panel, const Artwork& art) {
  auto pic = velkin::panelskin::Picture(panel, 1536, 1312);
  if (!pic) {
    return std::unexpected(
        Error::Wrap("vortalis: artwork studio panel: " + pic.error().Message(), {pic.error()}));
  }
  return StudioArtwork{
      .panel = std::move(*pic), .smallKnob = CopyOf(art.knob), .smallCap = CopyOf(art.cap)};
}

Result<const StudioArtwork*> LoadStudioArtwork() {
  static const Result<StudioArtwork> studio = []() -> Result<StudioArtwork> {
    auto art = LoadArtwork();
    if (!art) return std::unexpected(art.error());
    return DecodeStudioArtwork(EmbeddedStudioPanel(), **art);
  }();
  if (!studio) return std::unexpected(studio.error());
  return &*studio;
}

std::span<const StudioStompbox::Knob> StudioStompbox::Knobs() {
  return kKnobs;
}

StudioStompbox::StudioStompbox(const StudioProcessor& p, const Artwork& art,
                               const StudioArtwork& studio)
    : p_(p), art_(art), studio_(studio), turned_(std::size(kKnobs)), under_(std::size(kKnobs)) {
  brush_.ShareFaces(SkinFaces());
}

Result<std::unique_ptr<StudioStompbox>> StudioStompbox::New(const StudioProcessor& p) {
  auto art = LoadArtwork();
  if (!art) return std::unexpected(art.error());
  auto studio = LoadStudioArtwork();
  if (!studio) return std::unexpected(studio.error());
  auto skin = std::make_unique<StudioStompbox>(p, **art, **studio);
  // The process's artwork lives as long as the process: its sprites can be
  // resampled once for every skin.
  skin->brush_.ShareSprites(SkinSprites());
  return skin;
}

const image::RGBA& StudioStompbox::Plate() const {
  static const image::RGBA none;
  return prepared_ ? prepared_->plate : none;
}

bool StudioStompbox::Tick() {
  if (PublishedPhase(p_) != screens_[0].Phase()) live_ = kSettling;
  odd_ = !odd_;
  return live_ > 0 && odd_;
}

void StudioStompbox::Paint(image::RGBA& img, double scale, std::span<const State> states) {
  if (!Paintable(img, scale)) return;
  const image::Rectangle frame = image::Rect(0, 0, img.rect.Dx(), img.rect.Dy());
  if (!MadeFor(Plate(), brush_, frame, scale)) Resize(frame, scale);
  if (Adopt(states_, states)) {
    PaintStill();
    live_ = kSettling;
  }
  velkin::panelskin::Copy(img, img.rect, still_, still_.rect.min);
  PaintScreens(img);
  live_ = std::max(live_ - 1, 0);
}

void StudioStompbox::Update(image::RGBA& img, double scale, std::span<const State> states,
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
      const bool turned = OnlyValueMoved(states_[i], states[i]);
      states_[i] = states[i];
      const uint32_t id = states[i].id;
      if (id == kMinId || id == kMaxId || id == kStagesId) {
        range = true;
      } else if (const int slot = KnobSlot(id);
                 turned && slot >= 0 && TurnKnob(static_cast<size_t>(slot), states_[i])) {
        // The rest of the part is as it was: only the face and the value's
        // rows can differ.
        const Under& u = under_[static_cast<size_t>(slot)];
        damage.push_back(u.face.rect);
        damage.push_back(u.rows.rect);
      } else if (const image::Rectangle r = PaintPart(states_[i]); !r.Empty()) {
        damage.push_back(r);
      }
    }
    if (range) {
      PaintRangeBand(false);
      damage.push_back(RangeBand());
      damage.push_back(StagesBox());
    }
    live_ = kSettling;
  }
  MendFromStill(img, still_, stale, damage, first);
  PaintScreens(img, &still_, &damage);
  live_ = std::max(live_ - 1, 0);
}

void StudioStompbox::PaintScreens(image::RGBA& img, const image::RGBA* still,
                                  std::vector<image::Rectangle>* damage) {
  const StudioSettings s = p_.StudioHeard();
  const uint32_t phase = PublishedPhase(p_);
  const double cycles = phase / 4294967296.0;
  const double rate = HostRateOf(ModelOf(p_));
  // Without spread both channels sweep together and one curve shows both.
  twoCurves_ = StudioChannelPhase(s, cycles, 1) != StudioChannelPhase(s, cycles, 0);
  const auto lightOf = [&](int channel) {
    const double lfo = StudioLfo(s.shape, StudioChannelPhase(s, cycles, channel));
    return std::pair{StudioResponseAt(s, rate, cycles, channel), StudioSweep(s, rate, lfo)};
  };
  const auto [left, leftSweep] = lightOf(0);
  if (twoCurves_) {
    // Both curves light the one screen, which keeps the afterglow of both:
    // a curve parting in two, or two meeting, leaves its glow behind.
    const auto [right, rightSweep] = lightOf(1);
    Screen::PaintResponses(brush_, img, {&screens_[0], &screens_[1]},
                           {Screen::Light{left, leftSweep}, Screen::Light{right, rightSweep}}, rate,
                           phase, still, damage);
  } else if (still != nullptr && damage != nullptr) {
    screens_[0].PaintResponse(brush_, img, left, leftSweep, rate, phase, *still, *damage);
  } else {
    screens_[0].PaintResponse(brush_, img, left, leftSweep, rate, phase);
  }
}

void StudioStompbox::Resize(image::Rectangle size, double scale) {
  brush_.Reset(scale, art_.font);
  states_.clear();
  for (Screen& s : screens_) s.Reset();
  still_.Reset(size);
  static Preparations<Prepared> preparations;
  prepared_ = preparations.Get(&studio_, size, scale, [&](Prepared& made) {
    made.plate = image::RGBA::New(size);
    velkin::panelskin::ResampleCatmullRom(made.plate, studio_.panel);
    Screen::PaintScreen(brush_, made.plate);
    // The Sync switch's positions, engraved around its knob: one dot per
    // note value over the knob's 270° of travel.
    const double steps = static_cast<double>(kSyncNotes.size() - 1);
    for (size_t i = 0; i < kSyncNotes.size(); ++i) {
      const double a = (static_cast<double>(i) / steps - 0.5) * 270 * std::numbers::pi / 180;
      const double dx = kStudioSyncX + 41 * std::sin(a), dy = kStudioRowY - 41 * std::cos(a);
      const double r = i == 0 ? 1.9 : 1.3;  // Off, where the switch starts, a little larger
      brush_.Shade(made.plate, dx - 3, dy - 3, 6, 6, kCream, [&](double px, double py) {
        return 0.8 * brush_.Cover(std::hypot(px - dx, py - dy) - r);
      });
    }
    // Each knob's shadow, shaded once over the plate within its part.
    for (size_t i = 0; i < std::size(kKnobs); ++i) {
      const Knob& k = kKnobs[i];
      const image::Rectangle box = KnobShadowBox(brush_, k.x, k.y, k.radius).Intersect(PartBox(i));
      image::RGBA& shadowed = made.shadowed.emplace_back(image::RGBA::New(box));
      velkin::panelskin::Copy(shadowed, box, made.plate, box.min);
      ShadeKnobShadow(brush_, shadowed, k.x, k.y, k.radius);
    }
  });
  // The glyphs value texts are made of, rendered once at every fraction of
  // a pixel the pen can stand on and at the sizes value texts use, so that a
  // new value draws from the faces' caches and painting never allocates.
  image::RGBA scratch = image::RGBA::New(image::Rect(0, 0, 1, 1));
  constexpr std::string_view kDigits = "0123456789.,:+-%eEHzkMmsdBx ";
  constexpr std::string_view kNotes = "0123456789/+- OfbarsdotipleNRunSgI\xc2\xb0";
  const struct {
    double size;
    std::string_view glyphs;
  } warm[] = {{kBigValueSize, kDigits}, {kRangeValueSize, kDigits}, {kSmallValueSize, kNotes}};
  for (const auto& w : warm) {
    for (size_t c = 0; c < w.glyphs.size(); ++c) {
      // The degree sign is two bytes of UTF-8.
      const size_t n = static_cast<unsigned char>(w.glyphs[c]) >= 0xc0 ? 2 : 1;
      for (int k = 0; k < 64; ++k) {
        brush_.Text(scratch, (k + 0.25) / (64 * scale), 0, w.size, kCream, w.glyphs.substr(c, n));
      }
      c += n - 1;
    }
  }
  for (size_t i = 0; i < std::size(kKnobs); ++i) {
    const Knob& k = kKnobs[i];
    Fit(turned_[i], KnobFaceBox(brush_, k.x, k.y, k.radius));
    const image::Rectangle part = PartBox(i);
    const double top = k.valueY - k.valueSize;
    const image::Rectangle rows =
        brush_.Pixels(k.x - k.partHalf, top, 2 * k.partHalf, k.partBottom - top).Intersect(part);
    Under& u = under_[i];
    u.made = false;
    Fit(u.face, KnobFaceBox(brush_, k.x, k.y, k.radius).Intersect(part));
    Fit(u.rows, rows);
    Fit(u.lettered, rows);
  }
}

image::Rectangle StudioStompbox::PartBox(size_t slot) const {
  const Knob& k = kKnobs[slot];
  return brush_.Pixels(k.x - k.partHalf, k.partTop, 2 * k.partHalf, k.partBottom - k.partTop)
      .Intersect(still_.rect);
}

bool StudioStompbox::TurnKnob(size_t slot, const State& s) {
  const Knob& k = kKnobs[slot];
  Under& u = under_[slot];
  // The face is painted straight into the still image, so it must not
  // reach beyond the part a whole paint would clip it to.
  if (u.face.pix.empty() || u.face.rect != KnobFaceBox(brush_, k.x, k.y, k.radius)) return false;
  const image::Color ink = s.disabled ? kDimCream : kCream;
  if (!u.made || u.focused != s.focused || u.disabled != s.disabled) {
    // In the order a whole part is painted in; the name lies below the
    // face, so painting it before the face changes no pixel.
    for (image::RGBA* img : {&u.face, &u.rows}) {
      velkin::panelskin::Copy(*img, img->rect, Plate(), img->rect.min);
      PaintKnobUnder(*img, slot, s.focused);
      PaintName(*img, k.x, k.nameY, k.nameSize, s.id, ink);
    }
    u.made = true;
    u.focused = s.focused;
    u.disabled = s.disabled;
  }
  ++partPaints_[s.id];
  const bool small = k.radius != kKnobRadius;
  velkin::panelskin::Copy(still_, u.face.rect, u.face, u.face.rect.min);
  PaintKnobFace(brush_, still_, turned_[slot], small ? studio_.smallKnob : art_.knob,
                small ? studio_.smallCap : art_.cap, k.x, k.y, k.radius,
                (Clamp01(s.value) - 0.5) * 270);
  // The value is lettered apart, clipped to the part as a whole paint clips
  // it.
  velkin::panelskin::Copy(u.lettered, u.rows.rect, u.rows, u.rows.rect.min);
  if (!s.typing) brush_.Text(u.lettered, k.x, k.valueY, k.valueSize, ink, s.text);
  velkin::panelskin::Copy(still_, u.lettered.rect, u.lettered, u.lettered.rect.min);
  return true;
}

void StudioStompbox::PaintStill() {
  ++stillPaints_;
  velkin::panelskin::Copy(still_, still_.rect, Plate(), Plate().rect.min);
  PaintRangeBand(true);
  for (const State& s : states_) PaintPart(s);
}

image::Rectangle StudioStompbox::RangeBand() const {
  // The whole width from above the screen to a little into the stage lamps'
  // part, which the grips' labels may touch; no other part reaches into it.
  const int top = brush_.Pixels(0, kScreenY - 4, 1, 1).min.y;
  const int bottom = brush_.Pixels(0, 0, 1, 452).max.y;
  return image::Rect(still_.rect.min.x, top, still_.rect.max.x, bottom).Intersect(still_.rect);
}

image::Rectangle StudioStompbox::StagesBox() const {
  return brush_.Pixels(kStudioStagesX - 6, 447, kStudioStagesWidth + 12, 56).Intersect(still_.rect);
}

void StudioStompbox::PaintRangeBand(bool fresh) {
  if (!fresh) {
    const image::Rectangle band = RangeBand();
    velkin::panelskin::Copy(still_, band, Plate(), band.min);
  }
  const std::array<float, 6> heard = Heard(p_);
  const std::array<double, 2> grips = Grips(heard);
  const std::array<double, 2> labels = RangeLabels(heard);
  Screen::PaintRange(brush_, still_, grips);
  // The lamps' part goes under the grips' labels.
  for (const State& s : states_) {
    if (s.id != kStagesId) continue;
    brush_.Part(still_, Plate(), s.id, s, kStudioStagesX - 6, 447, kStudioStagesWidth + 12, 56,
                [&](image::RGBA& part) {
                  ++partPaints_[s.id];
                  PaintStages(part, s);
                });
  }
  for (size_t i = states_.size(); i-- > 0;) {
    const State& s = states_[i];
    if (s.id != kMinId && s.id != kMaxId) continue;
    const double x = labels[s.id - kMinId];
    PaintGrip(grips[s.id - kMinId], s.focused);
    PaintName(still_, x, kRangeNameY, kRangeNameSize, s.id);
    if (!s.typing) brush_.Text(still_, x, kRangeValueY, kRangeValueSize, kCream, s.text);
  }
}

image::Rectangle StudioStompbox::PaintPart(const State& s) {
  if (s.id == kShapeId || s.id == kBypassId) {
    const double x = s.id == kShapeId ? kStudioShapeX : kStudioBypassX;
    brush_.Part(still_, Plate(), s.id, s, x - 76, 510, 152, 136, [&](image::RGBA& part) {
      ++partPaints_[s.id];
      PaintSwitch(part, s, x);
    });
    return brush_.Pixels(x - 76, 510, 152, 136).Intersect(still_.rect);
  }
  const int slot = KnobSlot(s.id);
  if (slot < 0) return {};
  const Knob& k = kKnobs[slot];
  const double w = 2 * k.partHalf, h = k.partBottom - k.partTop;
  brush_.Part(still_, Plate(), s.id, s, k.x - k.partHalf, k.partTop, w, h, [&](image::RGBA& part) {
    ++partPaints_[s.id];
    PaintKnob(part, static_cast<size_t>(slot), Clamp01(s.value), s.focused);
    // A control that does not play now (Rate while synced) is dimmed.
    const image::Color ink = s.disabled ? kDimCream : kCream;
    PaintName(part, k.x, k.nameY, k.nameSize, s.id, ink);
    if (!s.typing) brush_.Text(part, k.x, k.valueY, k.valueSize, ink, s.text);
  });
  return brush_.Pixels(k.x - k.partHalf, k.partTop, w, h).Intersect(still_.rect);
}

void StudioStompbox::PaintName(image::RGBA& img, double x, double y, double size, uint32_t id,
                               image::Color ink) {
  if (id < std::size(kNames)) brush_.Text(img, x, y, size, ink, kNames[id]);
}

void StudioStompbox::PaintKnobUnder(image::RGBA& img, size_t slot, bool focused) {
  const Knob& k = kKnobs[slot];
  const image::RGBA& shadowed = prepared_->shadowed[slot];
  velkin::panelskin::Copy(img, shadowed.rect, shadowed, shadowed.rect.min);
  if (focused) PaintFocusRing(brush_, img, k.x, k.y, 61 * k.radius / kKnobRadius);
}

void StudioStompbox::PaintKnob(image::RGBA& img, size_t slot, double value, bool focused) {
  const Knob& k = kKnobs[slot];
  const bool small = k.radius != kKnobRadius;
  // img holds the plate here (a part is refilled from it before painting).
  PaintKnobUnder(img, slot, focused);
  PaintKnobFace(brush_, img, turned_[slot], small ? studio_.smallKnob : art_.knob,
                small ? studio_.smallCap : art_.cap, k.x, k.y, k.radius, (value - 0.5) * 270);
}

void StudioStompbox::PaintGrip(double x, bool focused) {
  vortalis::PaintGrip(brush_, still_, art_.slider, x, kGripY, focused);
}

void StudioStompbox::Lamp(image::RGBA& img, double x, double y, bool lit, bool focused) {
  const double half = kLampSide / 2;
  if (focused) PaintFocusRing(brush_, img, x, y, half + 3);
  brush_.Shade(img, x - half - 6, y - half - 4, 2 * half + 12, 2 * half + 14, kShadow,
               [&](double px, double py) {
                 return 0.5 * Smooth(half + 3, half - 3, std::hypot(px - x, py - (y + 2)));
               });
  brush_.Sprite(img, lit ? art_.lampOn : art_.lampOff, x - half, y - half, kLampSide, kLampSide);
  if (lit) {
    brush_.Shade(img, x - 34, y - 24, 68, 46, kLampGlow, [&](double px, double py) {
      const double d = std::hypot(px - x, py - y) / (half + 3);
      return 0.62 * std::exp(-d * d);
    });
  }
}

void StudioStompbox::PaintStages(image::RGBA& img, const State& s) {
  const double mid = kStudioStagesX + kStudioStagesWidth / 2;
  brush_.Shade(img, kStudioStagesX - 3, 453, kStudioStagesWidth + 6, 48, kCream,
               [&](double px, double py) {
                 if (py < 460 && std::fabs(px - mid) < 42) return 0.0;
                 const double d = RoundedBox(px - mid, py - 477, kStudioStagesWidth / 2, 21, 14);
                 return brush_.Cover(std::fabs(d) - 1);
               });
  PaintName(img, mid, 456, 14.5, s.id);
  const int count = static_cast<int>(std::size(kStageDigits));
  const int on = static_cast<int>(std::round((count - 1) * Clamp01(s.value)));
  const double slot = kStudioStagesWidth / count;
  for (int i = 0; i < count; ++i) {
    const double x = kStudioStagesX + (i + 0.5) * slot - 9;
    Lamp(img, x, kLampY, i == on, i == on && s.focused);
    brush_.Text(img, x + 21, kLampY, 15, kCream, kStageDigits[i]);
  }
}

void StudioStompbox::PaintSwitch(image::RGBA& img, const State& s, double x) {
  const bool right = Clamp01(s.value) >= 0.5;
  const double y = kStudioRowY;
  const double gx = x + (right ? kStudioThrow : -kStudioThrow);
  vortalis::PaintGrip(brush_, img, art_.slider, gx, y, s.focused);
  // The two ends, the chosen one lit.
  const bool shape = s.id == kShapeId;
  brush_.Text(img, x - 48, y, kEndSize, right ? kDimCream : kCream, shape ? "TRI" : "OFF");
  brush_.Text(img, x + (shape ? 51 : 46), y, kEndSize, right ? kCream : kDimCream,
              shape ? "SINE" : "ON");
  PaintName(img, x, kStudioNameY, kSmallNameSize, s.id);
  if (shape) {
    if (!s.typing) brush_.Text(img, x, kStudioValueY, kSmallValueSize, kCream, s.text);
  } else {
    // The pedal's status lamp: lit while the effect is heard.
    Lamp(img, x, kBypassLampY, !right, false);
  }
}

}  // namespace vortalis
