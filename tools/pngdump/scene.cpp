#include "pngdump/scene.h"

#include <cmath>
#include <numbers>

namespace velkin::pngdump {

using namespace velkin::panelkit;

image::RGBA NewSceneImage(double scale) {
  return image::RGBA::New(image::Rect(0, 0, static_cast<int>(std::lround(kSceneWidth * scale)),
                                      static_cast<int>(std::lround(kSceneHeight * scale))));
}

void PaintScene(Canvas& c, image::RGBA& img, double scale) {
  constexpr double kPi = std::numbers::pi;
  c.Target(img, scale);
  c.Clear(kColorBackground);

  // Title and rule, as a panel without a skin paints them.
  c.Text(14, 24, 15, true, kAlignLeft, kColorText, "Vortalis canvas");
  c.Fill(Rect{14, 35, kSceneWidth - 28, 1}, kColorBorder);

  // A focused dial at 60 %: halo, track, value arc, body, pointer, label, value.
  const double x = 60, y = 92, r = 24;
  const double a = 3 * kPi / 4 + 3 * kPi / 2 * 0.6;
  c.Disc(x, y, r + 5.5, FocusColor());
  c.Disc(x, y, r + 4, kColorBackground);
  c.Arc(x, y, r, 3 * kPi / 4, 9 * kPi / 4, r / 5, kColorTrack);
  c.Arc(x, y, r, 3 * kPi / 4, a, r / 5, kColorAccent);
  c.Disc(x, y, 0.72 * r, kColorBody);
  c.Line({{x + 0.3 * r * std::cos(a), y + 0.3 * r * std::sin(a)},
          {x + 0.62 * r * std::cos(a), y + 0.62 * r * std::sin(a)}},
         std::max(2.0, r / 10), kColorText);
  c.Text(x, y - r - 12, 12, false, kAlignCenter, kColorLabel, "Depth");
  c.Text(x, y + r + 18, 12, true, kAlignCenter, kColorText, "60 %");

  // A handle on its track.
  c.Line({{120, 70}, {300, 70}}, 3, kColorTrack);
  c.Disc(186, 70, 9, kColorAccent);
  c.Text(186, 55, 12, false, kAlignCenter, kColorLabel, "Minimum");

  // A selector: labelled box with five segments, the third chosen.
  const Rect box{150, 100, 150, 24};
  c.Text(104, box.y + box.h / 2 + 4.5, 12, false, kAlignLeft, kColorLabel, "Stages");
  c.Round(Rect{box.x - 2.5, box.y - 2.5, box.w + 5, box.h + 5}, 6.5, FocusColor());
  c.Round(Rect{box.x - 1, box.y - 1, box.w + 2, box.h + 2}, 5, kColorBackground);
  c.Box(box, 4, kColorBody, kColorBorder);
  const double sw = box.w / 5;
  const char* names[] = {"2", "4", "6", "8", "10"};
  for (int i = 0; i < 5; ++i) {
    const bool chosen = i == 2;
    if (chosen) c.Round(Rect{box.x + i * sw + 2, box.y + 2, sw - 4, box.h - 4}, 3, kColorAccent);
    c.Text(box.x + i * sw + sw / 2, box.y + box.h / 2 + 4.5, 12, chosen, kAlignCenter,
           chosen ? kColorOnAccent : kColorLabel, names[i]);
  }

  // A number field with step signs and a chevron polyline.
  const Rect field{150, 140, 150, 24};
  c.Box(field, 4, kColorBody, kColorBorder);
  c.Fill(Rect{field.x + 24, field.y + 1, 1, field.h - 2}, kColorBorder);
  c.Fill(Rect{field.x + field.w - 25, field.y + 1, 1, field.h - 2}, kColorBorder);
  c.Line({{field.x + 8.5, field.y + 12}, {field.x + 16.5, field.y + 12}}, 1.5, kColorLabel);
  c.Line({{field.x + field.w - 16.5, field.y + 12}, {field.x + field.w - 8.5, field.y + 12}}, 1.5,
         kColorLabel);
  c.Line({{field.x + field.w - 12.5, field.y + 8}, {field.x + field.w - 12.5, field.y + 16}}, 1.5,
         kColorLabel);
  c.Text(field.x + field.w / 2, field.y + 16.5, 12, true, kAlignCenter, kColorText, "440 Hz");
  c.Line({{100, 150}, {104, 154}, {108, 150}}, 1.5, kColorLabel);

  // Alignments against a marker, a translucent ink, and a disabled control.
  c.Fill(Rect{60, 160, 1, 30}, kColorQuiet);
  c.Text(60, 170, 12, false, kAlignRight, kColorText, "right");
  c.Text(60, 182, 12, false, kAlignLeft, kColorText, "left");
  c.Text(60, 194, 12, true, kAlignCenter, Color{121, 120, 118, 128}, "half ink");
  c.Fill(Rect{0, 0, 0, 0}, kColorAccent);                   // nothing: zero size
  c.Text(10, 10, 12, false, kAlignLeft, kColorAccent, "");  // nothing: empty text
}

}  // namespace velkin::pngdump
