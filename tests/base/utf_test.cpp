/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including what malformed input
 * turns into.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(Utf, RoundTripsAllPlanes) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB8";  // A é € 🎸
  const std::u16string wide = Utf8ToUtf16(text);
  // U+1F3B8 less 0x10000 is 0xF3B8: its top ten bits, 0x3C, give D83C and its low ten, 0x3B8, give
  // DFB8.
  EXPECT_EQ(wide, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83C, 0xDFB8}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf, InvalidInputBecomesReplacement) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong
  // These bytes would encode the surrogate D800, which UTF-8 forbids; each byte is replaced.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
  const char16_t lone_high[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(Utf16ToUtf8(lone_high), "x\xEF\xBF\xBDy");
  const char16_t lone_low[] = {0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(lone_low), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velkin
