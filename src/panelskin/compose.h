// Composition of premultiplied RGBA images: copies ("source"), alpha
// compositing ("over") and affine transforms with bilinear filtering.
//
// Rectangles and points are in the images' own coordinates (an image need
// not start at (0, 0)); everything is clipped to both images, so nothing is
// ever drawn outside the destination.
#pragma once

#include <array>
#include <cstdint>

#include "base/image.h"

extern "C" {
// pixman's own name for its image, so that this header need not include pixman.h.
typedef union pixman_image pixman_image_t;  // NOLINT(readability-identifier-naming)
}

namespace velkin::panelskin {

// [any thread] Copies src into dst over r (dst coordinates), src's point sp
// landing on r.Min ("source" operator). Allocates nothing.
void Copy(image::RGBA& dst, image::Rectangle r, const image::RGBA& src, image::Point sp);

// [main thread] How many pixels Compositor::Mix samples at a time: 8 on
// processors with AVX-512 (F, BW and VL), 4 on those with AVX2, else 1; all
// give the same bytes. Tests set each width the processor has;
// SetMixLanes refuses the others.
int MixLanes();
bool SetMixLanes(int n);

// The affine map from source to destination coordinates:
// x' = a·u + b·v + tx, y' = c·u + d·v + ty. Coordinates are continuous, a
// pixel (u, v) covering the unit square from (u, v).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Alpha compositing and transforms through pixman. A compositor keeps the
// pixman views of the images it has been handed, so compositing the same
// images again allocates nothing. Views refer to pixel buffers and never own
// them; a buffer freed and another one made at the same address with the
// same size is viewed correctly.
// [main thread] One thread at a time.
class Compositor {
 public:
  Compositor() = default;
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Composites src over dst on r (dst coordinates), src's point sp landing
  // on r.Min ("over" operator).
  void Over(image::RGBA& dst, image::Rectangle r, const image::RGBA& src, image::Point sp);

  // Draws src through m onto all of dst ("source" operator: every pixel of
  // dst is replaced, transparent where src does not reach), sampling src
  // with bilinear interpolation. A map that cannot be inverted draws nothing
  // but still clears dst.
  void Transform(image::RGBA& dst, const image::RGBA& src, const Affine& m);

  // Draws src through first and through second onto all of dst, mixed by
  // weight / 256 (at most 1) of the second: each byte is
  // ((256 − weight)·a + weight·b + 128) >> 8 of the bytes a and b the two
  // transforms give, as Transform twice and a blend would, in one pass.
  void Mix(image::RGBA& dst, const image::RGBA& src, const Affine& first, const Affine& second,
           unsigned weight);

  // Releases every view.
  void Drop();

 private:
  struct View {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool transformed = false;  // a view that carries a transform stays one
    uint64_t used = 0;
    pixman_image_t* img = nullptr;
  };
  pixman_image_t* ViewOf(const image::RGBA& img, bool transformed);

  static constexpr size_t kViews = 32;
  std::array<View, kViews> views_{};
  uint64_t clock_ = 0;
};

}  // namespace velkin::panelskin
