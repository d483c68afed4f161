// A Studio-edition phaser with its stomp-box skin, and the states its editor
// would hand the skin.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fixture.h"
#include "vortalis/editor/stompbox_studio.h"
#include "vortalis/processor/processor_studio.h"

namespace vortalis::testing {

// The Studio panel's controls in layout order.
inline constexpr std::array<uint32_t, 10> kStudioOrder = {kDepthId, kFeedbackId, kRateId, kSpreadId,
                                                          kSyncId,  kMinId,      kMaxId,  kStagesId,
                                                          kShapeId, kBypassId};

struct studioSkinned {
  StudioProcessor p;
  StudioStompbox skin{p, art(), *LoadStudioArtwork().value()};

  // Sets a control as the host would.
  void set(uint32_t id, double normalized) { p.GetParameters().Get(id)->SetNormalized(normalized); }
  // One state per control, from the controls' current values.
  std::vector<State> states() {
    std::vector<State> s;
    for (uint32_t id : kStudioOrder) {
      const auto param = p.GetParameters().Get(id);
      const double v = param->GetNormalized();
      s.push_back({.id = id, .value = v, .text = ValueText(id, param->Denormalize(v))});
    }
    return s;
  }
};

inline RGBA studioFrame(double scale) {
  return RGBA::New(velkin::image::Rect(0, 0, static_cast<int>(std::lround(kEditorWidth * scale)),
                                       static_cast<int>(std::lround(kStudioHeight * scale))));
}

}  // namespace vortalis::testing
