// The UTF-16 copy and read rules of the host boundary's 128-unit fields.
#include <gtest/gtest.h>

#include <string>

#include "instance/host_text.h"

namespace velkin::instance {
namespace {

constexpr char16_t fill = 0x7777;

TEST(CopyUtf16, Table) {
  const std::string euro = "\xE2\x82\xAC";        // U+20AC, one unit
  const std::string guitar = "\xF0\x9F\x8E\xB8";  // U+1F3B8, a surrogate pair
  struct Case {
    const char* name;
    std::string text;
    std::u16string want;  // units before the terminating zero
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Stereo Out", u"Stereo Out"},
      {"bmp", "Gain " + euro, u"Gain \u20AC"},
      {"pair", guitar, u"\U0001F3B8"},
      {"exactly 127", std::string(127, 'a'), std::u16string(127, u'a')},
      {"128 cut", std::string(128, 'a'), std::u16string(127, u'a')},
      {"130 cut", std::string(130, 'b'), std::u16string(127, u'b')},
      // The pair would straddle the cut: both halves go.
      {"pair at 126-127", std::string(126, 'c') + guitar, std::u16string(126, u'c')},
      {"pair fits at 125-126", std::string(125, 'd') + guitar,
       std::u16string(125, u'd') + u"\U0001F3B8"},
      {"invalid utf-8",
       "a\xFF"
       "b",
       u"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    char16_t field[130];
    std::fill(std::begin(field), std::end(field), fill);
    CopyUtf16(c.text, field);
    EXPECT_EQ(std::u16string(field, c.want.size()), c.want) << c.name;
    EXPECT_EQ(field[c.want.size()], 0) << c.name;
    // Nothing after the zero is touched, and nothing beyond 128 units ever.
    for (size_t i = c.want.size() + 1; i < 130; ++i)
      ASSERT_EQ(field[i], fill) << c.name << " " << i;
  }
}

TEST(CopyUtf16, SmallFields) {
  char16_t one[1] = {fill};
  CopyUtf16("abc", one, 1);
  EXPECT_EQ(one[0], 0);
  char16_t none[1] = {fill};
  CopyUtf16("abc", none, 0);
  EXPECT_EQ(none[0], fill);
  char16_t two[2] = {fill, fill};
  CopyUtf16("\xF0\x9F\x8E\xB8", two, 2);  // half a pair never fits
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], fill);
}

TEST(ReadUtf16, Table) {
  struct Case {
    const char* name;
    std::u16string field;  // padded to 128 units with zeros unless 128 long
    std::string want;
  };
  std::u16string full(128, u'x');
  const Case cases[] = {
      {"empty", u"", ""},
      {"ascii", u"42.5", "42.5"},
      {"bmp", u"\u20AC5",
       "\xE2\x82\xAC"
       "5"},
      {"pair", u"\U0001F3B8", "\xF0\x9F\x8E\xB8"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD83C)) + u"a",
       "\xEF\xBF\xBD"
       "a"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDFB8)), "\xEF\xBF\xBD"},
      {"no zero: all 128", full, std::string(128, 'x')},
  };
  for (const Case& c : cases) {
    char16_t field[129] = {};
    std::copy(c.field.begin(), c.field.end(), field);
    field[128] = u'!';  // beyond the field: never read
    EXPECT_EQ(ReadUtf16(field), c.want) << c.name;
  }
  EXPECT_EQ(ReadUtf16(nullptr), "");
  const char16_t stops[] = {u'a', 0, u'b', 0};
  EXPECT_EQ(ReadUtf16(stops), "a");
}

}  // namespace
}  // namespace velkin::instance
