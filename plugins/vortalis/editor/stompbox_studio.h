// The Studio edition's stomp box: the family's face grown by a row for the
// controls the other editions lack. The upper part is the other editions'
// panel as it is (Depth, Feedback and Rate knobs, the response screen, the
// frequency grips), with a Stages row of twelve lamps; below it two smaller
// knobs (Spread, and Sync as a stepped switch over its note values) and two
// slide switches (Shape, and Bypass with the pedal's status lamp).
//
// The screen draws the response of each channel: one curve while both
// sweeps run together, two when Spread sets them apart.
//
// Painting is layered as the other editions' skin is: the plate changes with
// the frame's size or scale only, the still image when a control's state
// changes (from cached parts for the controls that did not), and every frame
// adds the curves and sweep beams to a copy of the still image. Update
// touches only what changed in a kept frame: the parts of changed controls,
// the range's band, and the screen's lit and glowing rows (the whole screen
// while two curves share it or have just stopped to).
//
// [main thread] A StudioStompbox is used on the editor's user-interface
// thread only; it reads the processor's values with atomic loads.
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
#include "vortalis/editor/screen.h"
#include "vortalis/editor/stompbox.h"

namespace vortalis {

class StudioProcessor;

// The face in logical units (768 wide, as the other editions').
inline constexpr double kStudioHeight = 656;
// The lower row's centre line, its knobs and their labels.
inline constexpr double kStudioRowY = 566;
inline constexpr double kStudioKnobRadius = 34;
inline constexpr double kStudioNameY = 616;
inline constexpr double kStudioValueY = 634;
inline constexpr double kStudioSpreadX = 150;
inline constexpr double kStudioSyncX = 306;
// The slide switches: centres, the box a press chooses a side in, and how
// far the grip stands from the centre on either side.
inline constexpr double kStudioShapeX = 462;
inline constexpr double kStudioBypassX = 618;
inline constexpr double kStudioSwitchWidth = 88;
inline constexpr double kStudioSwitchHeight = 32;
inline constexpr double kStudioThrow = 13;
// The Stages row: twelve lamps across the face.
inline constexpr double kStudioStagesX = 84;
inline constexpr double kStudioStagesWidth = 600;

// What the Studio face adds to the family's artwork.
struct StudioArtwork {
  image::RGBA panel;  // 1536 × 1312, the taller face at twice the logical size
  // The knob's body and cap once more, for the lower row's smaller knobs: a
  // brush keeps one size per picture.
  image::RGBA smallKnob;
  image::RGBA smallCap;
};

// [any thread] The Studio face's file built into the module.
std::span<const uint8_t> EmbeddedStudioPanel();

// [any thread] Decodes the Studio face from its file and copies the knob's
// pictures out of art; the first fault is returned.
[[nodiscard]] velkin::Result<StudioArtwork> DecodeStudioArtwork(std::span<const uint8_t> panel,
                                                                const Artwork& art);

// [any thread] The embedded Studio artwork, decoded once for the process (as
// LoadArtwork does); a decoding fault is kept and returned to every caller.
[[nodiscard]] velkin::Result<const StudioArtwork*> LoadStudioArtwork();

class StudioStompbox final : public velkin::panelkit::Skin {
 public:
  // p, art and studio must outlive the skin.
  StudioStompbox(const StudioProcessor& p, const Artwork& art, const StudioArtwork& studio);
  StudioStompbox(const StudioStompbox&) = delete;
  StudioStompbox& operator=(const StudioStompbox&) = delete;

  // A skin for p with the embedded artwork, or the decoding fault.
  [[nodiscard]] static velkin::Result<std::unique_ptr<StudioStompbox>> New(
      const StudioProcessor& p);

  // [main thread] A scale that is not a positive finite number, or an empty
  // frame, paints nothing.
  void Paint(image::RGBA& img, double scale,
             std::span<const velkin::panelkit::State> states) override;
  // [main thread] Repaints only the parts of controls whose state changed,
  // the range, its grips and the stage lamps when any of them changed,
  // stale, and the screen's light.
  void Update(image::RGBA& img, double scale, std::span<const velkin::panelkit::State> states,
              std::span<const image::Rectangle> stale,
              std::vector<image::Rectangle>& damage) override;
  bool Tick() override;
  image::Color Surround() const override { return Stompbox::kEnclosure; }

