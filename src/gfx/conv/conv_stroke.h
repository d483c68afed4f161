// The stroke converter: pulls contours from its source one at a time, runs
// each through the stroke generator and emits the outlines.
//
//   status       on Vertex()
//   Initial      read the first source vertex as the start point -> Accumulate
//   Accumulate   stop if the source is done; else collect one contour into the
//                generator (up to a move-to, end-poly or stop)   -> Generate
//   Generate     return the generator's next vertex; at its stop -> Accumulate
#pragma once

#include "gfx/basics/basics.h"
#include "gfx/vcgen/vcgen_stroke.h"

namespace gfx::conv {

template <class Source, class Generator>
class ConvAdaptorVCGen {
 public:
  enum class Status { kStatusInitial = 0, kStatusAccumulate = 1, kStatusGenerate = 2 };

  explicit ConvAdaptorVCGen(Source* source) : source_(source) {}
  void Attach(Source* source) { source_ = source; }

  Generator& Gen() { return generator_; }
  const Generator& Gen() const { return generator_; }

  void Rewind(unsigned pathId) {
    source_->Rewind(pathId);
    status_ = Status::kStatusInitial;
  }

  basics::PathCommand Vertex(double& x, double& y) {
    for (;;) {
      switch (status_) {
        case Status::kStatusInitial:
          lastCmd_ = source_->Vertex(startX_, startY_);
          status_ = Status::kStatusAccumulate;
          [[fallthrough]];

        case Status::kStatusAccumulate: {
          if (basics::IsStop(lastCmd_)) return basics::kPathCmdStop;
          generator_.RemoveAll();
          generator_.AddVertex(startX_, startY_, basics::kPathCmdMoveTo);
          for (;;) {
            const basics::PathCommand cmd = source_->Vertex(x, y);
            if (basics::IsVertex(cmd)) {
              lastCmd_ = cmd;
              if (basics::IsMoveTo(cmd)) {
                startX_ = x;
                startY_ = y;
                break;
              }
              generator_.AddVertex(x, y, cmd);
            } else if (basics::IsStop(cmd)) {
              lastCmd_ = basics::kPathCmdStop;
              break;
            } else if (basics::IsEndPoly(cmd)) {
              generator_.AddVertex(x, y, cmd);
              break;
            }
          }
          generator_.Rewind(0);
          status_ = Status::kStatusGenerate;
          [[fallthrough]];
        }

        case Status::kStatusGenerate: {
          const basics::PathCommand cmd = generator_.Vertex(x, y);
          if (!basics::IsStop(cmd)) return cmd;
          status_ = Status::kStatusAccumulate;
          break;
        }
      }
    }
  }

 private:
  Source* source_;
  Generator generator_;
  Status status_ = Status::kStatusInitial;
  basics::PathCommand lastCmd_ = basics::kPathCmdStop;
  double startX_ = 0;
  double startY_ = 0;
};

template <class Source>
class ConvStroke : public ConvAdaptorVCGen<Source, vcgen::VCGenStroke> {
  using Base = ConvAdaptorVCGen<Source, vcgen::VCGenStroke>;

 public:
  explicit ConvStroke(Source* source) : Base(source) {}

  vcgen::VCGenStroke& StrokeGen() { return this->Gen(); }
  void SetLineCap(basics::LineCap c) { this->Gen().SetLineCap(c); }
  void SetLineJoin(basics::LineJoin j) { this->Gen().SetLineJoin(j); }
  void SetInnerJoin(basics::InnerJoin j) { this->Gen().SetInnerJoin(j); }
  void SetWidth(double w) { this->Gen().SetWidth(w); }
  void SetMiterLimit(double ml) { this->Gen().SetMiterLimit(ml); }
  void SetInnerMiterLimit(double ml) { this->Gen().SetInnerMiterLimit(ml); }
  void SetApproximationScale(double s) { this->Gen().SetApproximationScale(s); }
};

template <class Source>
ConvStroke<Source> NewConvStroke(Source* source) {
  return ConvStroke<Source>(source);
}

}  // namespace gfx::conv
