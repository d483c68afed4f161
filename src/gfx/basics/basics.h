// Shared vocabulary of the engine: path commands, subpixel constants, and the
// cap/join enumerations of the stroker.
#pragma once

#include <cmath>
#include <cstdint>

namespace gfx::basics {

inline constexpr double kPi = 3.14159265358979323846;

// Input coordinates are kept on a 1/256 pixel grid.
inline constexpr int kPolySubpixelShift = 8;
inline constexpr int kPolySubpixelScale = 1 << kPolySubpixelShift;
inline constexpr int kPolySubpixelMask = kPolySubpixelScale - 1;

// Vertex commands: the low four bits are the command, the high bits flags.
using PathCommand = uint32_t;
inline constexpr PathCommand kPathCmdStop = 0;
inline constexpr PathCommand kPathCmdMoveTo = 1;
inline constexpr PathCommand kPathCmdLineTo = 2;
inline constexpr PathCommand kPathCmdCurve3 = 3;
inline constexpr PathCommand kPathCmdCurve4 = 4;
inline constexpr PathCommand kPathCmdCurveN = 5;
inline constexpr PathCommand kPathCmdCatrom = 6;
inline constexpr PathCommand kPathCmdUbspline = 7;
inline constexpr PathCommand kPathCmdEndPoly = 8;
inline constexpr PathCommand kPathCmdMask = 15;
inline constexpr PathCommand kPathFlagsNone = 0;
inline constexpr PathCommand kPathFlagsCcw = 0x10;
inline constexpr PathCommand kPathFlagsCw = 0x20;
inline constexpr PathCommand kPathFlagsClose = 0x40;
inline constexpr PathCommand kPathFlagsMask = 0xF0;

inline constexpr bool IsVertex(PathCommand c) {
  return c >= kPathCmdMoveTo && c < kPathCmdEndPoly;
}
inline constexpr bool IsStop(PathCommand c) {
  return c == kPathCmdStop;
}
inline constexpr bool IsMoveTo(PathCommand c) {
  return c == kPathCmdMoveTo;
}
inline constexpr bool IsLineTo(PathCommand c) {
  return c == kPathCmdLineTo;
}
inline constexpr bool IsCurve(PathCommand c) {
  return c == kPathCmdCurve3 || c == kPathCmdCurve4;
}
inline constexpr bool IsEndPoly(PathCommand c) {
  return (c & kPathCmdMask) == kPathCmdEndPoly;
}
inline constexpr bool IsClose(PathCommand c) {
  return (c & ~(kPathFlagsCw | kPathFlagsCcw)) == (kPathCmdEndPoly | kPathFlagsClose);
}
inline constexpr bool HasCloseFlag(PathCommand c) {
  return (c & kPathFlagsClose) != 0;
}

enum class LineCap { kButtCap = 0, kSquareCap = 1, kRoundCap = 2 };
enum class LineJoin {
  kMiterJoin = 0,
  kMiterJoinRevert = 1,
  kRoundJoin = 2,
  kBevelJoin = 3,
  kMiterJoinRound = 4,
};
enum class InnerJoin { kInnerBevel = 0, kInnerMiter = 1, kInnerJag = 2, kInnerRound = 3 };

struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

// A vertex with the distance to the next one in its sequence.
struct VertexDist {
  double x = 0;
  double y = 0;
  double dist = 0;
};

// Points closer than this count as one.
inline constexpr double kVertexDistEpsilon = 1e-14;

inline double CalcDistance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace gfx::basics