  // What the skin holds, for tests and diagnostics.
  const image::RGBA& Plate() const;
  const image::RGBA& Still() const { return still_; }
  // The screen's curve of a channel (0 left, 1 right); the left one's
  // holds the afterglow of both.
  const Screen& Display(int channel) const { return screens_[channel & 1]; }
  // The right channel's curve was drawn in the last frame.
  bool TwoCurves() const { return twoCurves_; }
  int Live() const { return live_; }
  uint64_t PartPaints(uint32_t id) const { return id < partPaints_.size() ? partPaints_[id] : 0; }
  uint64_t StillPaints() const { return stillPaints_; }

  // The ink of the face's lettering.
  static constexpr image::Color kNameInk{253, 227, 174, 255};

  // Where a knob control sits; the lower row's knobs are smaller.
  struct Knob {
    uint32_t id;
    double x, y, radius;
    double nameY, valueY, nameSize, valueSize;
    double partHalf, partTop, partBottom;  // its cached part around it
  };
  static std::span<const Knob> Knobs();

 private:
  void Resize(image::Rectangle size, double scale);
  void PaintStill();
  // The cached part of a knob or a switch into the still image; the pixels
  // it covers, empty for other controls.
  image::Rectangle PaintPart(const velkin::panelkit::State& s);
  // The range's wash, the stage lamps' part, the grips and their labels into
  // the still image; first from the plate within the range's band when fresh
  // is false.
  void PaintRangeBand(bool fresh);
  // The band of rows the range, its grips and labels lie in.
  image::Rectangle RangeBand() const;
  // The stage lamps' part.
  image::Rectangle StagesBox() const;
  // The curves onto img; with still and damage, onto a kept frame whose
  // screen light is to be taken from still, appending what changed.
  void PaintScreens(image::RGBA& img, const image::RGBA* still = nullptr,
                    std::vector<image::Rectangle>* damage = nullptr);
  void PaintName(image::RGBA& img, double x, double y, double size, uint32_t id,
                 image::Color ink = kNameInk);
  void PaintKnob(image::RGBA& img, size_t slot, double value, bool focused);
  // What lies under a knob's face and does not turn with it: its shadow
  // over the plate and, when focused, the focus light.
  void PaintKnobUnder(image::RGBA& img, size_t slot, bool focused);
  // The knob of slot turned to s in the still image, from what lies under
  // its face and value text; false (nothing painted) when its face is not
  // wholly inside its part.
  bool TurnKnob(size_t slot, const velkin::panelkit::State& s);
  // The pixels of slot's part.
  image::Rectangle PartBox(size_t slot) const;
  void PaintGrip(double x, bool focused);
  void PaintStages(image::RGBA& img, const velkin::panelkit::State& s);
  void PaintSwitch(image::RGBA& img, const velkin::panelkit::State& s, double x);
  void Lamp(image::RGBA& img, double x, double y, bool lit, bool focused);

  velkin::panelskin::Brush brush_;
  const StudioProcessor& p_;
  const Artwork& art_;
  const StudioArtwork& studio_;
  // The plate (the panel resampled, the screen's grid, the Sync dots) and
  // each knob's shadow over it, for the frame's size and scale.
  struct Prepared {
    image::RGBA plate;
    std::vector<image::RGBA> shadowed;
  };
  std::shared_ptr<const Prepared> prepared_;
  image::RGBA still_;
  std::vector<velkin::panelkit::State> states_;
  std::array<Screen, 2> screens_;
  bool twoCurves_ = false;
  int live_ = 0;
  bool odd_ = false;
  // Per knob: its cross-faded body, kept per frame size.
  std::vector<image::RGBA> turned_;
  // Per knob: the part without its face and value text (plate, shadow,
  // focus light, name) within the face's box and the value's rows, made for
  // one focus and dimming, and the rows the value is lettered in; sized
  // with the frame so that turning a knob allocates nothing.
  struct Under {
    image::RGBA face, rows, lettered;
    bool made = false, focused = false, disabled = false;
  };
  std::vector<Under> under_;
  std::array<uint64_t, 11> partPaints_{};
  uint64_t stillPaints_ = 0;
};

}  // namespace vortalis
