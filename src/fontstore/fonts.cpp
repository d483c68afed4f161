/*
 * Embeds two fonts in the program through the build's macros; the returned spans only view that
 * static data and own nothing.
 */
#include <cstddef>

#include "base/embed.h"
#include "fontstore/fontstore.h"

VELKIN_EMBED(velkin_fontstore_regular, VELKIN_FONT_REGULAR);
VELKIN_EMBED(velkin_fontstore_bold, VELKIN_FONT_BOLD);

namespace velkin::fontstore {

std::span<const uint8_t> LiberationSansRegular() noexcept {
  return VELKIN_EMBEDDED(velkin_fontstore_regular);
}

std::span<const uint8_t> LiberationSansBold() noexcept {
  return VELKIN_EMBEDDED(velkin_fontstore_bold);
}

}  // namespace velkin::fontstore
