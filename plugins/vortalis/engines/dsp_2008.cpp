#include "vortalis/engines/dsp_2008.h"

namespace vortalis {

void Phaser2008::Configure(const Settings& s) {
  depth = F32(static_cast<double>(s.depth) * 0.01);
  feedback = F32(static_cast<double>(s.feedback) * 0.01);
  // The 2008 engine knew only 44100 Hz and had no Nyquist limit.
  minimum = F32(2.0 * static_cast<double>(s.minimum) / 44100.0);
  maximum = F32(2.0 * static_cast<double>(s.maximum) / 44100.0);
  // Unlike the released engine, re-enabled sections keep whatever their
  // cells hold.
  stages = RoundStages(s.stages);
  step = LfoStep(88200.0, s.rate);
}

}  // namespace vortalis
