#include "panelkit/theme.h"

namespace velkin::panelkit {

namespace {

uint8_t mixChannel(uint8_t a, uint8_t b, double t) {
  const double v = static_cast<double>(a) + (static_cast<double>(b) - a) * t + 0.5;
  if (!(v >= 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

Color mix(Color a, Color b, double t) {
  return {mixChannel(a.R, b.R, t), mixChannel(a.G, b.G, t), mixChannel(a.B, b.B, t), 255};
}

Color focusColor() {
  return mix(colorAccent, colorBackground, 0.4);
}

}  // namespace velkin::panelkit
