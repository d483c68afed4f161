// A list of vertices that never holds two consecutive points closer than
// VertexDistEpsilon, each point knowing the distance to its successor. The
// stroker depends on this: every segment it offsets has a non-zero length.
#pragma once

#include <cstddef>
#include <vector>

#include "gfx/basics/basics.h"

namespace gfx::array {

// Rows with fewer cells than this are insertion-sorted by the rasterizer.
inline constexpr int kQuickSortThreshold = 9;

class VertexSequence {
 public:
  using Vertex = basics::VertexDist;

  // Keeps the capacity, so that refilling does not allocate.
  void RemoveAll() { v_.clear(); }

  void Add(const Vertex& p) {
    if (v_.size() > 1 && !StoreDist(v_.size() - 2)) v_.pop_back();
    v_.push_back(p);
  }

  // Replaces the last point (adds to an empty sequence).
  void ModifyLast(const Vertex& p) {
    if (!v_.empty()) v_.pop_back();
    Add(p);
  }

  // Drops trailing duplicates; a closed sequence also drops points that repeat
  // the first and stores the closing distance in the last point.
  void Close(bool closed) {
    while (v_.size() > 1) {
      if (StoreDist(v_.size() - 2)) break;
      const Vertex last = v_.back();
      v_.pop_back();
      v_.pop_back();
      Add(last);
    }
    if (closed) {
      while (v_.size() > 1) {
        Vertex& last = v_.back();
        const double d = basics::CalcDistance(last.x, last.y, v_.front().x, v_.front().y);
        if (d > basics::kVertexDistEpsilon) {
          last.dist = d;
          break;
        }
        v_.pop_back();
      }
    }
  }

  size_t Size() const { return v_.size(); }
  bool Empty() const { return v_.empty(); }
  Vertex& operator[](size_t i) { return v_[i]; }
  const Vertex& operator[](size_t i) const { return v_[i]; }

 private:
  // Stores the distance from point i to point i+1 when they are apart.
  bool StoreDist(size_t i) {
    const double d = basics::CalcDistance(v_[i].x, v_[i].y, v_[i + 1].x, v_[i + 1].y);
    if (d <= basics::kVertexDistEpsilon) return false;
    v_[i].dist = d;
    return true;
  }

  std::vector<Vertex> v_;
};

}  // namespace gfx::array
