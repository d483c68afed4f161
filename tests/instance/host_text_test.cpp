// The char8 copy rule for fixed 8-bit text fields.
#include "instance/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin::instance {
namespace {

std::string rep(char c, size_t n) {
  return std::string(n, c);
}

TEST(CopyChar8, Table) {
  struct Case {
    const char* name;
    std::string text;
    size_t size;
    size_t kept;  // bytes of text copied; everything after is zero
  };
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string eAcute = "\xC3\xA9";         // 2 bytes
  const std::string emoji = "\xF0\x9F\x8E\xB8";  // 4 bytes
  // At most size - 1 bytes are kept, and a cut inside a character moves back to its start. With 61
  // letters and the three-byte euro sign, a cut at 63 would split the sign, so 61 bytes stay. A
  // stray continuation byte right after the cut also moves it back, which costs one letter: 62
  // instead of 63.
  const Case cases[] = {
      {"empty", "", 64, 0},
      {"short", "Vortalis", 64, 8},
      {"exactly N-1", rep('a', 63), 64, 63},
      {"exactly N", rep('a', 64), 64, 63},
      {"70 ASCII", rep('x', 70), 64, 63},
      {"two-byte char across the cut", rep('a', 62) + eAcute, 64, 62},
      {"two-byte char fits before the cut", rep('a', 61) + eAcute + "z", 64, 63},
      {"three-byte char across the cut", rep('a', 61) + euro, 64, 61},
      {"three-byte char ends at the cut", rep('a', 60) + euro + "z", 64, 63},
      {"four-byte char across the cut", rep('a', 60) + emoji + "tail", 64, 60},
      {"stray continuation byte after the cut", rep('a', 63) + "\x80", 64, 62},
      {"only continuation bytes", rep('\x80', 70), 64, 0},
      {"multi-byte text that fits", "Caf" + eAcute + " " + euro, 32, 9},
      {"category field", "Audio Module Class", 32, 18},
      {"one-byte field", "abc", 1, 0},
      {"URL field", rep('u', 300), 256, 255},
      {"e-mail field", rep('e', 127), 128, 127},
  };
  for (const auto& c : cases) {
    // The guard value isn't zero, so zero-filling beyond the field would be noticed as well.
    std::vector<char> field(c.size + 8, '\x5A');  // guard bytes after the field
    CopyChar8(c.text, field.data(), c.size);
    EXPECT_EQ(std::string(field.data(), c.kept), c.text.substr(0, c.kept)) << c.name;
    // The whole rest of the field must be zero, not just the byte after the text.
    for (size_t i = c.kept; i < c.size; ++i) {
      ASSERT_EQ(field[i], '\0') << c.name << " byte " << i;
    }
    for (size_t i = c.size; i < field.size(); ++i) {
      ASSERT_EQ(field[i], '\x5A') << c.name << " wrote past the field at " << i;
    }
  }
}

TEST(CopyChar8, ZeroSizeWritesNothing) {
  char field[4] = {'q', 'q', 'q', 'q'};
  // A field of size zero has no room even for a terminator.
  CopyChar8("abc", field, 0);
  EXPECT_EQ(std::string(field, 4), "qqqq");
}

TEST(CopyChar8, ArrayOverloadUsesTheWholeField) {
  char field[8];
  std::fill(std::begin(field), std::end(field), 'q');
  // The size comes from the array type: 8 bytes hold seven digits and the terminator.
  CopyChar8("0123456789", field);
  EXPECT_EQ(std::string(field, 8), std::string("0123456") + '\0');
}

}  // namespace
}  // namespace velkin::instance
