// The stomp box's artwork and face, assembled straight into read-only data
// with hidden symbols, so the module carries them without generated sources.
#include <cstdint>
#include <span>

#include "base/embed.h"
#include "vortalis/editor/stompbox.h"

VELKIN_EMBED(vortalis_art_panel, VORTALIS_ART_DIR "/panel.jpg");
VELKIN_EMBED(vortalis_art_knob, VORTALIS_ART_DIR "/knob.png");
VELKIN_EMBED(vortalis_art_cap, VORTALIS_ART_DIR "/cap.png");
VELKIN_EMBED(vortalis_art_lamp_off, VORTALIS_ART_DIR "/lamp-off.png");
VELKIN_EMBED(vortalis_art_lamp_on, VORTALIS_ART_DIR "/lamp-on.png");
VELKIN_EMBED(vortalis_art_grip, VORTALIS_ART_DIR "/grip.png");
VELKIN_EMBED(vortalis_art_font, VORTALIS_FONT_FILE);

namespace vortalis {

ArtworkFiles EmbeddedArtwork() {
  return {
      .panel = VELKIN_EMBEDDED(vortalis_art_panel),
      .knob = VELKIN_EMBEDDED(vortalis_art_knob),
      .cap = VELKIN_EMBEDDED(vortalis_art_cap),
      .lampOff = VELKIN_EMBEDDED(vortalis_art_lamp_off),
      .lampOn = VELKIN_EMBEDDED(vortalis_art_lamp_on),
      .slider = VELKIN_EMBEDDED(vortalis_art_grip),
      .font = VELKIN_EMBEDDED(vortalis_art_font),
  };
}

}  // namespace vortalis
