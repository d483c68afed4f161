// The Studio engine: the released chain of first-order all-pass sections,
// grown into the phaser a session today expects. Both channels run one chain
// each, processed together two lanes wide (SSE2 doubles, the stereo pair in
// one register); the LFO can lock to the host's musical position; the right
// channel's sweep may lag the left's (Spread); every continuous control
// glides per sample; Stages and Bypass change by crossfade; the feedback
// loop is bounded whatever the settings and their automation.
//
// Signal flow per channel, for one sample, with c the sweep's all-pass
// coefficient and g the loop gain:
//
//   x   = input + g * y[n-1]                 (one-sample loop delay)
//   y_0 = c * x + m_0,   m_0 = c * y_0 - x     (one section: (c - z^-1) / (1 - c z^-1))
//   y_i = c * y_{i-1} + m_i,  m_i = c * y_i - y_{i-1}
//   out = input + depth * y
//
// Everything is evaluated in double precision and in a fixed order (no
// -ffp-contract, no fast-math), so a run is deterministic bit for bit.
//
// Threads: the free functions are [any thread]; an engine belongs to the
// thread that runs it, the [audio thread] inside a processor. Nothing here
// allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vortalis {

inline constexpr int kStudioMaxStages = 12;
// The loop gain at Feedback 100 %: below 1, so the loop rings down.
inline constexpr double kStudioMaxLoopGain = 0.95;
// The sweep's limits in Hz: the lower one the controls' own; the upper one
// is also held below half the sample rate.
inline constexpr double kStudioLowestHz = 20;
inline constexpr double kStudioHighestHz = 20000;

enum class LfoShape : uint8_t {
  kRoundedTriangle = 0,  // the released editions' triangle with parabolic turns
  kSine = 1,
};

// A note value the LFO's cycle can lock to; quarters = 0 means Sync off.
// A bar is four quarter notes.
struct NoteValue {
  const char* name;
  double quarters;
};
inline constexpr std::array<NoteValue, 19> kSyncNotes = {{
    {"Off", 0},
    {"4 bars", 16},
    {"2 bars", 8},
    {"1 bar", 4},
    {"1/2 dotted", 3},
    {"1/2", 2},
    {"1/2 triplet", 4.0 / 3},
    {"1/4 dotted", 1.5},
    {"1/4", 1},
    {"1/4 triplet", 2.0 / 3},
    {"1/8 dotted", 0.75},
    {"1/8", 0.5},
    {"1/8 triplet", 1.0 / 3},
    {"1/16 dotted", 0.375},
    {"1/16", 0.25},
    {"1/16 triplet", 1.0 / 6},
    {"1/32 dotted", 0.1875},
    {"1/32", 0.125},
    {"1/32 triplet", 1.0 / 12},
}};

// What the engine is told to play: plain values; the engine glides to them.
struct StudioSettings {
  double depth = 50;      // % of the chain added to the input, 0..100
  double feedback = 30;   // %, 0..100; 100 is a loop gain of kStudioMaxLoopGain
  double minimum = 300;   // Hz, one end of the sweep
  double maximum = 1600;  // Hz, the other end
  double rate = 0.5;      // Hz of the LFO when Sync is off; 0 holds the sweep
  int stages = 6;         // all-pass sections, 1..kStudioMaxStages
  int sync = 0;           // index into kSyncNotes; 0 is off
  double spread = 0;      // degrees the right channel's LFO runs ahead, 0..180
  LfoShape shape = LfoShape::kRoundedTriangle;
  bool bypass = false;

  friend bool operator==(const StudioSettings&, const StudioSettings&) = default;
};

// The host's musical position at a block's first sample.
struct HostPosition {
  bool playing = false;
  double tempo = 0;  // quarter notes per minute; 0 when the host gives none
  bool hasQuarters = false;
  double quarters = 0;  // project time in quarter notes
};

// [any thread] The LFO's value in 0..1 at a phase in cycles (0..1): 0 at
// phase 0, 1 at phase 1/2, for either shape.
double StudioLfo(LfoShape shape, double phase);

// [any thread] The all-pass coefficient for a sweep frequency (Hz) at a
// sample rate: (1 - d) / (1 + d) with d = 2 f / rate.
double StudioCoefficient(double frequency, double sampleRate);

// [any thread] The sweep frequency (Hz) at an LFO value: geometric between
// the ends, after limiting them to kStudioLowestHz..min(kStudioHighestHz,
// rate / 2).
double StudioSweep(const StudioSettings& s, double sampleRate, double lfo);

// [any thread] The loop gain for Feedback in %.
double StudioLoopGain(double feedback);

// [any thread] How long the engine rings after its input falls silent, in
// samples, until it is 120 dB below the level that went in: from the
// slowest decay the loop can have over the sweep (its poles' largest radius
// at the sweep's lowest frequency).
int64_t StudioTailSamples(const StudioSettings& s, double sampleRate);

class StudioPhaser {
 public:
  // Sections' states are held within +-kStateLimit: with a loop gain below
  // 1 that bounds every value in the loop, however fast the coefficient
  // moves (a time-varying chain is not all-pass and could otherwise grow).
  static constexpr double kStateLimit = 65536;

  // [main thread] Silence, the LFO at phase 0, every glide at its target.
  void Reset(double sampleRate, const StudioSettings& s);
  // [audio thread] New targets; the glides start with the next sample.
  void SetTargets(const StudioSettings& s);
  // [audio thread] One block of a stereo pair (in place allowed: every
  // input sample is read before its output is written). Non-finite input
  // samples are heard as 0.
  void Process(const float* inL, const float* inR, float* outL, float* outR, size_t frames,
               const HostPosition& host);

  // [audio thread] The left channel's LFO phase (cycles, 0..1) of the next
  // sample, and a jump of it (values outside 0..1 are wrapped).
  double Phase() const { return phase_; }
  void SetPhase(double cycles);

  // For tests: the sections in use at full weight and fading, and the
  // glides' state.
  int FullStages() const { return full_; }
  int FadingStages() const { return fading_; }
  bool Gliding() const;

 private:
  // The glides' order in the arrays below.
  enum Glide : int {
    kDepth,    // 0..1
    kGain,     // loop gain
    kLogMin,   // log2 Hz
    kLogMax,   // log2 Hz
    kSpread,   // cycles 0..0.5
    kStep,     // LFO cycles per sample
    kSineMix,  // 0 rounded triangle .. 1 sine
    kGlides,
  };
  template <int kShapeMode, bool kFade>
  void Run(const float* inL, const float* inR, float* outL, float* outR, size_t frames);
  void UpdateStages();
  void StepTargets(const HostPosition& host);

  double rate_ = 48000;
  double glideKeep_ = 0;  // one-pole factor per sample
  double bypassStep_ = 0, fadeStep_ = 0;
  StudioSettings settings_;
  std::array<double, kGlides> value_{}, target_{};
  double active_ = 1, activeTarget_ = 1;  // 1 - bypass, a linear ramp
  double weight_ = 1, weightTarget_ = 1;  // the fading sections' weight, a linear ramp
  int full_ = 0, fading_ = 0;
  double phase_ = 0;
  double lastTempo_ = 120;
  // Per section, the state of the left and right chain (lanes 0 and 1).
  alignas(16) std::array<double, 2 * kStudioMaxStages> memory_{};
  alignas(16) std::array<double, 2> last_{};  // each chain's previous output
};

}  // namespace vortalis
