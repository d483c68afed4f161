// Key codes to keysyms, named keys and characters, by the X protocol's
// keysym selection rules (groups, Shift, Lock as Caps or Shift Lock, Num Lock
// on the keypad). Pure tables: the X requests that fill them live in the
// backend.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ui/native/event/event.h"

namespace velkin::native {

struct Keymap {
  uint8_t minKeycode = 0;
  uint8_t perCode = 0;         // keysyms per key code
  std::vector<uint32_t> syms;  // perCode per key code, from minKeycode on
  uint16_t numLock = 0;        // modifier mask carrying Num_Lock, 0 if none
  uint16_t modeSwitch = 0;     // modifier mask carrying Mode_switch, 0 if none
  bool lockIsCaps = false;
  bool lockIsShift = false;

  // Sets the modifier roles from a modifier mapping: eight rows (Shift, Lock,
  // Control, Mod1..Mod5) of perModifier key codes each.
  void SetModifiers(std::span<const uint8_t> keycodes, int perModifier);
  // The keysym at (code, column); NoSymbol (0) outside the table.
  uint32_t At(uint32_t code, uint32_t column) const;
  uint32_t Lookup(uint32_t code, uint32_t state) const;
};

// The named key of a keysym, kKeyNone for character keys.
Key KeyOf(uint32_t keysym);
// The Unicode character a keysym types, 0 if none.
int32_t RuneOf(uint32_t keysym);
// Modifier bits from an X state word.
Modifiers ModsOf(uint32_t state);
ButtonMask ButtonsOf(uint32_t state);

}  // namespace velkin::native
