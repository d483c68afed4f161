/*
 * Runs the readers and writers over bytes in memory to check end-of-input errors, limits and byte
 * order.
 */
#include "base/io.h"

#include <gtest/gtest.h>

namespace velkin::io {
namespace {

TEST(Io, ReadFullDistinguishesCleanAndTruncatedEnd) {
  const uint8_t data[] = {1, 2, 3};
  BytesReader r(data);
  uint8_t two[2];
  EXPECT_FALSE(ReadFull(r, two));
  EXPECT_EQ(two[1], 2);
  // One byte is left for a buffer of two, a truncated read; it uses that byte up, so the next call
  // finds a clean end.
  EXPECT_TRUE(Is(ReadFull(r, two), ErrUnexpectedEOF));
  EXPECT_TRUE(Is(ReadFull(r, two), ErrEOF));
}

TEST(Io, LimitedReaderStopsAtLimit) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  BytesReader r(data);
  LimitedReader lr(r, 3);
  auto all = ReadAll(lr);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(r.Remaining(), 2u);
  EXPECT_TRUE(Is(Discard(r, 3), ErrUnexpectedEOF));
}

TEST(Io, LittleEndianRoundTrip) {
  BytesWriter w;
  ASSERT_FALSE(WriteU32(w, 0x04030201u));
  ASSERT_FALSE(WriteU64(w, 0x0807060504030201ull));
  EXPECT_EQ(w.Bytes()[0], 1);
  // Index 4 is the low byte of the 64-bit value, just after the four bytes of the 32-bit one.
  EXPECT_EQ(w.Bytes()[4], 1);
  BytesReader r(w.Bytes());
  EXPECT_EQ(*ReadU32(r), 0x04030201u);
  EXPECT_EQ(*ReadU64(r), 0x0807060504030201ull);
  EXPECT_FALSE(ReadU32(r));
}

}  // namespace
}  // namespace velkin::io
