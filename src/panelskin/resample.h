// Catmull-Rom resampling of a whole premultiplied RGBA image onto a whole
// destination image.
//
// Each destination pixel centre is mapped into the source (the two images'
// edges coincide); each axis weighs the source pixels around it with the
// Catmull-Rom cubic (B = 0, C = 1/2). When shrinking, the kernel is widened
// by the shrink factor so that every source pixel contributes. Taps falling
// outside the source are dropped and the remaining weights normalized to sum
// to 1. Channels are rounded to the nearest integer, clamped to 0..255, and a
// colour channel is clamped to its alpha, so the cubic's overshoot never
// yields an invalid premultiplied pixel (a bright fringe around an edge).
//
// An image resampled to its own size comes out unchanged.
#pragma once

#include "base/image.h"

namespace velkin::panelskin {

// The Catmull-Rom cubic at distance x (in source pixels at scale 1).
double CatmullRom(double x);

// [any thread] Scales all of src onto all of dst ("source" operator: dst's
// pixels are replaced). Allocates working rows; nothing if either is empty.
void ResampleCatmullRom(image::RGBA& dst, const image::RGBA& src);

}  // namespace velkin::panelskin
