/*
 * Collects the vertices of one contour, then emits its stroke outline point by point as a state
 * machine driven by the caller. AddVertex and RemoveAll put status_ back to kInitial, so the next
 * Rewind or Vertex call closes the sequence again before any output. Vertex has the stroker
 * compute one cap or join into outVertices_, hands those points out one per call and then moves on
 * to the state kept in prevStatus_.
 */
#include "gfx/vcgen/vcgen_stroke.h"

namespace gfx::vcgen {

using basics::PathCommand;

void VCGenStroke::RemoveAll() {
  srcVertices_.RemoveAll();
  closed_ = false;
  status_ = Status::kInitial;
}

void VCGenStroke::AddVertex(double x, double y, PathCommand cmd) {
  status_ = Status::kInitial;
  if (basics::IsMoveTo(cmd)) {
    srcVertices_.ModifyLast(basics::VertexDist{x, y, 0});
  } else if (basics::IsVertex(cmd)) {
    srcVertices_.Add(basics::VertexDist{x, y, 0});
  } else {
    closed_ = basics::HasCloseFlag(cmd);
  }
}

void VCGenStroke::Rewind(unsigned) {
  if (status_ == Status::kInitial) {
    srcVertices_.Close(closed_);
    (void)shorten_;
    // Fewer than three vertices cannot enclose an area, so such a contour is treated as open.
    if (srcVertices_.Size() < 3) closed_ = false;
  }
  status_ = Status::kReady;
  srcVertex_ = 0;
  outVertex_ = 0;
}

// The first vertex of an open line is its own predecessor; on a closed contour it wraps to the
// last one. The sequence must not be empty.
const basics::VertexDist& VCGenStroke::Prev(size_t i) const {
  if (i == 0)
    return closed_ && srcVertices_.Size() > 1 ? srcVertices_[srcVertices_.Size() - 1]
                                              : srcVertices_[0];
  return srcVertices_[i - 1];
}

const basics::VertexDist& VCGenStroke::Next(size_t i) const {
  if (i + 1 >= srcVertices_.Size()) {
    return closed_ ? srcVertices_[0] : srcVertices_[srcVertices_.Size() - 1];
  }
  return srcVertices_[i + 1];
}

PathCommand VCGenStroke::Vertex(double& x, double& y) {
  // cmd survives the loop's passes within one call, so the move-to set in kReady lands on the
  // first point of the cap or join computed after it.
  PathCommand cmd = basics::kPathCmdLineTo;
  for (;;) {
    switch (status_) {
      case Status::kInitial:
        Rewind(0);
        [[fallthrough]];
      case Status::kReady:
        if (srcVertices_.Size() < 2 + (closed_ ? 1u : 0u)) return basics::kPathCmdStop;
        status_ = closed_ ? Status::kOutline1 : Status::kCap1;
        cmd = basics::kPathCmdMoveTo;
        srcVertex_ = 0;
        outVertex_ = 0;
        break;

      case Status::kCap1:
        stroker_.CalcCap(outVertices_, srcVertices_[0], srcVertices_[1], srcVertices_[0].dist);
        srcVertex_ = 1;
        // Despite its name, prevStatus_ holds the state to enter once outVertices_ is used up.
        prevStatus_ = Status::kOutline1;
        status_ = Status::kOutVertices;
        outVertex_ = 0;
        break;

      case Status::kCap2: {
        const size_t n = srcVertices_.Size();
        // The last vertex goes first because this cap faces the other way; dist belongs to the
        // segment towards the next vertex, hence the length from n - 2.
        stroker_.CalcCap(outVertices_, srcVertices_[n - 1], srcVertices_[n - 2],
                         srcVertices_[n - 2].dist);
        prevStatus_ = Status::kOutline2;
        status_ = Status::kOutVertices;
        outVertex_ = 0;
        break;
      }

      case Status::kOutline1: {
        const size_t n = srcVertices_.Size();
        if (closed_) {
          if (srcVertex_ >= n) {
            prevStatus_ = Status::kCloseFirst;
            status_ = Status::kEndPoly1;
            break;
          }
        } else if (srcVertex_ >= n - 1) {
          // srcVertex_ stays at n - 1 for the way back: with n = 4, joins 1 and 2 run here, then
          // kOutline2 counts down through 2 and 1.
          status_ = Status::kCap2;
          break;
        }
        stroker_.CalcJoin(outVertices_, Prev(srcVertex_), srcVertices_[srcVertex_],
                          Next(srcVertex_), Prev(srcVertex_).dist, srcVertices_[srcVertex_].dist);
        ++srcVertex_;
        prevStatus_ = status_;
        status_ = Status::kOutVertices;
        outVertex_ = 0;
        break;
      }

      case Status::kCloseFirst:
        status_ = Status::kOutline2;
        cmd = basics::kPathCmdMoveTo;
        [[fallthrough]];

      case Status::kOutline2:
        if (srcVertex_ <= (closed_ ? 0u : 1u)) {
          status_ = Status::kEndPoly2;
          prevStatus_ = Status::kStop;
          break;
        }
        --srcVertex_;
        // Neighbours and their lengths are swapped compared with kOutline1, so the same join
        // routine builds the opposite side.
        stroker_.CalcJoin(outVertices_, Next(srcVertex_), srcVertices_[srcVertex_],
                          Prev(srcVertex_), srcVertices_[srcVertex_].dist, Prev(srcVertex_).dist);
        prevStatus_ = status_;
        status_ = Status::kOutVertices;
        outVertex_ = 0;
        break;

      case Status::kOutVertices:
        if (outVertex_ >= outVertices_.Size()) {
          status_ = prevStatus_;
        } else {
          const basics::PointD& p = outVertices_[outVertex_++];
          x = p.x;
          y = p.y;
          return cmd;
        }
        break;

      case Status::kEndPoly1:
        status_ = prevStatus_;
        return basics::kPathCmdEndPoly | basics::kPathFlagsClose | basics::kPathFlagsCcw;

      case Status::kEndPoly2:
        status_ = prevStatus_;
        return basics::kPathCmdEndPoly | basics::kPathFlagsClose | basics::kPathFlagsCw;

      case Status::kStop:
        return basics::kPathCmdStop;
    }
  }
}

}  // namespace gfx::vcgen
