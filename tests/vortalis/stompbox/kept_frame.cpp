/*
 * Steps two skins through the same states, one painting whole into a and one updating b, and
 * compares the results pixel by pixel. Before both skins draw, each step changes the shared states
 * and may run audio or scribble over b. Afterwards b is checked against a, and against its own
 * earlier copy for changes outside the reported damage. The scans start at (0, 0), so the frames
 * are expected to have their origin there.
 */
#include "kept_frame.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vortalis::testing {

namespace {

using velkin::image::Color;
using velkin::image::Point;
using velkin::image::Rectangle;
using velkin::image::RGBA;

std::string Text(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

}  // namespace

std::string PixelPair(Point p, const RGBA& a, const RGBA& b) {
  if (p.x < 0) return "none";
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + Text(a.At(p.x, p.y)) +
         ", " + Text(b.At(p.x, p.y));
}

Unlike UnlikePixels(const RGBA& a, const RGBA& b) {
  Unlike u;
  for (int y = 0; y < b.rect.max.y; ++y) {
    for (int x = 0; x < b.rect.max.x; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      // The count is zero only at the first mismatch, so later ones leave the recorded position
      // alone.
      if (u.count++ == 0) u.first = {x, y};
    }
  }
  return u;
}

void ExpectKeptFramesEqualWhole(const KeptFrames& f, std::span<const KeptStep> steps) {
  std::vector<Rectangle> damage;
  f.kept.Update(f.b, f.scale, f.states, {}, damage);
  ASSERT_EQ(damage.size(), 1u) << "the first frame is painted whole";
  EXPECT_EQ(damage[0], f.b.rect);
  size_t partial = 0;
  for (const KeptStep& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    if (step.audio) f.audio();
    std::vector<Rectangle> stale;
    if (step.scribble) {
      for (int y = f.scribbled.min.y; y < f.scribbled.max.y; ++y) {
        for (int x = f.scribbled.min.x; x < f.scribbled.max.x; ++x) f.b.Set(x, y, {1, 2, 3, 255});
      }
      stale.push_back(f.scribbled);
    }
    // Copied after the scribble, so restoring scribbled pixels counts as a change and must lie in
    // the damage too.
    const RGBA before = f.b;
    f.whole.Paint(f.a, f.scale, f.states);
    damage.clear();
    f.kept.Update(f.b, f.scale, f.states, stale, damage);
    if (f.eachFrame) f.eachFrame();
    size_t area = 0;
    // Overlapping rectangles are counted twice, so the sum is an upper bound on the repainted
    // area.
    for (const auto& r : damage) area += size_t(r.Dx()) * size_t(r.Dy());
    partial += area < size_t(f.b.rect.Dx()) * size_t(f.b.rect.Dy());
    const Unlike differing = UnlikePixels(f.a, f.b);
    Unlike outside;
    for (int y = 0; y < f.b.rect.max.y; ++y) {
      for (int x = 0; x < f.b.rect.max.x; ++x) {
        if (before.At(x, y) == f.b.At(x, y)) continue;
        bool in = false;
        for (const auto& r : damage) in = in || r.Contains({x, y});
        if (!in && outside.count++ == 0) outside.first = {x, y};
      }
    }
    EXPECT_EQ(differing.count, 0) << "pixels unlike the whole frame's; the first, whole then kept: "
                                  << PixelPair(differing.first, f.a, f.b);
    EXPECT_EQ(outside.count, 0)
        << "changed pixels outside the damage; the first, before then after: "
        << PixelPair(outside.first, before, f.b);
  }
  EXPECT_EQ(partial, steps.size()) << "every step repainted less than the frame";
}

}  // namespace vortalis::testing
