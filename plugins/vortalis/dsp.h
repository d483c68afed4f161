// The released phaser engine and the helpers both engines share.
//
// Every rounding point is part of the sound: f32() marks where a value is
// rounded to single precision, everything else is evaluated in double
// precision on operands widened from single precision. Reordering, fusing or
// "simplifying" any expression here changes the output bits that saved
// sessions and recordings rely on. The per-sample operations are inline so
// the processor's loop can keep the whole engine in registers.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vortalis {

inline constexpr int maxStages = 5;
inline constexpr float internalRate = 44100.0f;  // the released engine's design rate

// Six plain control values in control order: depth %, feedback %, minimum Hz,
// maximum Hz, rate Hz, stages.
using settings = std::array<float, 6>;

// Rounds to single precision exactly here.
inline float f32(double v) {
  return static_cast<float>(v);
}

// The LFO position in 0..1 for a 32-bit phase: 0 at phase 0, 1 at 2^31, a
// triangle with rounded turning segments in between.
inline float lfoValue(uint32_t phase) {
  const double position = static_cast<double>(static_cast<int32_t>(phase)) * 0x1p-31;
  const double folded = f32(std::fabs(position) - 0.5);
  return f32(static_cast<double>(f32((1.0 - std::fabs(folded)) * (2.0 * folded))) + 0.5);
}

// Soft clipper with slope 1/2 at zero and limits of +-1; NaN stays NaN.
inline double phaseSoftClip(float sample) {
  const double v = sample;
  const double a = std::fabs(v);
  if (std::isinf(a)) return v > 0 ? 1.0 : -1.0;
  return v * (3.0 + a) / (6.0 + (3.0 + a) * a);
}

// Stages rounded to the nearest count, ties to even. The controls keep the
// value in 1..5; the clamp only keeps a stray value from indexing past the
// state cells.
int roundStages(float s);

// The LFO increment per call for a rate in Hz and a period numerator
// (2 x design rate), rounded to the nearest integer with ties to even and cut
// to 32 bits. Zero for rates that are not positive.
uint32_t lfoStep(double periodNumerator, float rate);

struct phaserChannel {
  std::array<float, maxStages> memory{};  // one state cell per all-pass section
  float feedback = 0;                     // last output of this channel's chain
};

// The engine of the editions archive, retainedGUI and retainedHost: a chain of
// first-order all-pass sections per channel, swept by one LFO shared by both
// channels. All zero means "not yet configured" (stages == 0).
struct phaser {
  std::array<phaserChannel, 2> channels{};
  float rate = 0;  // design sample rate, set before the first configure
  float minimum = 0, maximum = 0;
  float depth = 0, feedback = 0;
  int32_t stages = 0;
  uint32_t phase = 0, step = 0;

  // Derives the per-block parameters; never moves the LFO phase.
  void configure(const settings& s);

  // The all-pass coefficient of the current frame; advances the LFO one frame.
  float coefficient() {
    const uint32_t p = phase;
    phase = p + step;
    const double lfo = lfoValue(p);
    const double lo = minimum;
    const double delay = f32(lfo * (static_cast<double>(maximum) - lo) + lo);
    return f32((1.0 - delay) / (1.0 + delay));
  }

  // One sample of channel ch (0 or 1) with the frame's coefficient c.
  float sample(int ch, float input, float c) {
    // 1e-24 rounded to single precision; keeps the recursion out of
    // subnormal numbers when the input falls silent.
    constexpr double antiDenormal = 1.0000000195414814e-24;
    phaserChannel& chan = channels[static_cast<size_t>(ch)];
    float* m = chan.memory.data();
    const double dc = c;
    const float x = f32((antiDenormal + static_cast<double>(input)) +
                        static_cast<double>(feedback) * static_cast<double>(chan.feedback));
    // The products of two singles are exact in double, so the two-operand
    // steps below equal single-precision arithmetic; the three-operand ones
    // round once in double before the final rounding to single.
    float y = f32(static_cast<double>(m[0]) + static_cast<double>(x) * dc);
    float scaled = y * c;
    m[0] = scaled - x;
    for (int i = 1; i < stages; ++i) {
      const float next = scaled - m[i];
      scaled = next * c;
      m[i] = y - scaled;
      y = next;
    }
    chan.feedback = y;
    return f32(static_cast<double>(depth) * static_cast<double>(y) + static_cast<double>(input));
  }
};

}  // namespace vortalis
