// The Studio face's picture, assembled straight into read-only data with
// hidden symbols, as the family's other artwork is.
#include <cstdint>
#include <span>

#include "base/embed.h"
#include "vortalis/editor/stompbox_studio.h"

VELKIN_EMBED(vortalis_art_studio_panel, VORTALIS_ART_DIR "/panel-studio.jpg");

namespace vortalis {

std::span<const uint8_t> EmbeddedStudioPanel() {
  return VELKIN_EMBEDDED(vortalis_art_studio_panel);
}

}  // namespace vortalis
