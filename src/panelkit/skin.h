// The contract between a panel and a skin: a skin paints the whole panel
// itself instead of the toolkit's default look. The panel hands it one State
// per control, in the order of the layout's controls, for every paint.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/image.h"
#include "panelkit/theme.h"

namespace velkin::panelkit {

// What a skin knows of one control.
struct State {
  uint32_t id = 0;        // the control's parameter ID
  double value = 0;       // normalized value as painted (after the control's Value hook)
  std::string text;       // the control's display text for that value
  bool focused = false;   // the control has keyboard focus
  bool disabled = false;  // the control does not accept input
  bool typing = false;    // a text entry is open on it; the toolkit paints the entry box

  // Field by field; a NaN value never equals anything, so a skin that
  // compares states repaints a control whose value is NaN every time.
  friend bool operator==(const State&, const State&) = default;
};

// A painter of a whole panel. Both operations are called on the editor's
// user-interface thread only.
class Skin {
 public:
  virtual ~Skin() = default;

  // [main thread] Paints the whole panel into img (premultiplied RGBA, origin
  // at its top left) at scale frame pixels per logical unit. states holds one
  // State per control in layout order, disabled controls included; the skin
  // keeps no reference to it after returning.
  virtual void Paint(image::RGBA& img, double scale, std::span<const State> states) = 0;

  // [main thread] Brings img up to date when it still holds what this
  // skin's previous Paint or Update left in it, at the same size and scale,
  // except inside the rectangles of stale, where others drew since. Paints
  // only what changed (stale included) and appends every rectangle it
  // changed, in img's pixels, to damage; appending none means the picture
  // is as it was. The default paints the whole panel and reports all of img.
  virtual void Update(image::RGBA& img, double scale, std::span<const State> states,
                      std::span<const image::Rectangle> stale,
                      std::vector<image::Rectangle>& damage) {
    (void)stale;
    Paint(img, scale, states);
    damage.push_back(img.rect);
  }

  // [main thread] Once per timer tick; true asks for a repaint now (an
  // animation is running) even when no control changed.
  virtual bool Tick() = 0;

  // [main thread] The colour of whatever the panel sits in, shown where a
  // host makes the editor's window larger than the panel; the toolkit's
  // background unless the skin says otherwise.
  virtual image::Color Surround() const { return kColorBackground; }
};

}  // namespace velkin::panelkit
