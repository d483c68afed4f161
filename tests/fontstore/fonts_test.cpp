/*
 * Checks the embedded fonts against their source files, the single parsed pair that the process
 * shares, and the errors for broken data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "fontstore/fontstore.h"

namespace velkin::fontstore {
namespace {

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFonts, MatchTheFilesInTheRepository) {
  struct Case {
    const char* file;
    std::span<const uint8_t> data;
  };
  const Case cases[] = {{"LiberationSans-Regular.ttf", LiberationSansRegular()},
                        {"LiberationSans-Bold.ttf", LiberationSansBold()}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> want = ReadFile(std::string(VELKIN_FONT_DIR) + "/" + c.file);
    ASSERT_GT(want.size(), 400000u) << c.file;
    // Has to stop the test on a mismatch: std::equal below reads as many bytes from c.data as want
    // holds.
    ASSERT_EQ(c.data.size(), want.size()) << c.file;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), c.data.begin())) << c.file;
    // TrueType outlines: sfnt version 1.0.
    EXPECT_EQ(c.data[0], 0);
    EXPECT_EQ(c.data[1], 1);
  }
  EXPECT_NE(LiberationSansRegular().data(), LiberationSansBold().data());
}

TEST(FallbackFonts, ParsedOnceForTheProcess) {
  const Fonts& a = FallbackFonts();
  ASSERT_NE(a.regular, nullptr);
  ASSERT_NE(a.bold, nullptr);
  EXPECT_NE(a.regular, a.bold);
  // Compares addresses, so parsing again into an equal copy would fail.
  EXPECT_EQ(&FallbackFonts(), &a);
  // Bold glyphs are wider than regular ones at the same size.
  Face regular(a.regular, 12 * 64);
  Face bold(a.bold, 12 * 64);
  EXPECT_LT(regular.Advance("Depth"), bold.Advance("Depth"));
}

TEST(FallbackFonts, ConcurrentFirstUseSeesOnePair) {
  // Sized before the threads start, so each writes its own element without a lock and nothing is
  // reallocated.
  std::vector<const Fonts*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &FallbackFonts(); });
  }
  for (auto& t : threads) t.join();
  for (const Fonts* f : seen) EXPECT_EQ(f, seen[0]);
}

TEST(ParseFonts, BrokenDataFails) {
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bad = ParseFonts(junk, LiberationSansBold());
  ASSERT_FALSE(bad.has_value());
  // rfind at position 0 tests for a prefix, which names the font that failed and leaves the rest
  // of the message open.
  EXPECT_EQ(bad.error().Message().rfind("fontstore: regular font: fontstore: parse font: ", 0), 0u)
      << bad.error().Message();
  // The regular font is valid this time, so the error has to come from the empty bold one.
  auto badBold = ParseFonts(LiberationSansRegular(), std::span<const uint8_t>());
  ASSERT_FALSE(badBold.has_value());
  EXPECT_EQ(badBold.error().Message().rfind("fontstore: bold font: ", 0), 0u)
      << badBold.error().Message();
}

}  // namespace
}  // namespace velkin::fontstore
