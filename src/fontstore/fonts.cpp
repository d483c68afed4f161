#include "fontstore/fontstore.h"

#include <cstddef>

// The font files are assembled straight into read-only data, which keeps the
// build fast (no multi-megabyte generated source) and works the same in the
// static library and the plug-in module.
#define VELKIN_EMBED(name, path)            \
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

VELKIN_EMBED(velkin_fontstore_regular, VELKIN_FONT_REGULAR);
VELKIN_EMBED(velkin_fontstore_bold, VELKIN_FONT_BOLD);

extern "C" {
extern const unsigned char velkin_fontstore_regular_start[] __attribute__((visibility("hidden")));
extern const unsigned char velkin_fontstore_regular_end[] __attribute__((visibility("hidden")));
extern const unsigned char velkin_fontstore_bold_start[] __attribute__((visibility("hidden")));
extern const unsigned char velkin_fontstore_bold_end[] __attribute__((visibility("hidden")));
}

namespace velkin::fontstore {

std::span<const uint8_t> LiberationSansRegular() noexcept {
  return {velkin_fontstore_regular_start, velkin_fontstore_regular_end};
}

std::span<const uint8_t> LiberationSansBold() noexcept {
  return {velkin_fontstore_bold_start, velkin_fontstore_bold_end};
}

}  // namespace velkin::fontstore
