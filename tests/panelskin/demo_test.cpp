// A whole composition painted through the skin contract at many scales:
// opaque everywhere, knobs restored from their parts, and written out for a
// person to look at when VELKIN_PNG_DIR names a directory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo_skin.h"
#include "pngdump/pngfile.h"

namespace velkin::panelskin {
namespace {

std::vector<panelkit::State> states(double depth, bool focusRate) {
  return {{0, depth, std::to_string(static_cast<int>(std::lround(depth * 100))) + " %", false,
           false, false},
          {1, 0.5, "50 %", false, false, false},
          {4, 1.0, "2.5 Hz", focusRate, false, false}};
}

TEST(DemoSkin, PaintsOpaqueFramesAtEveryScale) {
  for (double scale : {0.5, 1.0, 1.25, 2.0, 3.0}) {
    demo::Skin skin(demo::Artwork());
    panelkit::Skin& contract = skin;
    const int w = static_cast<int>(std::ceil(demo::kWidth * scale));
    const int h = static_cast<int>(std::ceil(demo::kHeight * scale));
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, w, h));
    const auto st = states(0.1, true);
    contract.Paint(img, scale, st);
    EXPECT_EQ(skin.KnobPaints(), 3) << scale;
    for (size_t i = 3; i < img.pix.size(); i += 4) ASSERT_EQ(img.pix[i], 255) << scale;
    // The knob centres show the knob, not the panel.
    const image::RGBA& panel = demo::Artwork().panel;
    for (double x : {45.0, 120.0, 195.0}) {
      const int px = static_cast<int>(x * scale) + 1, py = static_cast<int>(62 * scale) + 1;
      const image::Color c = img.At(px, py);
      const image::Color p = panel.At(static_cast<int>(x * 2), 124);
      EXPECT_GT(std::abs(c.r - p.r) + std::abs(c.g - p.g), 20) << scale << " " << x;
    }
    pngdump::DumpIfAsked("panelskin_demo_" + std::to_string(static_cast<int>(scale * 100)), img);

    // Only the changed knob is painted again; the others come from their parts.
    const image::RGBA first = img;
    contract.Paint(img, scale, states(0.9, true));
    EXPECT_EQ(skin.KnobPaints(), 4) << scale;
    contract.Paint(img, scale, st);
    EXPECT_EQ(skin.KnobPaints(), 5) << scale;
    EXPECT_TRUE(img.pix == first.pix) << scale;
  }
}

}  // namespace
}  // namespace velkin::panelskin
