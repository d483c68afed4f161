// An independent model of the Studio engine for the tests: plain scalar
// double code, one channel at a time, written from the engine's documented
// behaviour (studio_dsp.h and the constants below) rather than from its
// code. It uses the C library's exp2 and cos where the engine has its own
// polynomials, evaluates the chain in its textbook order, and leaves out
// what never shows at audible levels (the engine's anti-denormal offset and
// its state limit), so engine and model agree to a small tolerance, not bit
// for bit.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "vortalis/engines/studio_dsp.h"

namespace vortalis::studioref {

struct Model {
  // The documented timing: glides are one-pole with a 10 ms time constant and
  // end on their target within 1e-12; Bypass crossfades linearly in 5 ms;
  // sections come and go linearly in 20 ms.
  static constexpr double kGlideSeconds = 0.010;
  static constexpr double kBypassSeconds = 0.005;
  static constexpr double kFadeSeconds = 0.020;

  void Reset(double sampleRate, const StudioSettings& s);
  void Set(const StudioSettings& s) { settings = s; }
  // One block: left and right in, left and right out.
  void Process(const std::vector<float>& inL, const std::vector<float>& inR,
               std::vector<float>& outL, std::vector<float>& outR, const HostPosition& host);

  double rate = 48000;
  StudioSettings settings;
  // Glided values: depth 0..1, loop gain, log2 of the sweep's ends, spread in
  // cycles, LFO step in cycles per sample, sine weight.
  double depth = 0, gain = 0, lowLog = 0, highLog = 0, spread = 0, step = 0, sine = 0;
  double wet = 1;  // 1 - bypass
  double phase = 0;
  double tempo = 120;
  int stages = 1;  // at full weight
  int extra = 0;   // fading sections after them
  double weight = 1, weightGoal = 1;
  std::array<std::array<double, kStudioMaxStages>, 2> state{};
  std::array<double, 2> previous{};
};

}  // namespace vortalis::studioref
