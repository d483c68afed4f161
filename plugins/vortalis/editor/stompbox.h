// The stomp box's skin: paints the phaser's whole 768 × 512 panel from the
// embedded artwork at whatever pixel size the host gives, and keeps the
// response screen alive while the LFO moves.
//
// Painting is layered so that little is repeated per frame: the plate (the
// panel picture resized to the frame, with the screen's grid) changes only
// with the frame's size or scale; the still image (plate, range glow, grips,
// knobs, lamps and labels) only when a control's state changes, and then from
// cached parts for every control that did not change; a whole frame copies
// the still image and adds the response curve and sweep beam on top. Update
// touches only what changed in a frame kept from before: the parts of
// changed controls, the range's band, and the screen's rows that are lit
// now or still glow, each taken from the still image again before its light
// is added.
//
// [main thread] A Stompbox is used on the editor's user-interface thread
// only; it reads the processor's published values with atomic loads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "panelkit/skin.h"
#include "panelskin/brush.h"
#include "panelskin/picture.h"
#include "vortalis/editor/screen.h"

namespace vortalis {

class Processor;

// The decoded artwork of the stomp box.
struct Artwork {
  image::RGBA panel;    // 1536 × 1024, the whole face at twice the logical size
  image::RGBA knob;     // 320 × 320, the scalloped body; its rim repeats every 40°
  image::RGBA cap;      // 208 × 208, the centre cap, drawn upright
  image::RGBA lampOff;  // 120 × 120
  image::RGBA lampOn;   // 120 × 120
  image::RGBA slider;   // 124 × 106, a grip cap
  velkin::panelskin::Font font;
};

// The encoded artwork files.
struct ArtworkFiles {
  std::span<const uint8_t> panel, knob, cap, lampOff, lampOn, slider, font;
};

// [any thread] The files built into the module.
ArtworkFiles EmbeddedArtwork();

// [any thread] Decodes files, checking every picture's size; the first fault
// is returned.
[[nodiscard]] velkin::Result<Artwork> DecodeArtwork(const ArtworkFiles& files);

// [any thread] The embedded artwork, decoded once for the process on first
// use (also when several threads ask together) and only read afterwards. A
// decoding fault is kept and returned to every caller.
[[nodiscard]] velkin::Result<const Artwork*> LoadArtwork();

// Paints after a state change or a moving LFO before the animation stops.
inline constexpr int kSettling = 10;

class Stompbox final : public velkin::panelkit::Skin {
 public:
  // p and art must outlive the skin.
  Stompbox(const Processor& p, const Artwork& art);
  Stompbox(const Stompbox&) = delete;
  Stompbox& operator=(const Stompbox&) = delete;

  // A skin for p with the embedded artwork, or the decoding fault (the
  // editor then keeps the toolkit's default look).
  [[nodiscard]] static velkin::Result<std::unique_ptr<Stompbox>> New(const Processor& p);

  // [main thread] A scale that is not a positive finite number, or an empty
  // frame, paints nothing.
  void Paint(image::RGBA& img, double scale,
             std::span<const velkin::panelkit::State> states) override;
  // [main thread] Repaints only the parts of controls whose state changed,
  // the range and its grips when either grip changed, stale, and the
  // screen's lit and glowing bands.
  void Update(image::RGBA& img, double scale, std::span<const velkin::panelkit::State> states,
              std::span<const image::Rectangle> stale,
              std::vector<image::Rectangle>& damage) override;
  bool Tick() override;
  // The wood of the enclosure, for the area around the face a host's
  // window may show.
  image::Color Surround() const override { return kEnclosure; }
  static constexpr image::Color kEnclosure{60, 33, 23, 255};

  // What the skin holds, for tests and diagnostics.
  velkin::panelskin::Brush& Brush() { return brush_; }
  const image::RGBA& Plate() const;
  const image::RGBA& Still() const { return still_; }
  const Screen& Display() const { return screen_; }
  int Live() const { return live_; }
  // The last cross-faded body of a knob control (before it went over the
  // part), in frame pixels; empty for other IDs.
  const image::RGBA& Body(uint32_t id) const;
  // How often each control's cached part (knobs, lamp row) was painted anew.
  uint64_t PartPaints(uint32_t id) const { return id < partPaints_.size() ? partPaints_[id] : 0; }
  // How often the still image and the plate were painted.
  uint64_t StillPaints() const { return stillPaints_; }
  uint64_t PlatePaints() const { return platePaints_; }

 private:
  void Resize(image::Rectangle size, double scale);
  void PaintStill();
  // The cached part of a knob or of the stage lamps into the still image;
  // the pixels it covers, empty for other controls.
  image::Rectangle PaintPart(const velkin::panelkit::State& s);
  // The range's wash, grips and labels into the still image; first from the
  // plate within the range's band when fresh is false.
  void PaintRangeBand(bool fresh);
  // The band of rows the range, its grips and labels lie in.
  image::Rectangle RangeBand() const;
  void PaintLabel(image::RGBA& img, double x, double nameY, double valueY, double nameSize,
                  double valueSize, const velkin::panelkit::State& s);
  void PaintKnob(image::RGBA& img, int slot, double x, double value, bool focused);
  void PaintGrip(double x, bool focused);
  void PaintStages(image::RGBA& img, const velkin::panelkit::State& s);
  ScreenInput Input() const;

  velkin::panelskin::Brush brush_;
  const Processor& p_;
  const Artwork& art_;
  // What only the frame's size and scale decide, shared by every skin of the
  // process at that size and scale (see prepare).
  struct Prepared;
  static std::shared_ptr<const Prepared> Prepare(const Artwork& art,
                                                 velkin::panelskin::Brush& brush,
                                                 image::Rectangle size, double scale);
  std::shared_ptr<const Prepared> prepared_;
  image::RGBA still_;
  std::vector<velkin::panelkit::State> states_;
  Screen screen_;
  int live_ = 0;
  bool odd_ = false;
  // Each knob's cross-faded body, kept per frame size.
  std::array<image::RGBA, 3> turned_;
  std::array<uint64_t, 6> partPaints_{};
  uint64_t stillPaints_ = 0;
  uint64_t platePaints_ = 0;
};

}  // namespace vortalis
