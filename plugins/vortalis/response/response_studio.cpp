/*
 * Turns Studio settings and a sweep position into a Response record, offsetting the right
 * channel's phase first and taking a NaN spread or depth as 0.
 */
#include "vortalis/response/response_studio.h"

#include <algorithm>
#include <cmath>

namespace vortalis {

double StudioChannelPhase(const StudioSettings& s, double phase, int channel) {
  const double spread = std::isnan(s.spread) ? 0 : std::clamp(s.spread, 0.0, 180.0) / 360;
  double p = phase + (channel == 1 ? spread : 0);
  // Wraps into one cycle: phase 0.75 with a Spread of 180 gives 1.25, then 0.25.
  return p - std::floor(p);
}

Response StudioResponseAt(const StudioSettings& s, double sampleRate, double phase, int channel) {
  const double lfo = StudioLfo(s.shape, StudioChannelPhase(s, phase, channel));
  Response r;
  r.rate = sampleRate;
  r.coefficient = StudioCoefficient(StudioSweep(s, sampleRate, lfo), sampleRate);
  r.depth = s.bypass || std::isnan(s.depth) ? 0 : std::clamp(s.depth, 0.0, 100.0) * 0.01;
  r.feedback = StudioLoopGain(s.feedback);
  r.gain = 1;
  r.stages = std::clamp(s.stages, 1, kStudioMaxStages);
  r.early = false;
  return r;
}

}  // namespace vortalis
