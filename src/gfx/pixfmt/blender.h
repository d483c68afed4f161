// Blenders for pixels that hold plain (non-premultiplied) colour.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gfx/pixfmt/color.h"

namespace gfx::blender {

// Undoes premultiplication after a blend: channel * 255 / A, truncated.
inline void Demultiply(uint8_t* p) {
  using O = order::RGBA;
  const unsigned a = p[O::kIdxA];
  if (a == 255) return;
  if (a == 0) {
    p[O::kIdxR] = p[O::kIdxG] = p[O::kIdxB] = 0;
    return;
  }
  for (int i : {O::kIdxR, O::kIdxG, O::kIdxB}) {
    p[i] = uint8_t(std::min(255u, unsigned(p[i]) * 255u / a));
  }
}

// The plain blender: premultiply the pixel, interpolate towards the source as
// premultiplied colour, demultiply. The rounding of every step is fixed.
struct BlenderRGBA8Plain {
  static void BlendPix(uint8_t* p, const color::RGBA8& c, unsigned cover) {
    using O = order::RGBA;
    const unsigned alpha = color::CoverMultiply(c.a, cover);
    if (alpha == 0) return;
    const unsigned da = p[O::kIdxA];
    const unsigned pr = color::Multiply(p[O::kIdxR], da);
    const unsigned pg = color::Multiply(p[O::kIdxG], da);
    const unsigned pb = color::Multiply(p[O::kIdxB], da);
    p[O::kIdxR] = uint8_t(color::Lerp(pr, c.r, alpha));
    p[O::kIdxG] = uint8_t(color::Lerp(pg, c.g, alpha));
    p[O::kIdxB] = uint8_t(color::Lerp(pb, c.b, alpha));
    p[O::kIdxA] = uint8_t(color::Prelerp(da, alpha, alpha));
    Demultiply(p);
  }
};

// The higher-precision plain blender: the same "over" operation computed as
// one exact fraction per channel, rounded once to nearest. Source alpha and
// coverage stay unrounded (a * cover / 65025), and nothing is rounded between
// premultiplying and demultiplying.
struct BlenderRGBA8PlainFixed {
  static void BlendPix(uint8_t* p, const color::RGBA8& c, unsigned cover) {
    using O = order::RGBA;
    const uint64_t alpha = uint64_t(c.a) * cover;  // in 1/65025
    if (alpha == 0) return;
    constexpr uint64_t kOne = 255 * 255;
    const uint64_t da = p[O::kIdxA];
    // Result alpha in 1/65025: da + alpha * (255 - da) / 255, scaled by 255.
    const uint64_t aNum = da * kOne + alpha * 255 - da * alpha;
    p[O::kIdxA] = uint8_t((aNum + kOne / 2) / kOne);
    if (aNum == 0) {
      p[O::kIdxR] = p[O::kIdxG] = p[O::kIdxB] = 0;
      return;
    }
    auto channel = [&](int i, unsigned src) {
      // (dst * da * (1 - alpha) + src * 255 * alpha) / aNum, all in exact integers.
      const uint64_t num = uint64_t(p[i]) * da * (kOne - alpha) + uint64_t(src) * 255 * alpha;
      p[i] = uint8_t(std::min<uint64_t>(255, (num + aNum / 2) / aNum));
    };
    channel(O::kIdxR, c.r);
    channel(O::kIdxG, c.g);
    channel(O::kIdxB, c.b);
  }
};

}  // namespace gfx::blender
