/*
 * Turns a live Processor's getters into plain arguments for the response model.
 */
#include "vortalis/response/listening.h"

#include "vortalis/processor/processor.h"

namespace vortalis {

std::array<float, 6> Heard(const Processor& p) {
  return p.Heard().InControlOrder();
}

ModelSetup ModelOf(const Processor& p) {
  // A rate of 0 passes through here; HostRateOf later reads it as 44100 Hz.
  return {.hostRate = p.HostRate(),
          .designAtHostRate = p.Mode() == kRetainedHost,
          .early = p.Mode() == kArchive2008};
}

uint32_t PublishedPhase(const Processor& p) {
  return p.Phase();
}

}  // namespace vortalis
