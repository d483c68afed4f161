/*
 * Interpolates theme colours channel by channel.
 */
#include "panelkit/theme.h"

namespace velkin::panelkit {

namespace {

uint8_t MixChannel(uint8_t a, uint8_t b, double t) {
  const double v = static_cast<double>(a) + (static_cast<double>(b) - a) * t + 0.5;
  if (!(v >= 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

Color Mix(Color a, Color b, double t) {
  return {MixChannel(a.r, b.r, t), MixChannel(a.g, b.g, t), MixChannel(a.b, b.b, t), 255};
}

Color FocusColor() {
  // Red, for example: 242 + (29 − 242) × 0.4 + 0.5 = 157.3, stored as 157.
  return Mix(kColorAccent, kColorBackground, 0.4);
}

}  // namespace velkin::panelkit
