// A scene of everything the panel canvas draws — fills, rounded boxes,
// discs, polylines, arcs, text in both weights and three alignments,
// translucent text — laid out like the toolkit's default look. The pngdump
// tool writes it to a file to look at; a test compares it with a reference.
#pragma once

#include "base/image.h"
#include "panelkit/canvas.h"

namespace velkin::pngdump {

// Logical size of the scene.
inline constexpr int kSceneWidth = 320;
inline constexpr int kSceneHeight = 200;

// A frame for the scene at scale (frame pixels per logical unit).
image::RGBA NewSceneImage(double scale);

// Paints the scene into img at scale through c.
void PaintScene(panelkit::Canvas& c, image::RGBA& img, double scale);

}  // namespace velkin::pngdump
