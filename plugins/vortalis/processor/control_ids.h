// The phaser's control IDs, the one list every library of the phaser names
// them by: the six every edition has, the program change of the released
// editions' program list, and the Studio edition's further controls.
#pragma once

#include <cstdint>

namespace vortalis {

inline constexpr uint32_t kDepthId = 0;
inline constexpr uint32_t kFeedbackId = 1;
inline constexpr uint32_t kMinId = 2;
inline constexpr uint32_t kMaxId = 3;
inline constexpr uint32_t kRateId = 4;
inline constexpr uint32_t kStagesId = 5;
inline constexpr uint32_t kProgramId = 6;
inline constexpr int kControlCount = 6;
inline constexpr uint32_t kValidMask = 63;  // one bit per control of the six

// The Studio edition's controls beyond the six (ID 6 stays the other
// editions' program change).
inline constexpr uint32_t kSyncId = 7;
inline constexpr uint32_t kSpreadId = 8;
inline constexpr uint32_t kShapeId = 9;
inline constexpr uint32_t kBypassId = 10;

}  // namespace vortalis
