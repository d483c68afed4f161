/*
 * Checks the translation of X key codes and state words into keysyms, keys, characters and
 * modifier flags, without a server. Keyboard() builds a small keymap by hand, and SetModifiers
 * then derives from the modifier rows which state bits mean Num Lock and Mode_switch and what Lock
 * does. Lookup depends on those roles, so they are tested first. The remaining tests feed the
 * stateless tables KeyOf, RuneOf, ModsOf and ButtonsOf, with values on both sides of their range
 * ends.
 */
#include "ui/native/keymap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velkin::native {
namespace {

// Bits of the X state word, one per modifier row: row n has the value 1 << n, so Mod2, row 4, is
// 16 and Mod5, row 7, is 128.
constexpr uint32_t kShift = 1, kLock = 2, kControl = 4, kMod2 = 16, kMod5 = 128;

// A small keyboard: code 10 "a", 11 "1 !", 12 KP_End/KP_1, 13 Caps_Lock,
// 14 Shift_Lock, 15 Num_Lock, 16 Mode_switch, 17 "e E ecircumflex Ecircumflex",
// 18 "agrave" alone, 19 a Unicode keysym for Cyrillic small a alone.
Keymap Keyboard(bool lockIsShiftLock) {
  // syms is one flat table with perCode entries for each code from minKeycode on: code 17 starts
  // at (17 - 10) * 4 = 28. Columns 0 and 1 are the plain and shifted symbols, 2 and 3 the same for
  // the Mode_switch group.
  Keymap k;
  k.minKeycode = 10;
  k.perCode = 4;
  k.syms = {
      0x61,      0,      0,    0,     // 10
      0x31,      0x21,   0,    0,     // 11
      0xFF9C,    0xFFB1, 0,    0,     // 12
      0xFFE5,    0,      0,    0,     // 13
      0xFFE6,    0,      0,    0,     // 14
      0xFF7F,    0,      0,    0,     // 15
      0xFF7E,    0,      0,    0,     // 16
      0x65,      0x45,   0xEA, 0xCA,  // 17
      0xE0,      0,      0,    0,     // 18
      0x1000430, 0,      0,    0,     // 19
  };
  // Shift, Lock, Control, Mod1..Mod5 rows, two codes each.
  const uint8_t lockKey = lockIsShiftLock ? 14 : 13;
  // With two codes per row, Num_Lock (15) at index 8 falls in row 4, Mod2, and Mode_switch (16) at
  // index 14 in row 7, Mod5. SetModifiers looks these codes up in syms, so the table has to be
  // filled before the call.
  const std::vector<uint8_t> mods = {0, 0, lockKey, 0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 16, 0};
  k.SetModifiers(mods, 2);
  return k;
}

TEST(KeymapTest, ModifierRoles) {
  const Keymap caps = Keyboard(false);
  EXPECT_TRUE(caps.lockIsCaps);
  EXPECT_FALSE(caps.lockIsShift);
  EXPECT_EQ(caps.numLock, kMod2);
  EXPECT_EQ(caps.modeSwitch, kMod5);
  const Keymap shiftLock = Keyboard(true);
  EXPECT_FALSE(shiftLock.lockIsCaps);
  EXPECT_TRUE(shiftLock.lockIsShift);

  // Num_Lock in the Shift or Control row carries no role.
  Keymap k = Keyboard(false);
  // This second call also has to drop the roles found by the first: the Lock row is now empty, so
  // lockIsCaps goes back to false.
  k.SetModifiers(std::vector<uint8_t>{15, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2);
  EXPECT_EQ(k.numLock, 0);
  EXPECT_FALSE(k.lockIsCaps);
}

TEST(KeymapTest, LookupRules) {
  struct Case {
    const char* name;
    bool shiftLock;
    uint32_t code, state, want;
  };
  // Code 10 has no shifted symbol, so 0x41 is derived from 0x61. On the keypad Shift or Shift Lock
  // cancels Num Lock, while Caps Lock does not. Codes 9 and 40 lie outside the table's 10 to 19
  // and give 0.
  const Case cases[] = {
      {"a", false, 10, 0, 0x61},
      {"Shift+a", false, 10, kShift, 0x41},
      {"Caps Lock a", false, 10, kLock, 0x41},
      {"Shift+Caps Lock a", false, 10, kShift | kLock, 0x41},
      {"Caps Lock 1 stays 1", false, 11, kLock, 0x31},
      {"Shift+1", false, 11, kShift, 0x21},
      {"Shift Lock 1 gives !", true, 11, kLock, 0x21},
      {"Shift Lock a gives A", true, 10, kLock, 0x41},
      {"Control+a", false, 10, kControl, 0x61},
      {"keypad without Num Lock", false, 12, 0, 0xFF9C},
      {"keypad with Num Lock", false, 12, kMod2, 0xFFB1},
      {"keypad with Num Lock and Shift", false, 12, kMod2 | kShift, 0xFF9C},
      {"keypad with Num Lock and Shift Lock", true, 12, kMod2 | kLock, 0xFF9C},
      {"keypad with Num Lock and Caps Lock", false, 12, kMod2 | kLock, 0xFFB1},
      {"Mode_switch group", false, 17, kMod5, 0xEA},
      {"Mode_switch group with Shift", false, 17, kMod5 | kShift, 0xCA},
      {"Mode_switch on a key without group 2", false, 10, kMod5, 0x61},
      {"Latin-1 lower with Caps Lock", false, 18, kLock, 0xC0},
      {"Latin-1 lower with Shift", false, 18, kShift, 0xC0},
      {"Unicode keysym has one case here", false, 19, kShift, 0x1000430},
      {"code below the table", false, 9, 0, 0},
      {"code beyond the table", false, 40, kShift, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Keyboard(c.shiftLock).Lookup(c.code, c.state), c.want) << c.name;
  }
}

TEST(KeymapTest, KeyTable) {
  struct Case {
    uint32_t sym;
    Key key;
  };
  // Keypad symbols share the key of their main counterparts. Function keys run on from F1, so
  // 0xFFC3 - 0xFFBE = 5 gives kKeyF1 + 5, and the neighbours 0xFFBD and 0xFFCA give none.
  const Case cases[] = {
      {0x20, kKeySpace},    {0xFE20, kKeyBackTab},  {0xFF08, kKeyBackspace},
      {0xFF09, kKeyTab},    {0xFF0D, kKeyEnter},    {0xFF8D, kKeyEnter},
      {0xFF1B, kKeyEscape}, {0xFF50, kKeyHome},     {0xFF95, kKeyHome},
      {0xFF51, kKeyLeft},   {0xFF96, kKeyLeft},     {0xFF52, kKeyUp},
      {0xFF97, kKeyUp},     {0xFF53, kKeyRight},    {0xFF98, kKeyRight},
      {0xFF54, kKeyDown},   {0xFF99, kKeyDown},     {0xFF55, kKeyPageUp},
      {0xFF9A, kKeyPageUp}, {0xFF56, kKeyPageDown}, {0xFF9B, kKeyPageDown},
      {0xFF57, kKeyEnd},    {0xFF9C, kKeyEnd},      {0xFF63, kKeyInsert},
      {0xFF9E, kKeyInsert}, {0xFF9F, kKeyDelete},   {0xFFFF, kKeyDelete},
      {0xFFBE, kKeyF1},     {0xFFC9, kKeyF12},      {0xFFC3, Key(kKeyF1 + 5)},
      {0xFFBD, kKeyNone},   {0xFFCA, kKeyNone},     {0x61, kKeyNone},
      {0xFFB1, kKeyNone},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOf(c.sym), c.key) << std::hex << c.sym;
}

TEST(KeymapTest, CharacterTable) {
  struct Case {
    uint32_t sym;
    int32_t rune;
  };
  // Unicode keysyms carry the code point above 0x1000000: 0x1000100 gives 0x100. Values below that
  // start, or beyond 0x10FFFF, give 0, as do control characters.
  const Case cases[] = {
      {0x1F, 0},      {0x20, ' '},        {0x7E, '~'},           {0x7F, 0},      {0x9F, 0},
      {0xA0, 0xA0},   {0xE9, 0xE9},       {0xFF, 0xFF},          {0x100, 0},     {0x20AC, 0x20AC},
      {0x10000FF, 0}, {0x1000100, 0x100}, {0x110FFFF, 0x10FFFF}, {0x1110000, 0}, {0xFF80, ' '},
      {0xFFAA, '*'},  {0xFFAB, '+'},      {0xFFAC, ','},         {0xFFAD, '-'},  {0xFFAE, '.'},
      {0xFFAF, '/'},  {0xFFB0, '0'},      {0xFFB9, '9'},         {0xFFBA, 0},    {0xFF0D, 0},
      {0xFF9C, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RuneOf(c.sym), c.rune) << std::hex << c.sym;
}

TEST(KeymapTest, StateWords) {
  EXPECT_EQ(ModsOf(0), 0);
  // 8 is Mod1, reported as Alt, and 64 is Mod4, reported as Meta.
  EXPECT_EQ(ModsOf(1 | 2 | 4 | 8 | 64),
            kModShift | kModCapsLock | kModControl | kModAlt | kModMeta);
  EXPECT_EQ(ModsOf(16 | 32 | 128 | 256), 0);  // Mod2, Mod3, Mod5, Button1 carry no modifier
  EXPECT_EQ(ButtonsOf(256 | 1024), (1 << kButtonLeft) | (1 << kButtonRight));
  EXPECT_EQ(ButtonsOf(512), 1 << kButtonMiddle);
  // Buttons 4 and 5, which X uses for the wheel, are not reported as held, and the Shift bit is no
  // button.
  EXPECT_EQ(ButtonsOf(2048 | 4096 | 1), 0);
}

}  // namespace
}  // namespace velkin::native
