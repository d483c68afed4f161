// The response model of the Studio engine: the magnitude response of either
// channel for given settings at a point of the sweep, in the same Response
// record the other editions' model fills (response.h). The right channel's
// sweep runs Spread ahead of the left's. [any thread]
#pragma once

#include "vortalis/engines/studio_dsp.h"
#include "vortalis/response/response.h"

namespace vortalis {

// The LFO phase (cycles, 0..1) of a channel (0 left, 1 right) when the left
// channel's is phase.
double StudioChannelPhase(const StudioSettings& s, double phase, int channel);

// The response of a channel for settings at a sample rate when the left
// channel's LFO is at phase (cycles). Bypass on is the dry signal.
Response StudioResponseAt(const StudioSettings& s, double sampleRate, double phase, int channel);

}  // namespace vortalis
