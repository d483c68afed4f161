#include "vortalis/engines/dsp.h"

#include <algorithm>

namespace vortalis {

int RoundStages(float s) {
  if (std::isnan(s)) return 1;
  // nearbyint rounds ties to even under the default rounding mode: 2.5 -> 2.
  const double n = std::nearbyint(static_cast<double>(s));
  return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxStages)));
}

uint32_t LfoStep(double periodNumerator, float rate) {
  if (!(rate > 0)) return 0;  // a standing LFO (NaN included)
  const double period = F32(periodNumerator / static_cast<double>(rate));
  const double steps = std::nearbyint(4294967296.0 / period);
  // Beyond the 64-bit range the conversion yields the x86 "integer
  // indefinite" value, whose low 32 bits are 0; do the same without the
  // undefined conversion.
  if (!(steps < 0x1p63)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(steps)));
}

namespace {

// min of two singles where a NaN in either yields NaN.
float MinOrNaN(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  return a < b ? a : b;
}

}  // namespace

void Phaser::Configure(const Settings& s) {
  depth = F32(static_cast<double>(s.depth) * 0.01);
  feedback = F32(static_cast<double>(s.feedback) * 0.01);

  const double nyquist = 0.5f * rate;
  const double inverseRate = F32(1.0 / static_cast<double>(rate));
  minimum = F32(2.0 * static_cast<double>(MinOrNaN(s.minimum, static_cast<float>(nyquist))) *
                inverseRate);
  maximum = F32(2.0 * static_cast<double>(MinOrNaN(s.maximum, static_cast<float>(nyquist))) *
                inverseRate);

  step = LfoStep(2.0 * static_cast<double>(rate), s.rate);

  // Sections that come back into use start from silence; cells of sections
  // switched off keep their values until they are enabled again.
  const int n = RoundStages(s.stages);
  for (int i = stages; i < n; ++i) {
    for (auto& ch : channels) ch.memory[static_cast<size_t>(i)] = 0;
  }
  stages = n;
}

}  // namespace vortalis
