// Vertex-source converter that flattens curve commands into line-tos. Move-to,
// line-to and end-poly commands pass through unchanged.
#pragma once

#include "gfx/basics/basics.h"
#include "gfx/curves/curves.h"

namespace gfx::conv {

// Neither owns nor copies the source, which must outlive the converter and supply Rewind and
// Vertex.
template <class Source>
class ConvCurve {
 public:
  explicit ConvCurve(Source* source) : source_(source) {}
  void Attach(Source* source) { source_ = source; }

  void SetApproximationScale(double s) {
    curve3_.SetApproximationScale(s);
    curve4_.SetApproximationScale(s);
  }
  double ApproximationScale() const { return curve4_.ApproximationScale(); }

  void Rewind(unsigned pathId) {
    source_->Rewind(pathId);
    lastX_ = lastY_ = 0;
    // Points left over from a partly read curve would otherwise come out before the source's first
    // command.
    curve3_.RemoveAll();
    curve4_.RemoveAll();
  }

  basics::PathCommand Vertex(double& x, double& y) {
    // Points still pending from the last curve go out first; the source is read again only when
    // both lists are at their end.
    if (!basics::IsStop(curve3_.Vertex(x, y)) || !basics::IsStop(curve4_.Vertex(x, y))) {
      lastX_ = x;
      lastY_ = y;
      return basics::kPathCmdLineTo;
    }

    double ct2x = 0, ct2y = 0, endX = 0, endY = 0;
    basics::PathCommand cmd = source_->Vertex(x, y);
    switch (cmd) {
      case basics::kPathCmdCurve3:
        // x and y already hold the control point; the end point is the source's next vertex.
        source_->Vertex(endX, endY);
        curve3_.Init(lastX_, lastY_, x, y, endX, endY);
        curve3_.Vertex(x, y);  // the start point, already emitted
        // Init stores at least the start and end points, so this second read always yields one.
        curve3_.Vertex(x, y);
        cmd = basics::kPathCmdLineTo;
        break;
      case basics::kPathCmdCurve4:
        source_->Vertex(ct2x, ct2y);
        source_->Vertex(endX, endY);
        curve4_.Init(lastX_, lastY_, x, y, ct2x, ct2y, endX, endY);
        curve4_.Vertex(x, y);
        curve4_.Vertex(x, y);
        cmd = basics::kPathCmdLineTo;
        break;
      default:
        break;
    }
    // The last point emitted becomes the start of a following curve.
    if (basics::IsVertex(cmd)) {
      lastX_ = x;
      lastY_ = y;
    }
    return cmd;
  }

 private:
  Source* source_;
  double lastX_ = 0;
  double lastY_ = 0;
  curves::Curve3Div curve3_;
  curves::Curve4Div curve4_;
};

}  // namespace gfx::conv
