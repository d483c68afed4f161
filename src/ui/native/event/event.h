// The window event record: what the native window produces from its input
// and what a panel consumes. A header of its own, so that code which only
// reacts to events depends on the record and not on the window behind it.
#pragma once

#include <cstdint>
#include <string>

namespace velkin::native {

enum class EventKind : uint8_t {
  kNone = 0,
  kExpose = 1,
  kPointerDown = 2,
  kPointerUp = 3,
  kPointerMove = 4,
  kPointerEnter = 5,
  kPointerLeave = 6,
  kWheel = 7,
  kKeyDown = 8,
  kKeyUp = 9,
  kFocusIn = 10,
  kFocusOut = 11,
  kCaptureLost = 12,  // never produced on X11
  kDestroyed = 13,
  kClipboard = 14,
  kBackingChanged = 15,  // never produced on X11
  kKeyEquivalent = 16,   // never produced on X11
  // The embedder changed the window's size (X11 ConfigureNotify): Size()
  // reports the new one, the retained frame is stale.
  kResized = 17,
  // The window can no longer be seen (X11: an ancestor was unmapped, or the
  // window is fully obscured) and, later, can be seen again: what was shown
  // is gone and the whole frame is to be presented anew.
  kHidden = 18,
  kShown = 19,
};

enum Button : uint8_t {
  kButtonNone = 0,
  kButtonLeft = 1,
  kButtonMiddle = 2,
  kButtonRight = 3,
  kButtonX1 = 4,
  kButtonX2 = 5,
};
using ButtonMask = uint8_t;  // bit (1 << Button) per held button

using Modifiers = uint8_t;
inline constexpr Modifiers kModShift = 1;
inline constexpr Modifiers kModControl = 2;
inline constexpr Modifiers kModAlt = 4;
inline constexpr Modifiers kModMeta = 8;
inline constexpr Modifiers kModCapsLock = 16;

enum Key : uint8_t {
  kKeyNone = 0,
  kKeyLeft = 1,
  kKeyRight = 2,
  kKeyUp = 3,
  kKeyDown = 4,
  kKeyHome = 5,
  kKeyEnd = 6,
  kKeyPageUp = 7,
  kKeyPageDown = 8,
  kKeyTab = 9,
  kKeyBackTab = 10,
  kKeyEnter = 11,
  kKeyEscape = 12,
  kKeyBackspace = 13,
  kKeyDelete = 14,
  kKeyInsert = 15,
  kKeySpace = 16,
  kKeyF1 = 17,  // kKeyF1 + n - 1 is Fn, up to F12 (28)
  kKeyF12 = 28,
};

struct Event {
  EventKind kind = EventKind::kNone;
  double x = 0;  // pointer position in window pixels
  double y = 0;
  Button button = kButtonNone;
  ButtonMask buttons = 0;
  Modifiers mods = 0;
  int clicks = 0;
  double wheelX = 0;  // steps, positive right
  double wheelY = 0;  // steps, positive up
  bool precise = false;
  Key key = kKeyNone;
  int32_t rune = 0;  // Unicode character of a key press, 0 if none
  bool repeat = false;
  uint32_t rawButton = 0;  // X button detail
  uint32_t rawKey = 0;     // X keysym
  uint32_t rawState = 0;   // X state word
  std::string text;        // clipboard text (kClipboard)
  bool ok = false;         // text is valid

  uint32_t X11Keycode() const { return x11Keycode; }
  uint32_t x11Keycode = 0;  // X key code of a key event
};

}  // namespace velkin::native
