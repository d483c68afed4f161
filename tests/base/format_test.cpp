/*
 * Pins the exact text that the shortest-number formatters, Sprintf and Quote produce, mostly with
 * tables of results and expected strings.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkin {
namespace {

TEST(Format, ShortestDecimal) {
  struct Case {
    double v;
    const char* want;
  };
  // The exponent form takes over at 1e6 and below 1e-4: 100000 and 0.0001 stay plain, 1e6 and
  // 0.00001 do not.
  const Case cases[] = {
      {5, "5"},
      {-5, "-5"},
      {0.1, "0.1"},
      {0.333, "0.333"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {20000, "20000"},
      {44100, "44100"},
      {1234.5678, "1234.5678"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  // Comparing text lets NaN be checked, which equals nothing, and tells -0 from 0, which compare
  // equal as numbers.
  for (const auto& c : cases) EXPECT_EQ(FormatShortest(c.v), c.want) << c.want;
  EXPECT_EQ(FormatShortest32(0.1f), "0.1");
  EXPECT_EQ(Sprintf("%v", 0.1f), "0.1");
  // Widening keeps the float's rounding error, and as a double it takes 17 digits to tell the
  // value from its neighbours.
  EXPECT_EQ(Sprintf("%v", static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(Format, Verbs) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Ties round to even, so 2.5 gives 2 and 3.5 gives 4. A missing or mismatched argument leaves a
  // marker in the text, and negative hex is a sign and a magnitude.
  const Case cases[] = {
      {Sprintf("%d items", 42), "42 items"},
      {Sprintf("%d", -7L), "-7"},
      {Sprintf("%v/%v", 3u, true), "3/true"},
      {Sprintf("%s=%q", "k", "a\"b\\c\n"), "k=\"a\\\"b\\\\c\\n\""},
      {Sprintf("%q", "caf\xC3\xA9\x01\xFF"), "\"caf\xC3\xA9\\x01\\xff\""},
      {Sprintf("%.2f %.0f %.0f", 0.333, 2.5, 3.5), "0.33 2 4"},
      {Sprintf("%g", 22050.0), "22050"},
      {Sprintf("%08X", 0xFFFFFFFFu), "FFFFFFFF"},
      {Sprintf("0x%08X", 0x1Au), "0x0000001A"},
      {Sprintf("%x", std::string_view("\x01\xAB")), "01ab"},
      {Sprintf("%x %X", -255, INT64_MIN), "-ff -8000000000000000"},
      {Sprintf("%5d|%-4d|", 12, 3), "   12|3   |"},
      {Sprintf("%+d|% d|% d|%+ d|% .1f", 5, 5, -5, 5, 2.0), "+5| 5|-5|+5| 2.0"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "text"), "%!d(text)"},
      {Sprintf("%f", std::nan("")), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Quote, EscapesControlAndKeepsPrintableUnicode) {
  EXPECT_EQ(Quote(""), "\"\"");
  EXPECT_EQ(Quote("\t\a"), "\"\\t\\a\"");
  EXPECT_EQ(Quote("\xE2\x82\xAC"), "\"\xE2\x82\xAC\"");  // the euro sign stays
  EXPECT_EQ(Quote("\xC2\x85"), "\"\\u0085\"");           // a C1 control does not
  // The lead byte E2 calls for three bytes; with two there is no character to keep, so each byte
  // is escaped alone.
  EXPECT_EQ(Quote("\xE2\x82"), "\"\\xe2\\x82\"");        // truncated sequence
}

}  // namespace
}  // namespace velkin
