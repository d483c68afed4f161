// Path storage: a growable vertex list with commands, read back as a vertex
// source. RemoveAll keeps the capacity, so a path that is rebuilt for every
// drawing stops allocating once it has held its longest shape.
#pragma once

#include <cstddef>
#include <vector>

#include "gfx/basics/basics.h"

namespace gfx::path {

struct Vertex {
  double x = 0;
  double y = 0;
  basics::PathCommand cmd = basics::kPathCmdStop;
};

class VertexStlStorage {
 public:
  void RemoveAll() { v_.clear(); }
  void AddVertex(double x, double y, basics::PathCommand cmd) { v_.push_back(Vertex{x, y, cmd}); }
  size_t TotalVertices() const { return v_.size(); }
  const Vertex& At(size_t i) const { return v_[i]; }
  basics::PathCommand LastCommand() const {
    return v_.empty() ? basics::kPathCmdStop : v_.back().cmd;
  }

 private:
  std::vector<Vertex> v_;
};

class PathBase {
 public:
  void RemoveAll() {
    vertices_.RemoveAll();
    iterator_ = 0;
  }
  void MoveTo(double x, double y) { vertices_.AddVertex(x, y, basics::kPathCmdMoveTo); }
  void LineTo(double x, double y) { vertices_.AddVertex(x, y, basics::kPathCmdLineTo); }
  // Ends the contour; only after a vertex, so repeated ends add nothing.
  void EndPoly(basics::PathCommand flags = basics::kPathFlagsClose) {
    if (basics::IsVertex(vertices_.LastCommand())) {
      vertices_.AddVertex(0, 0, basics::kPathCmdEndPoly | flags);
    }
  }
  void ClosePolygon(basics::PathCommand flags = basics::kPathFlagsNone) {
    EndPoly(basics::kPathFlagsClose | flags);
  }
  void AddVertex(double x, double y, basics::PathCommand cmd) { vertices_.AddVertex(x, y, cmd); }

  void Rewind(unsigned pathId) { iterator_ = pathId; }
  basics::PathCommand NextVertex(double& x, double& y) {
    if (iterator_ >= vertices_.TotalVertices()) return basics::kPathCmdStop;
    const Vertex& v = vertices_.At(iterator_++);
    x = v.x;
    y = v.y;
    return v.cmd;
  }

  size_t TotalVertices() const { return vertices_.TotalVertices(); }
  const Vertex& VertexAt(size_t i) const { return vertices_.At(i); }
  basics::PathCommand LastCommand() const { return vertices_.LastCommand(); }

 private:
  VertexStlStorage vertices_;
  size_t iterator_ = 0;
};

// A PathBase seen as a vertex source (Rewind / Vertex).
class PathStorageStlVertexSourceAdapter {
 public:
  explicit PathStorageStlVertexSourceAdapter(PathBase* path) : path_(path) {}
  void Rewind(unsigned pathId) { path_->Rewind(pathId); }
  basics::PathCommand Vertex(double& x, double& y) { return path_->NextVertex(x, y); }

 private:
  PathBase* path_;
};

}  // namespace gfx::path
