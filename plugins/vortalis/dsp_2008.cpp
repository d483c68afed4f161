#include "vortalis/dsp_2008.h"

namespace vortalis {

void phaser2008::configure(const settings& s) {
  depth = f32(static_cast<double>(s[0]) * 0.01);
  feedback = f32(static_cast<double>(s[1]) * 0.01);
  // The 2008 engine knew only 44100 Hz and had no Nyquist limit.
  minimum = f32(2.0 * static_cast<double>(s[2]) / 44100.0);
  maximum = f32(2.0 * static_cast<double>(s[3]) / 44100.0);
  // Unlike the released engine, re-enabled sections keep whatever their
  // cells hold.
  stages = roundStages(s[5]);
  step = lfoStep(88200.0, s[4]);
}

}  // namespace vortalis
