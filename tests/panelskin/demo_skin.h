// A small skin painted entirely through the brush, in the manner of a
// stomp box: a plate resampled from a brushed panel picture, a framed
// label strip, knobs as cached parts (drop shadow, a body turned with the
// value, capsule pointer, labels) and a glowing lamp. The tests use it to look at a real
// composition, to paint it at many scales and to count allocations.
#pragma once

#include <span>

#include "base/image.h"
#include "panelkit/skin.h"
#include "panelskin/brush.h"

namespace velkin::panelskin::demo {

inline constexpr int kWidth = 240;  // logical size
inline constexpr int kHeight = 140;

struct Art {
  image::RGBA panel;  // opaque, 2 × the logical size
  image::RGBA knob;   // 320 × 320 with alpha
  Font font;
};

// Generated once per process.
const Art& Artwork();

class Skin : public panelkit::Skin {
 public:
  explicit Skin(const Art& art) : art_(art) {}
  void Paint(image::RGBA& img, double scale, std::span<const panelkit::State> states) override;
  bool Tick() override { return false; }

  int KnobPaints() const { return knobPaints_; }

 private:
  void paintKnob(image::RGBA& img, double x, const panelkit::State& s);

  const Art& art_;
  Brush brush_;
  image::RGBA plate_;
  image::RGBA turned_;  // the knob body turned, reused by every knob of a size
  int knobPaints_ = 0;
};

}  // namespace velkin::panelskin::demo
