// The panel toolkit's colour theme and colour functions, shared by every
// default look. Colours are premultiplied like the frame; every theme colour
// is opaque.
#pragma once

#include <cstdint>

#include "base/image.h"

namespace velkin::panelkit {

using Color = image::Color;

// The opaque colour whose R, G, B are the bytes of c = 0xRRGGBB.
constexpr Color Rgb(uint32_t c) {
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
          255};
}

inline constexpr Color kColorBackground = Rgb(0x1D1D1F);  // panel, focus gap, list popup
inline constexpr Color kColorBody = Rgb(0x323236);        // bodies, boxes, entry, list hover
inline constexpr Color kColorBorder = Rgb(0x434348);      // borders, title rule, separators
inline constexpr Color kColorTrack = Rgb(0x3C3C41);       // dial and handle tracks
inline constexpr Color kColorAccent = Rgb(0xF2A93B);      // values, grips, selection, focus
inline constexpr Color kColorOnAccent = Rgb(0x1D1D1F);    // text on the accent
inline constexpr Color kColorText = Rgb(0xF3F1EC);        // titles, values, caret, pointer
inline constexpr Color kColorLabel = Rgb(0xB9B6AE);       // labels, choice names, signs
inline constexpr Color kColorQuiet = Rgb(0x7D7B76);       // everything of a disabled control
inline constexpr Color kColorRefused = Rgb(0xE5484D);     // the frame of a typed value refused

// R, G, B each a + (b − a) × t, rounded half up; alpha always 255. Results
// beyond the byte range (t outside 0 … 1) saturate.
Color Mix(Color a, Color b, double t);

// The focus halo: the accent 40 % of the way towards the background.
Color FocusColor();

// The colour of a control part: quiet when the control's look is disabled.
template <typename Look>
Color Ink(const Look& look, Color c) {
  return look.disabled ? kColorQuiet : c;
}

}  // namespace velkin::panelkit
