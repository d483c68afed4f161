/*
 * Feeds manifest text to ParseManifest and checks the list of Entry values, or the error, that
 * comes back. An entry line carries a digest, a size, a store path and a staged path, split at
 * whitespace, while comment and blank lines give no entry. A failure names the line it happened
 * on, and its whole message is compared, so a change of wording breaks these tests too.
 */
#include <gtest/gtest.h>

#include <string>

#include "fontstore/fontstore.h"
#include "support/expect_ok.h"

namespace velkin::fontstore {
namespace {

// Sixty-four characters is the digest length that parses; the error cases show 63 and 65 being
// refused.
const std::string kDigest(64, 'a');

// An entry added to the shipped text fails here twice, once through ParseManifest and once through
// Manifest().
TEST(ParseManifest, ShippedManifestHasOnlyComments) {
  auto entries = ParseManifest(kManifestText);
  ASSERT_OK(entries);
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(Manifest().empty());
  EXPECT_NE(kManifestText.find("VELKIN_FONT_DIR"), std::string_view::npos);
  // Three comment lines, each ending in a newline.
  EXPECT_EQ(std::count(kManifestText.begin(), kManifestText.end(), '\n'), 3);
}

TEST(ParseManifest, ReadsEntriesInFileOrder) {
  const std::string text =
      "# fonts\n"
      "\n"
      "  " +
      kDigest +
      "   2600\tcaptions/a.ttf.gz  staged/a.ttf.gz \t\n"
      "\t" +
      std::string(64, 'Z') + " -7 b c\r\n" + std::string(64, '0') +
      " +724000 store/c.bin staged/c.bin";
  // The surrounding spaces and tabs, and the carriage return after "c", must not end up in a path.
  // The last line has no newline and still counts as an entry. A size may carry a sign: -7 is kept
  // as it is and +724000 reads as 724000.
  auto entries = ParseManifest(text);
  ASSERT_OK(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0], (Entry{kDigest, 2600, "captions/a.ttf.gz", "staged/a.ttf.gz"}));
  // Only the digest's length is checked, not its characters.
  EXPECT_EQ((*entries)[1], (Entry{std::string(64, 'Z'), -7, "b", "c"}));
  EXPECT_EQ((*entries)[2], (Entry{std::string(64, '0'), 724000, "store/c.bin", "staged/c.bin"}));
}

TEST(ParseManifest, CommentAndBlankLinesOnlyGiveNothing) {
  for (const char* text : {"", "\n", "# a\n\n   \n\t# b\n", "#"}) {
    auto entries = ParseManifest(text);
    ASSERT_OK(entries) << text;
    EXPECT_TRUE(entries->empty()) << text;
  }
}

TEST(ParseManifest, UnicodeSpacesSeparateFields) {
  // U+00A0 and U+3000 between fields, U+2003 around the line.
  const std::string text = "\u2003" + kDigest + "\u00a01\u3000s t\u2003";
  auto entries = ParseManifest(text);
  ASSERT_OK(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0], (Entry{kDigest, 1, "s", "t"}));
}

TEST(ParseManifest, Errors) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  const std::string good = kDigest + " 1 s t\n";
  const Case cases[] = {
      {"five fields", "# c\n\n" + kDigest + " 1 s t u\n",
       "fontstore: manifest line 3: want SHA-256, size, store path and staged path"},
      {"three fields", good + kDigest + " 1 s\n",
       "fontstore: manifest line 2: want SHA-256, size, store path and staged path"},
      {"short digest", "#\n#\n#\n" + std::string(63, 'a') + " 1 s t\n",
       "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {"long digest", std::string(65, 'a') + " 1 s t",
       "fontstore: manifest line 1: want SHA-256, size, store path and staged path"},
      {"unit suffix", "# x\n" + kDigest + " 12kB s t\n",
       "fontstore: manifest line 2: strconv.ParseInt: parsing \"12kB\": invalid syntax"},
      {"sign only", kDigest + " - s t",
       "fontstore: manifest line 1: strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"decimal point", good + good + kDigest + " 1.5 s t",
       "fontstore: manifest line 3: strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"too large", kDigest + " 9223372036854775808 s t",
       "fontstore: manifest line 1: strconv.ParseInt: parsing \"9223372036854775808\": value "
       "out of range"},
      {"too small", kDigest + " -9223372036854775809 s t",
       "fontstore: manifest line 1: strconv.ParseInt: parsing \"-9223372036854775809\": value "
       "out of range"},
  };
  for (const Case& c : cases) {
    auto entries = ParseManifest(c.text);
    ASSERT_FALSE(entries.has_value()) << c.name;
    EXPECT_EQ(entries.error().Message(), c.want) << c.name;
  }
}

// Both ends of the 64-bit range are accepted; one step beyond either is in the error cases as out
// of range.
TEST(ParseManifest, SizeLimits) {
  auto entries =
      ParseManifest(kDigest + " 9223372036854775807 s t\n" + kDigest + " -9223372036854775808 s t");
  ASSERT_OK(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].size, INT64_MAX);
  EXPECT_EQ((*entries)[1].size, INT64_MIN);
}

}  // namespace
}  // namespace velkin::fontstore
