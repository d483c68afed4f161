// Vertex-source converter that maps every vertex through an affine transform.
#pragma once

#include "gfx/basics/basics.h"
#include "gfx/transform/trans_affine.h"

namespace gfx::conv {

// Holds plain pointers to the source and the transform and owns neither, so both must outlive it;
// a change made to the transform applies from the next vertex read.
template <class Source>
class ConvTransform {
 public:
  ConvTransform(Source* source, const transform::TransAffine* trans)
      : source_(source), trans_(trans) {}
  void Attach(Source* source) { source_ = source; }
  void SetTransformer(const transform::TransAffine* trans) { trans_ = trans; }

  void Rewind(unsigned pathId) { source_->Rewind(pathId); }
  basics::PathCommand Vertex(double& x, double& y) {
    const basics::PathCommand cmd = source_->Vertex(x, y);
    // Other commands pass with x and y as the source left them.
    if (basics::IsVertex(cmd)) trans_->Transform(x, y);
    return cmd;
  }

 private:
  Source* source_;
  const transform::TransAffine* trans_;
};

}  // namespace gfx::conv
