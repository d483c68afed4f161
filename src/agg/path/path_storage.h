// Path storage: a growable vertex list with commands, read back as a vertex
// source. RemoveAll keeps the capacity, so a path that is rebuilt for every
// drawing stops allocating once it has held its longest shape.
#pragma once

#include <cstddef>
#include <vector>

#include "agg/basics/basics.h"

namespace agg::path {

struct Vertex {
  double X = 0;
  double Y = 0;
  basics::PathCommand Cmd = basics::PathCmdStop;
};

class VertexStlStorage {
 public:
  void RemoveAll() { v_.clear(); }
  void AddVertex(double x, double y, basics::PathCommand cmd) { v_.push_back(Vertex{x, y, cmd}); }
  size_t TotalVertices() const { return v_.size(); }
  const Vertex& At(size_t i) const { return v_[i]; }
  basics::PathCommand LastCommand() const {
    return v_.empty() ? basics::PathCmdStop : v_.back().Cmd;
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
  void MoveTo(double x, double y) { vertices_.AddVertex(x, y, basics::PathCmdMoveTo); }
  void LineTo(double x, double y) { vertices_.AddVertex(x, y, basics::PathCmdLineTo); }
  // Ends the contour; only after a vertex, so repeated ends add nothing.
  void EndPoly(basics::PathCommand flags = basics::PathFlagsClose) {
    if (basics::IsVertex(vertices_.LastCommand())) {
      vertices_.AddVertex(0, 0, basics::PathCmdEndPoly | flags);
    }
  }
  void ClosePolygon(basics::PathCommand flags = basics::PathFlagsNone) {
    EndPoly(basics::PathFlagsClose | flags);
  }
  void AddVertex(double x, double y, basics::PathCommand cmd) { vertices_.AddVertex(x, y, cmd); }

  void Rewind(unsigned pathId) { iterator_ = pathId; }
  basics::PathCommand NextVertex(double& x, double& y) {
    if (iterator_ >= vertices_.TotalVertices()) return basics::PathCmdStop;
    const Vertex& v = vertices_.At(iterator_++);
    x = v.X;
    y = v.Y;
    return v.Cmd;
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

}  // namespace agg::path
