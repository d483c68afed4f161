// The released phaser engine and the helpers both engines share.
//
// Every rounding point is part of the sound: F32() marks where a value is
// rounded to single precision, everything else is evaluated in double
// precision on operands widened from single precision. Reordering, fusing or
// "simplifying" any expression here changes the output bits that saved
// sessions and recordings rely on. The per-sample operations are inline so
// the processor's loop can keep the whole engine in registers.
//
// Threads: the free functions are [any thread]; an engine belongs to the
// thread that runs it, the [audio thread] inside a processor.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vortalis {

inline constexpr int kMaxStages = 5;
inline constexpr float kInternalRate = 44100.0f;  // the released engine's design rate

// What an engine is configured from: the six controls as plain values in
// single precision.
struct Settings {
  float depth = 0;     // %
  float feedback = 0;  // %
  float minimum = 0;   // Hz, the sweep's lower end
  float maximum = 0;   // Hz, the sweep's upper end
  float rate = 0;      // Hz of the LFO; 0 stands still
  float stages = 0;    // all-pass sections, rounded by the engine

  // The field of a control ID (0 depth .. 5 stages, the controls' order).
  static constexpr float Settings::*Field(uint32_t id) {
    constexpr float Settings::*kFields[] = {&Settings::depth,   &Settings::feedback,
                                            &Settings::minimum, &Settings::maximum,
                                            &Settings::rate,    &Settings::stages};
    return kFields[id];
  }
  // The value of control id, for rules that hold alike for every control.
  float& At(uint32_t id) { return this->*Field(id); }
  float At(uint32_t id) const { return this->*Field(id); }

  // The six values in control order, as the response model takes them, and
  // back.
  std::array<float, 6> InControlOrder() const {
    return {depth, feedback, minimum, maximum, rate, stages};
  }
  static Settings FromControlOrder(const std::array<float, 6>& v) {
    return {.depth = v[0],
            .feedback = v[1],
            .minimum = v[2],
            .maximum = v[3],
            .rate = v[4],
            .stages = v[5]};
  }

  friend bool operator==(const Settings&, const Settings&) = default;
};

// Rounds to single precision exactly here.
inline float F32(double v) {
  return static_cast<float>(v);
}

// The LFO position in 0..1 for a 32-bit phase: 0 at phase 0, 1 at 2^31, a
// triangle with rounded turning segments in between.
inline float LfoValue(uint32_t phase) {
  const double position = static_cast<double>(static_cast<int32_t>(phase)) * 0x1p-31;
  const double folded = F32(std::fabs(position) - 0.5);
  return F32(static_cast<double>(F32((1.0 - std::fabs(folded)) * (2.0 * folded))) + 0.5);
}

// Soft clipper with slope 1/2 at zero and limits of +-1; NaN stays NaN.
inline double PhaseSoftClip(float sample) {
  const double v = sample;
  const double a = std::fabs(v);
  if (std::isinf(a)) return v > 0 ? 1.0 : -1.0;
  return v * (3.0 + a) / (6.0 + (3.0 + a) * a);
}

// Stages rounded to the nearest count, ties to even. The controls keep the
// value in 1..5; the clamp only keeps a stray value from indexing past the
// state cells.
int RoundStages(float s);

// The LFO increment per call for a rate in Hz and a period numerator
// (2 x design rate), rounded to the nearest integer with ties to even and cut
// to 32 bits. Zero for rates that are not positive.
uint32_t LfoStep(double periodNumerator, float rate);

struct PhaserChannel {
  std::array<float, kMaxStages> memory{};  // one state cell per all-pass section
  float feedback = 0;                      // last output of this channel's chain
};

// The released engine (editions kArchive, kRetainedGUI, kRetainedHost): a chain
// of first-order all-pass sections per channel, swept by one LFO shared by both
// channels. All zero means "not yet configured" (stages == 0).
struct Phaser {
  std::array<PhaserChannel, 2> channels{};
  float rate = 0;  // design sample rate, set before the first Configure
  float minimum = 0, maximum = 0;
  float depth = 0, feedback = 0;
  int32_t stages = 0;
  uint32_t phase = 0, step = 0;

  // Derives the per-block parameters; never moves the LFO phase.
  void Configure(const Settings& s);

  // The all-pass coefficient of the current frame; advances the LFO one frame.
  float Coefficient() {
    const uint32_t p = phase;
    phase = p + step;
    const double lfo = LfoValue(p);
    const double lo = minimum;
    const double delay = F32(lfo * (static_cast<double>(maximum) - lo) + lo);
    return F32((1.0 - delay) / (1.0 + delay));
  }

  // One sample of channel ch (0 or 1) with the frame's coefficient c.
  float Sample(int ch, float input, float c) {
    // 1e-24 rounded to single precision; keeps the recursion out of
    // subnormal numbers when the input falls silent.
    constexpr double kAntiDenormal = 1.0000000195414814e-24;
    PhaserChannel& chan = channels[static_cast<size_t>(ch)];
    float* m = chan.memory.data();
    const double dc = c;
    const float x = F32((kAntiDenormal + static_cast<double>(input)) +
                        static_cast<double>(feedback) * static_cast<double>(chan.feedback));
    // The products of two singles are exact in double, so the two-operand
    // steps below equal single-precision arithmetic; the three-operand ones
    // round once in double before the final rounding to single.
    float y = F32(static_cast<double>(m[0]) + static_cast<double>(x) * dc);
    float scaled = y * c;
    m[0] = scaled - x;
    for (int i = 1; i < stages; ++i) {
      const float next = scaled - m[i];
      scaled = next * c;
      m[i] = y - scaled;
      y = next;
    }
    chan.feedback = y;
    return F32(static_cast<double>(depth) * static_cast<double>(y) + static_cast<double>(input));
  }
};

}  // namespace vortalis
