// pngdump: writes the canvas scene to a PNG file to look at.
//
//   pngdump [-scale S] OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pngdump/pngfile.h"
#include "pngdump/scene.h"

int main(int argc, char** argv) {
  double scale = 2;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-scale" && i + 1 < argc) {
      scale = std::strtod(argv[++i], nullptr);
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      // An unknown option, a second path or a -scale without a value ends up here; the empty path
      // then leads to the usage message.
      out.clear();
      break;
    }
  }
  // Text that is not a number parses as 0 and fails this test. Writing it as a negated range also
  // turns away NaN.
  if (out.empty() || !(scale > 0 && scale <= 16)) {
    std::fprintf(stderr, "usage: pngdump [-scale S] OUT.png  (0 < S <= 16)\n");
    return 2;
  }
  velkin::image::RGBA img = velkin::pngdump::NewSceneImage(scale);
  velkin::panelkit::Canvas c;
  velkin::pngdump::PaintScene(c, img, scale);
  if (velkin::Error err = velkin::pngdump::WritePNG(out, img)) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}
