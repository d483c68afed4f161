/*
 * Answers three questions about a processor from its accessors: the settings it plays, its mode as
 * model flags, its published phase.
 */
#include "vortalis/listening.h"

#include "vortalis/processor.h"

namespace vortalis {

std::array<float, 6> Heard(const processor& p) {
  return p.heard();
}

ModelSetup ModelOf(const processor& p) {
  return {.hostRate = p.HostRate(),
          .designAtHostRate = p.Mode() == retainedHost,
          .early = p.Mode() == archive2008};
}

uint32_t PublishedPhase(const processor& p) {
  return p.Phase();
}

}  // namespace vortalis
