// A released-edition phaser with a stomp-box skin, and the states an editor
// would hand the skin for it.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "../harness.h"
#include "base/image.h"
#include "panelkit/skin.h"
#include "vortalis/editor/stompbox.h"
#include "vortalis/processor/processor.h"
#include "vortalis/response/geometry.h"

namespace vortalis::testing {

using velkin::image::RGBA;
using velkin::panelkit::State;

inline const Artwork& art() {
  return *LoadArtwork().value();
}

// One state per control in layout order, with the values' display texts.
inline std::vector<State> statesOf(const Processor& p, std::array<double, 6> values) {
  std::vector<State> s;
  for (uint32_t id = 0; id < kControlCount; ++id) {
    s.push_back({.id = id, .value = values[id], .text = ValueText(id, p.Plain(id, values[id]))});
  }
  return s;
}

inline std::vector<State> defaultStates(const Processor& p) {
  std::array<double, 6> v{};
  for (uint32_t id = 0; id < kControlCount; ++id) v[id] = p.DefaultNormalized(id);
  return statesOf(p, v);
}

inline RGBA frame(double scale) {
  return RGBA::New(velkin::image::Rect(0, 0, static_cast<int>(std::lround(kEditorWidth * scale)),
                                       static_cast<int>(std::lround(kEditorHeight * scale))));
}

// The pixel of img at logical (x, y).
inline velkin::image::Color at(const RGBA& img, double scale, double x, double y) {
  return img.At(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

struct skinned {
  explicit skinned(Edition e = kRetainedGUI) : p(CreateProcessor(e)), skin(*p, art()) {}
  std::unique_ptr<Processor> p;
  Stompbox skin;
};

}  // namespace vortalis::testing
