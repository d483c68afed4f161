// The stomp box's artwork and face, assembled straight into read-only data
// with hidden symbols, so the module carries them without generated sources.
#include <cstdint>
#include <span>

#include "vortalis/stompbox.h"

// Places a file's bytes between the labels name_start and name_end, in a read-only section of its
// own. The path must be a string literal, since it is pasted into the assembler text. The final
// zero byte lies after the end label, so it is not counted as file data, and popsection returns
// the assembler to the section it was in.
#define VORTALIS_EMBED(name, path)          \
  __asm__(".pushsection .rodata." #name     \
          ",\"a\",@progbits\n"              \
          ".balign 16\n"                    \
          ".globl " #name                   \
          "_start\n"                        \
          ".hidden " #name "_start\n" #name \
          "_start:\n"                       \
          ".incbin \"" path                 \
          "\"\n"                            \
          ".globl " #name                   \
          "_end\n"                          \
          ".hidden " #name "_end\n" #name   \
          "_end:\n"                         \
          ".byte 0\n"                       \
          ".popsection\n")

VORTALIS_EMBED(vortalis_art_panel, VORTALIS_ART_DIR "/panel.jpg");
VORTALIS_EMBED(vortalis_art_knob, VORTALIS_ART_DIR "/knob.png");
VORTALIS_EMBED(vortalis_art_cap, VORTALIS_ART_DIR "/cap.png");
VORTALIS_EMBED(vortalis_art_lamp_off, VORTALIS_ART_DIR "/lamp-off.png");
VORTALIS_EMBED(vortalis_art_lamp_on, VORTALIS_ART_DIR "/lamp-on.png");
VORTALIS_EMBED(vortalis_art_grip, VORTALIS_ART_DIR "/grip.png");
VORTALIS_EMBED(vortalis_art_font, VORTALIS_FONT_FILE);

// Declares the two labels as arrays of unknown size, so that their names yield the addresses.
// Visibility is hidden here as in the assembler text, letting references bind within the module.
#define VORTALIS_DECLARE(name)                                                     \
  extern const unsigned char name##_start[] __attribute__((visibility("hidden"))); \
  extern const unsigned char name##_end[] __attribute__((visibility("hidden")))

extern "C" {
// C linkage keeps these names unmangled; otherwise they would not match the assembler's labels and
// linking would fail.
VORTALIS_DECLARE(vortalis_art_panel);
VORTALIS_DECLARE(vortalis_art_knob);
VORTALIS_DECLARE(vortalis_art_cap);
VORTALIS_DECLARE(vortalis_art_lamp_off);
VORTALIS_DECLARE(vortalis_art_lamp_on);
VORTALIS_DECLARE(vortalis_art_grip);
VORTALIS_DECLARE(vortalis_art_font);
}

namespace vortalis {

// Pairs each start label with its end label, so a file's length is the distance between them. The
// bytes stay valid for as long as the module is loaded.
ArtworkFiles EmbeddedArtwork() {
  return {
      .panel = {vortalis_art_panel_start, vortalis_art_panel_end},
      .knob = {vortalis_art_knob_start, vortalis_art_knob_end},
      .cap = {vortalis_art_cap_start, vortalis_art_cap_end},
      .lampOff = {vortalis_art_lamp_off_start, vortalis_art_lamp_off_end},
      .lampOn = {vortalis_art_lamp_on_start, vortalis_art_lamp_on_end},
      .slider = {vortalis_art_grip_start, vortalis_art_grip_end},
      .font = {vortalis_art_font_start, vortalis_art_font_end},
  };
}

}  // namespace vortalis
