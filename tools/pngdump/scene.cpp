#include "pngdump/scene.h"

#include <cmath>
#include <numbers>

namespace velkin::pngdump {

using namespace velkin::panelkit;

image::RGBA NewSceneImage(double scale) {
  return image::RGBA::New(image::Rect(0, 0, static_cast<int>(std::lround(kSceneWidth * scale)),
                                      static_cast<int>(std::lround(kSceneHeight * scale))));
}

void PaintScene(canvas& c, image::RGBA& img, double scale) {
  constexpr double pi = std::numbers::pi;
  c.target(img, scale);
  c.clear(colorBackground);

  // Title and rule, as a panel without a skin paints them.
  c.text(14, 24, 15, true, alignLeft, colorText, "Vortalis canvas");
  c.fill(rect{14, 35, kSceneWidth - 28, 1}, colorBorder);

  // A focused dial at 60 %: halo, track, value arc, body, pointer, label, value.
  const double x = 60, y = 92, r = 24;
  const double a = 3 * pi / 4 + 3 * pi / 2 * 0.6;
  c.disc(x, y, r + 5.5, focusColor());
  c.disc(x, y, r + 4, colorBackground);
  c.arc(x, y, r, 3 * pi / 4, 9 * pi / 4, r / 5, colorTrack);
  c.arc(x, y, r, 3 * pi / 4, a, r / 5, colorAccent);
  c.disc(x, y, 0.72 * r, colorBody);
  c.line({{x + 0.3 * r * std::cos(a), y + 0.3 * r * std::sin(a)},
          {x + 0.62 * r * std::cos(a), y + 0.62 * r * std::sin(a)}},
         std::max(2.0, r / 10), colorText);
  c.text(x, y - r - 12, 12, false, alignCenter, colorLabel, "Depth");
  c.text(x, y + r + 18, 12, true, alignCenter, colorText, "60 %");

  // A handle on its track.
  c.line({{120, 70}, {300, 70}}, 3, colorTrack);
  c.disc(186, 70, 9, colorAccent);
  c.text(186, 55, 12, false, alignCenter, colorLabel, "Minimum");

  // A selector: labelled box with five segments, the third chosen.
  const rect box{150, 100, 150, 24};
  c.text(104, box.y + box.h / 2 + 4.5, 12, false, alignLeft, colorLabel, "Stages");
  c.round(rect{box.x - 2.5, box.y - 2.5, box.w + 5, box.h + 5}, 6.5, focusColor());
  c.round(rect{box.x - 1, box.y - 1, box.w + 2, box.h + 2}, 5, colorBackground);
  c.box(box, 4, colorBody, colorBorder);
  const double sw = box.w / 5;
  const char* names[] = {"2", "4", "6", "8", "10"};
  for (int i = 0; i < 5; ++i) {
    const bool chosen = i == 2;
    if (chosen) c.round(rect{box.x + i * sw + 2, box.y + 2, sw - 4, box.h - 4}, 3, colorAccent);
    c.text(box.x + i * sw + sw / 2, box.y + box.h / 2 + 4.5, 12, chosen, alignCenter,
           chosen ? colorOnAccent : colorLabel, names[i]);
  }

  // A number field with step signs and a chevron polyline.
  const rect field{150, 140, 150, 24};
  c.box(field, 4, colorBody, colorBorder);
  c.fill(rect{field.x + 24, field.y + 1, 1, field.h - 2}, colorBorder);
  c.fill(rect{field.x + field.w - 25, field.y + 1, 1, field.h - 2}, colorBorder);
  c.line({{field.x + 8.5, field.y + 12}, {field.x + 16.5, field.y + 12}}, 1.5, colorLabel);
  c.line({{field.x + field.w - 16.5, field.y + 12}, {field.x + field.w - 8.5, field.y + 12}}, 1.5,
         colorLabel);
  c.line({{field.x + field.w - 12.5, field.y + 8}, {field.x + field.w - 12.5, field.y + 16}}, 1.5,
         colorLabel);
  c.text(field.x + field.w / 2, field.y + 16.5, 12, true, alignCenter, colorText, "440 Hz");
  c.line({{100, 150}, {104, 154}, {108, 150}}, 1.5, colorLabel);

  // Alignments against a marker, a translucent ink, and a disabled control.
  c.fill(rect{60, 160, 1, 30}, colorQuiet);
  c.text(60, 170, 12, false, alignRight, colorText, "right");
  c.text(60, 182, 12, false, alignLeft, colorText, "left");
  c.text(60, 194, 12, true, alignCenter, Color{121, 120, 118, 128}, "half ink");
  c.fill(rect{0, 0, 0, 0}, colorAccent);                  // nothing: zero size
  c.text(10, 10, 12, false, alignLeft, colorAccent, "");  // nothing: empty text
}

}  // namespace velkin::pngdump
