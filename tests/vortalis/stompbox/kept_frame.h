// A skin that updates a kept frame against one that paints every frame
// whole, step after step: the kept frame must show what the whole one shows,
// and change no pixel outside the damage it reports.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/image.h"
#include "panelkit/skin.h"

namespace vortalis::testing {

// What happens between two frames.
struct KeptStep {
  const char* name;
  std::function<void()> change;  // a control's value or state changing
  bool audio = false;            // a block runs through both phasers first
  bool scribble = false;         // something else drew over the kept frame
};

struct KeptFrames {
  velkin::panelkit::Skin& whole;  // paints every frame whole into a
  velkin::panelkit::Skin& kept;   // updates its frame b
  velkin::image::RGBA& a;
  velkin::image::RGBA& b;
  double scale;
  const std::vector<velkin::panelkit::State>& states;  // as each step leaves them
  std::function<void()> audio;                         // one block through both phasers
  velkin::image::Rectangle scribbled;                  // where a scribbling step draws
  std::function<void()> eachFrame = {};                // more to expect of every frame
};

// The kept skin's first frame, which must be painted whole, then one frame
// per step: expects b to equal a and every pixel the update changed to lie
// in its damage, naming the step and the first pixel that breaks either;
// and that every step repainted less than the frame.
void ExpectKeptFramesEqualWhole(const KeptFrames& f, std::span<const KeptStep> steps);

// The pixels at which a and b (of one size) differ, and the first of them
// in row order.
struct Unlike {
  int count = 0;
  velkin::image::Point first{-1, -1};
};
Unlike UnlikePixels(const velkin::image::RGBA& a, const velkin::image::RGBA& b);

// Where p is and what a and b hold there, for a failure's message; "none"
// for no pixel.
std::string PixelPair(velkin::image::Point p, const velkin::image::RGBA& a,
                      const velkin::image::RGBA& b);

}  // namespace vortalis::testing
