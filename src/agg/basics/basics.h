// Shared vocabulary of the engine: path commands, subpixel constants, and the
// cap/join enumerations of the stroker.
#pragma once

#include <cmath>
#include <cstdint>

namespace agg::basics {

inline constexpr double Pi = 3.14159265358979323846;

// Input coordinates are kept on a 1/256 pixel grid.
inline constexpr int PolySubpixelShift = 8;
inline constexpr int PolySubpixelScale = 1 << PolySubpixelShift;
inline constexpr int PolySubpixelMask = PolySubpixelScale - 1;

// Vertex commands: the low four bits are the command, the high bits flags.
using PathCommand = uint32_t;
inline constexpr PathCommand PathCmdStop = 0;
inline constexpr PathCommand PathCmdMoveTo = 1;
inline constexpr PathCommand PathCmdLineTo = 2;
inline constexpr PathCommand PathCmdCurve3 = 3;
inline constexpr PathCommand PathCmdCurve4 = 4;
inline constexpr PathCommand PathCmdCurveN = 5;
inline constexpr PathCommand PathCmdCatrom = 6;
inline constexpr PathCommand PathCmdUbspline = 7;
inline constexpr PathCommand PathCmdEndPoly = 8;
inline constexpr PathCommand PathCmdMask = 15;
inline constexpr PathCommand PathFlagsNone = 0;
inline constexpr PathCommand PathFlagsCCW = 0x10;
inline constexpr PathCommand PathFlagsCW = 0x20;
inline constexpr PathCommand PathFlagsClose = 0x40;
inline constexpr PathCommand PathFlagsMask = 0xF0;

inline constexpr bool IsVertex(PathCommand c) {
  return c >= PathCmdMoveTo && c < PathCmdEndPoly;
}
inline constexpr bool IsStop(PathCommand c) {
  return c == PathCmdStop;
}
inline constexpr bool IsMoveTo(PathCommand c) {
  return c == PathCmdMoveTo;
}
inline constexpr bool IsLineTo(PathCommand c) {
  return c == PathCmdLineTo;
}
inline constexpr bool IsCurve(PathCommand c) {
  return c == PathCmdCurve3 || c == PathCmdCurve4;
}
inline constexpr bool IsEndPoly(PathCommand c) {
  return (c & PathCmdMask) == PathCmdEndPoly;
}
inline constexpr bool IsClose(PathCommand c) {
  return (c & ~(PathFlagsCW | PathFlagsCCW)) == (PathCmdEndPoly | PathFlagsClose);
}
inline constexpr bool HasCloseFlag(PathCommand c) {
  return (c & PathFlagsClose) != 0;
}

enum class LineCap { ButtCap = 0, SquareCap = 1, RoundCap = 2 };
enum class LineJoin {
  MiterJoin = 0,
  MiterJoinRevert = 1,
  RoundJoin = 2,
  BevelJoin = 3,
  MiterJoinRound = 4,
};
enum class InnerJoin { InnerBevel = 0, InnerMiter = 1, InnerJag = 2, InnerRound = 3 };

struct PointD {
  double X = 0;
  double Y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

// A vertex with the distance to the next one in its sequence.
struct VertexDist {
  double X = 0;
  double Y = 0;
  double Dist = 0;
};

// Points closer than this count as one.
inline constexpr double VertexDistEpsilon = 1e-14;

inline double CalcDistance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace agg::basics
