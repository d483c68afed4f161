/*
 * Turns a path into the outline of its stroke, handed out one vertex per Vertex call. AddVertex
 * collects the source, Rewind closes it, and Vertex runs a state machine: the stroker fills
 * outVertices_ for one cap or join, OutVertices drains it, and prevStatus_ names the state to go
 * on with. An open path gives one contour, a closed one gives two, one for each side.
 */
#include "agg/vcgen/vcgen_stroke.h"

namespace agg::vcgen {

using basics::PathCommand;

void VCGenStroke::RemoveAll() {
  srcVertices_.RemoveAll();
  closed_ = false;
  status_ = Status::Initial;
}

void VCGenStroke::AddVertex(double x, double y, PathCommand cmd) {
  // Back to Initial, so that the next Rewind closes the changed source again.
  status_ = Status::Initial;
  if (basics::IsMoveTo(cmd)) {
    srcVertices_.ModifyLast(basics::VertexDist{x, y, 0});
  } else if (basics::IsVertex(cmd)) {
    srcVertices_.Add(basics::VertexDist{x, y, 0});
  } else {
    closed_ = basics::HasCloseFlag(cmd);
  }
}

void VCGenStroke::Rewind(unsigned) {
  if (status_ == Status::Initial) {
    srcVertices_.Close(closed_);
    (void)shorten_;
    // Fewer than three vertices enclose nothing, so the path is stroked as an open one with caps.
    if (srcVertices_.Size() < 3) closed_ = false;
  }
  status_ = Status::Ready;
  srcVertex_ = 0;
  outVertex_ = 0;
}

// Before the first vertex comes the last one of a closed path; an open path repeats its end
// vertex.
const basics::VertexDist& VCGenStroke::prev(size_t i) const {
  if (i == 0)
    return closed_ && srcVertices_.Size() > 1 ? srcVertices_[srcVertices_.Size() - 1]
                                              : srcVertices_[0];
  return srcVertices_[i - 1];
}

const basics::VertexDist& VCGenStroke::next(size_t i) const {
  if (i + 1 >= srcVertices_.Size()) {
    return closed_ ? srcVertices_[0] : srcVertices_[srcVertices_.Size() - 1];
  }
  return srcVertices_[i + 1];
}

PathCommand VCGenStroke::Vertex(double& x, double& y) {
  // Becomes a MoveTo in Ready or CloseFirst and stays so through the loop passes until that
  // contour's first point is returned.
  PathCommand cmd = basics::PathCmdLineTo;
  for (;;) {
    switch (status_) {
      case Status::Initial:
        Rewind(0);
        [[fallthrough]];
      case Status::Ready:
        if (srcVertices_.Size() < 2 + (closed_ ? 1u : 0u)) return basics::PathCmdStop;
        status_ = closed_ ? Status::Outline1 : Status::Cap1;
        cmd = basics::PathCmdMoveTo;
        srcVertex_ = 0;
        outVertex_ = 0;
        break;

      case Status::Cap1:
        stroker_.CalcCap(outVertices_, srcVertices_[0], srcVertices_[1], srcVertices_[0].Dist);
        srcVertex_ = 1;
        prevStatus_ = Status::Outline1;
        status_ = Status::OutVertices;
        outVertex_ = 0;
        break;

      case Status::Cap2: {
        const size_t n = srcVertices_.Size();
        stroker_.CalcCap(outVertices_, srcVertices_[n - 1], srcVertices_[n - 2],
                         srcVertices_[n - 2].Dist);
        prevStatus_ = Status::Outline2;
        status_ = Status::OutVertices;
        outVertex_ = 0;
        break;
      }

      case Status::Outline1: {
        const size_t n = srcVertices_.Size();
        if (closed_) {
          // srcVertex_ stays at n here, so Outline2 walks back from the last vertex.
          if (srcVertex_ >= n) {
            prevStatus_ = Status::CloseFirst;
            status_ = Status::EndPoly1;
            break;
          }
        } else if (srcVertex_ >= n - 1) {
          // The end vertex gets a cap instead of a join. For three vertices the order is cap at 0,
          // join at 1, cap at 2, then join at 1 on the way back.
          status_ = Status::Cap2;
          break;
        }
        stroker_.CalcJoin(outVertices_, prev(srcVertex_), srcVertices_[srcVertex_],
                          next(srcVertex_), prev(srcVertex_).Dist, srcVertices_[srcVertex_].Dist);
        ++srcVertex_;
        prevStatus_ = status_;
        status_ = Status::OutVertices;
        outVertex_ = 0;
        break;
      }

      case Status::CloseFirst:
        status_ = Status::Outline2;
        cmd = basics::PathCmdMoveTo;
        [[fallthrough]];

      case Status::Outline2:
        // Vertex 0 of an open path already has its cap, so the way back ends at 1.
        if (srcVertex_ <= (closed_ ? 0u : 1u)) {
          status_ = Status::EndPoly2;
          prevStatus_ = Status::Stop;
          break;
        }
        --srcVertex_;
        // Neighbours and lengths are swapped, so the join is made for the other side.
        stroker_.CalcJoin(outVertices_, next(srcVertex_), srcVertices_[srcVertex_],
                          prev(srcVertex_), srcVertices_[srcVertex_].Dist, prev(srcVertex_).Dist);
        prevStatus_ = status_;
        status_ = Status::OutVertices;
        outVertex_ = 0;
        break;

      case Status::OutVertices:
        if (outVertex_ >= outVertices_.Size()) {
          status_ = prevStatus_;
        } else {
          const basics::PointD& p = outVertices_[outVertex_++];
          x = p.X;
          y = p.Y;
          return cmd;
        }
        break;

      case Status::EndPoly1:
        status_ = prevStatus_;
        return basics::PathCmdEndPoly | basics::PathFlagsClose | basics::PathFlagsCCW;

      case Status::EndPoly2:
        status_ = prevStatus_;
        return basics::PathCmdEndPoly | basics::PathFlagsClose | basics::PathFlagsCW;

      case Status::Stop:
        return basics::PathCmdStop;
    }
  }
}

}  // namespace agg::vcgen
