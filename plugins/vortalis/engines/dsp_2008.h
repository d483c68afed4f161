// The 2008 phaser engine: one all-pass chain whose fourteen state cells are
// shared by every channel, a fixed 44100 Hz design rate, soft clipping of the
// fed-back and the output signal, and a reset when the chain blows up.
//
// The processor calls Sample() for the first and then the second channel of
// each frame; each call advances the LFO and the shared state. That is how
// this engine has always sounded, so it must not be "fixed" into two
// channels. Rounding points are marked with F32() as in dsp.h.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "vortalis/engines/dsp.h"

namespace vortalis {

struct Phaser2008 {
  static constexpr int kCells = 14;

  std::array<float, kCells> memory{};
  uint32_t phase = 0, step = 0;
  float minimum = 0, maximum = 0;
  float depth = 0, feedback = 0;
  int32_t stages = 0;
  float lastWet = 0;  // soft-clipped wet signal of the previous call, fed back

  void Configure(const Settings& s);

  // One sample of whichever channel comes next; advances the LFO one call.
  float Sample(float input) {
    const uint32_t p = phase;
    phase = p + step;
    const double lfo = LfoValue(p);
    const double lo = minimum;
    const double delay = F32((static_cast<double>(maximum) - lo) * lfo + lo);
    const float c = F32((1.0 - delay) / (1.0 + delay));
    // Here the anti-denormal offset is the double 1e-25 itself.
    const float excitation = F32((1e-25 + static_cast<double>(input)) +
                                 static_cast<double>(feedback) * static_cast<double>(lastWet));
    float wet = Cascade(excitation, c);
    if (!std::isfinite(wet)) {
      memory.fill(0);
      wet = 0;
    }
    lastWet = F32(PhaseSoftClip(wet + wet));
    return F32(1.1 * PhaseSoftClip(F32(
                         (static_cast<double>(input) + static_cast<double>(wet) * depth) * 2.0)));
  }

  // The chain: every intermediate in double precision, only the stores into
  // the cells rounded. The order in which the carried values rotate (the next
  // pass stores G*c and continues from E - G*c) is the 2008 arrangement and
  // is mirrored by the response model.
  float Cascade(double x, double c) {
    float* m = memory.data();
    const double a = c * x + m[0];
    m[0] = F32(a * c - x);
    const double b = a * c - m[1];
    m[1] = F32(a - b * c);
    const double cc = b * c - m[2];
    double p = b - cc * c;
    double q = cc;
    double r = cc * c;
    int k = 2;
    for (int i = 0; i < stages; ++i, k += 2) {
      m[k] = F32(p);
      const double e = r - m[k + 1];
      m[k + 1] = F32(q - e * c);
      const double g = e * c - m[k + 2];
      p = g * c;
      q = g;
      r = e - g * c;
    }
    m[k] = F32(r);
    const double h = m[k + 1] + p;
    m[k + 1] = F32(c * h - q);
    return F32(h);
  }
};

}  // namespace vortalis
