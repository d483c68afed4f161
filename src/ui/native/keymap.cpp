/*
 * Turns an X key code and state word into a keysym, then keysyms and state words into the event
 * record's keys, characters, modifiers and buttons. The keysym table must be filled before
 * SetModifiers runs, because it searches that table through At to learn which modifier rows carry
 * Num Lock, Mode_switch and the Lock meaning. Lookup relies on both the table and those roles, so
 * a replaced table needs SetModifiers again. The free functions after it keep no state.
 */
#include "ui/native/keymap.h"

#include <utility>

namespace velkin::native {

namespace {

constexpr uint32_t kShiftMask = 1;
constexpr uint32_t kLockMask = 2;
constexpr uint32_t kNoSymbol = 0;
constexpr uint32_t kCapsLock = 0xFFE5;
constexpr uint32_t kShiftLock = 0xFFE6;
constexpr uint32_t kNumLock = 0xFF7F;
constexpr uint32_t kModeSwitch = 0xFF7E;

// Returns {lower, upper}; equal halves mean the keysym has no case, which Lookup relies on. 0xD7
// and 0xF7 are the multiplication and division signs sitting among the Latin-1 letters, so they
// are left out.
std::pair<uint32_t, uint32_t> CaseForms(uint32_t k) {
  if (k >= 0x41 && k <= 0x5A) return {k + 32, k};
  if (k >= 0x61 && k <= 0x7A) return {k, k - 32};
  if (k >= 0xC0 && k <= 0xDE && k != 0xD7) return {k + 32, k};
  if (k >= 0xE0 && k <= 0xFE && k != 0xF7) return {k, k - 32};
  if (k >= 0x1000000) {
    const uint32_t lower = (k >= 0x1000041 && k <= 0x100005A) ? k + 32 : k;
    const uint32_t upper = (k >= 0x1000061 && k <= 0x100007A) ? k - 32 : k;
    return {lower, upper};
  }
  return {k, k};
}

uint32_t Upper(uint32_t k) {
  return CaseForms(k).second;
}

bool IsKeypad(uint32_t k) {
  return k >= 0xFF80 && k <= 0xFFBD;
}

}  // namespace

void Keymap::SetModifiers(std::span<const uint8_t> keycodes, int perModifier) {
  // Roles are cleared before the size check, so an empty mapping also drops those of an earlier
  // one.
  numLock = 0;
  modeSwitch = 0;
  lockIsCaps = false;
  lockIsShift = false;
  if (perModifier <= 0) return;
  for (int row = 1; row < 8; ++row) {
    if (row == 2) continue;  // Control carries nothing we look for
    for (int i = 0; i < perModifier; ++i) {
      const size_t at = size_t(row) * size_t(perModifier) + size_t(i);
      if (at >= keycodes.size()) return;
      const uint8_t code = keycodes[at];
      if (code == 0) continue;
      for (uint32_t col = 0; col < perCode; ++col) {
        const uint32_t sym = At(code, col);
        if (row == 1) {
          if (sym == kCapsLock) lockIsCaps = true;
          if (sym == kShiftLock) lockIsShift = true;
        } else {
          // The row number is the bit number in the state word: Num Lock found in row 4 (Mod2)
          // gives mask 16.
          if (sym == kNumLock) numLock = uint16_t(1u << row);
          if (sym == kModeSwitch) modeSwitch = uint16_t(1u << row);
        }
      }
    }
  }
}

uint32_t Keymap::At(uint32_t code, uint32_t column) const {
  // The lower bound is tested first because the unsigned subtraction below would wrap.
  if (code < minKeycode || column >= perCode) return kNoSymbol;
  const size_t index = size_t(code - minKeycode) * perCode + column;
  return index < syms.size() ? syms[index] : kNoSymbol;
}

uint32_t Keymap::Lookup(uint32_t code, uint32_t state) const {
  uint32_t base = 0;
  // The second group counts only if it holds a symbol; otherwise the key falls back to the first.
  if (modeSwitch != 0 && (state & modeSwitch) != 0 &&
      (At(code, 2) != kNoSymbol || At(code, 3) != kNoSymbol)) {
    base = 2;
  }
  uint32_t first = At(code, base);
  uint32_t second = At(code, base + 1);
  // A key listing one letter gets both cases, so 0x61 alone becomes 0x61 and 0x41. A caseless
  // symbol is doubled, which makes Shift harmless.
  if (second == kNoSymbol) {
    const auto [lower, upper] = CaseForms(first);
    if (lower != upper) {
      first = lower;
      second = upper;
    } else {
      second = first;
    }
  }
  const bool shift = (state & kShiftMask) != 0;
  const bool lock = (state & kLockMask) != 0;
  // Num Lock picks the second symbol and Shift undoes it: a key with 0xFF95 and 0xFFB7 types 7, or
  // acts as Home with Shift.
  if (numLock != 0 && (state & numLock) != 0 && IsKeypad(second)) {
    return (shift || (lock && lockIsShift)) ? first : second;
  }
  if (!shift && !lock) return first;
  // Caps Lock raises the case of the first symbol instead of taking the second, so a digit key
  // still gives its digit.
  if (!shift && lock && lockIsCaps) return Upper(first);
  if (shift && lock && lockIsCaps) return Upper(second);
  if (shift) return second;
  if (lock && lockIsShift) return second;
  return first;
}

Key KeyOf(uint32_t k) {
  switch (k) {
    case 0x0020:
      return kKeySpace;
    case 0xFE20:
      return kKeyBackTab;
    case 0xFF08:
      return kKeyBackspace;
    case 0xFF09:
      return kKeyTab;
    case 0xFF0D:
    case 0xFF8D:
      return kKeyEnter;
    case 0xFF1B:
      return kKeyEscape;
    case 0xFF50:
    case 0xFF95:
      return kKeyHome;
    case 0xFF51:
    case 0xFF96:
      return kKeyLeft;
    case 0xFF52:
    case 0xFF97:
      return kKeyUp;
    case 0xFF53:
    case 0xFF98:
      return kKeyRight;
    case 0xFF54:
    case 0xFF99:
      return kKeyDown;
    case 0xFF55:
    case 0xFF9A:
      return kKeyPageUp;
    case 0xFF56:
    case 0xFF9B:
      return kKeyPageDown;
    case 0xFF57:
    case 0xFF9C:
      return kKeyEnd;
    case 0xFF63:
    case 0xFF9E:
      return kKeyInsert;
    case 0xFF9F:
    case 0xFFFF:
      return kKeyDelete;
    default:
      break;
  }
  // Twelve consecutive keysyms map in order; 0xFFC9 gives 17 + 11 = 28, kKeyF12.
  if (k >= 0xFFBE && k <= 0xFFC9) return static_cast<Key>(kKeyF1 + (k - 0xFFBE));
  return kKeyNone;
}

int32_t RuneOf(uint32_t k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return int32_t(k);
  // Unicode keysyms are the code point plus 0x1000000, so 0x1000100 gives 0x100.
  if (k >= 0x1000100 && k <= 0x110FFFF) return int32_t(k - 0x1000000);
  switch (k) {
    case 0x20AC:
      return 0x20AC;
    case 0xFF80:
      return ' ';
    case 0xFFAA:
      return '*';
    case 0xFFAB:
      return '+';
    case 0xFFAC:
      return ',';
    case 0xFFAD:
      return '-';
    case 0xFFAE:
      return '.';
    case 0xFFAF:
      return '/';
    default:
      break;
  }
  if (k >= 0xFFB0 && k <= 0xFFB9) return int32_t('0' + (k - 0xFFB0));
  return 0;
}

// Alt and Meta come from the fixed bits of Mod1 and Mod4, not from the roles SetModifiers finds.
Modifiers ModsOf(uint32_t state) {
  Modifiers m = 0;
  if (state & 1) m |= kModShift;
  if (state & 4) m |= kModControl;
  if (state & 8) m |= kModAlt;
  if (state & 64) m |= kModMeta;
  if (state & 2) m |= kModCapsLock;
  return m;
}

ButtonMask ButtonsOf(uint32_t state) {
  ButtonMask b = 0;
  // The result is indexed by Button, whose left is 1, so state bit 256 becomes 2 and bit 0 stays
  // unused.
  if (state & 256) b |= 1u << kButtonLeft;
  if (state & 512) b |= 1u << kButtonMiddle;
  if (state & 1024) b |= 1u << kButtonRight;
  return b;
}

}  // namespace velkin::native
