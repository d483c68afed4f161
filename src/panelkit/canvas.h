// The canvas: the toolkit's drawing surface for everything it paints itself
// (default looks, the text-entry box, the choice-list popup). Positions and
// lengths are logical units, multiplied by the canvas's scale into frame
// pixels; (0, 0) is the frame's first pixel. Text uses Liberation Sans.
//
// [main thread] A canvas belongs to one panel and is used only on the thread
// that paints it; TextWidth alone is [any thread].
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/image.h"
#include "fontstore/truetype.h"
#include "gfx/context.h"
#include "panelkit/theme.h"

namespace velkin::panelkit {

// A rectangle in logical units.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  // Left and top edges inside, right and bottom edges outside.
  bool Contains(double px, double py) const {
    return px >= x && py >= y && px < x + w && py < y + h;
  }
};

struct Point {
  double x = 0;
  double y = 0;
};

enum Align : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

// The key of a face cache: the text size in logical units and the weight.
struct FaceKey {
  double size = 0;
  bool bold = false;
};

class Canvas {
 public:
  Canvas() = default;
  Canvas(Canvas&&) noexcept = default;
  Canvas& operator=(Canvas&&) noexcept = default;

  // Paint into img at scale frame pixels per logical unit. The drawing
  // context survives while the same image (same pixel buffer and size) comes
  // back; the faces survive while the scale stays the same.
  void Target(image::RGBA& img, double scale);

  // Every shape is filled opaque: the ink's alpha is replaced by 255.
  void Clear(Color ink);
  void Fill(Rect r, Color ink);
  void Round(Rect r, double radius, Color ink);
  // A rounded rectangle in border with a one-unit frame, filled with ink.
  void Box(Rect r, double radius, Color ink, Color border);
  void Disc(double x, double y, double radius, Color ink);

  // Strokes the open polyline through points with the context's round caps and joins.
  void Line(std::span<const Point> points, double width, Color ink);
  void Line(std::initializer_list<Point> points, double width, Color ink) {
    Line(std::span<const Point>(points.begin(), points.size()), width, ink);
  }

  // A circular arc from angle `from` to `to` (radians; y grows downward, so
  // increasing angles turn clockwise on screen), at most 1.5 units per segment.
  void Arc(double x, double y, double radius, double from, double to, double width, Color ink);

  // Draws s with its baseline at y (snapped to a pixel row), aligned to x.
  // The ink's alpha is kept: coverage composites over the frame.
  void Text(double x, double y, double size, bool bold, Align a, Color ink, std::string_view s);
  // As Text, leaving every pixel outside clip (logical units) alone.
  void Text(double x, double y, double size, bool bold, Align a, Color ink, std::string_view s,
            Rect clip);

  // The advance of s in logical units at scale 1, in steps of 1/64, from a
  // face cache shared by the whole process (guarded by a mutex).
  static double TextWidth(double size, bool bold, std::string_view s);

  double Scale() const { return scale_; }
  size_t FaceCount() const { return faces_.size(); }
  // The face the canvas draws (size, bold) with, or null before its first use.
  const fontstore::Face* Face(double size, bool bold) const;

 private:
  fontstore::Face& FaceFor(double size, bool bold);
  void DrawText(double x, double y, double size, bool bold, Align a, Color ink, std::string_view s,
                const image::Rectangle* clip);
  void FillColors(Color ink);

  image::RGBA* img_ = nullptr;
  // What the context was attached to, so a frame reallocated in place is noticed.
  const uint8_t* attachedPix_ = nullptr;
  image::Rectangle attachedRect_;
  int attachedStride_ = 0;
  gfx::Image gfxImage_;
  std::unique_ptr<gfx::Context> ctx_;
  double scale_ = 0;
  bool haveFaces_ = false;
  std::vector<std::pair<FaceKey, std::unique_ptr<fontstore::Face>>> faces_;
  std::vector<Point> arcPoints_;  // reused by every arc
};

// The points arc strokes: n + 3 of them, n = ⌈|to − from| × radius / 1.5⌉,
// evenly spaced in angle, the first at from and the last exactly at to.
// Replaces out's contents (keeping its capacity); no points for a negative or
// non-finite segment count.
void ArcPoints(double x, double y, double radius, double from, double to, std::vector<Point>& out);

// A face of the regular or bold Liberation Sans at size pixels (72 dpi, no
// hinting), the size rounded to 1/64 pixel.
std::unique_ptr<fontstore::Face> NewFace(double size, bool bold);

}  // namespace velkin::panelkit
