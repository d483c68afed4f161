/*
 * Checks that an error is matched by identity rather than text, and that wrapping and joining keep
 * that identity reachable.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace velkin {
namespace {

const Error ErrA = Error::New("a failed");
const Error ErrB = Error::New("b failed");

TEST(Error, EmptyMeansSuccess) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(Is(none, ErrA));
}

TEST(Error, SentinelsAreDistinctByIdentityNotText) {
  const Error same_text = Error::New("a failed");
  EXPECT_TRUE(Is(ErrA, ErrA));
  EXPECT_FALSE(Is(same_text, ErrA));
  EXPECT_FALSE(Is(ErrA, ErrB));
}

TEST(Error, WrappingKeepsCauseAcrossLevels) {
  Error inner = Errorf("read header: %w", ErrA);
  // Is has to look through two wraps to reach ErrA, and one to reach inner.
  Error outer = Errorf("load %q: %w", "x", inner);
  EXPECT_EQ(outer.Message(), "load \"x\": read header: a failed");
  EXPECT_TRUE(Is(outer, ErrA));
  EXPECT_TRUE(Is(outer, inner));
  EXPECT_FALSE(Is(outer, ErrB));
  // %v prints the message but does not keep the cause.
  EXPECT_FALSE(Is(Errorf("x: %v", ErrA), ErrA));
}

TEST(Error, JoinPrintsOnePerLineAndMatchesAll) {
  // The empty member adds no line, so three members print as two lines; ErrB is found through its
  // wrap.
  Error joined = Join({ErrA, Error{}, Errorf("%w: 7", ErrB)});
  EXPECT_EQ(joined.Message(), "a failed\nb failed: 7");
  EXPECT_TRUE(Is(joined, ErrA));
  EXPECT_TRUE(Is(joined, ErrB));
  // With only empty members the join is itself empty and reads as success.
  EXPECT_FALSE(Join({Error{}, Error{}}));
}

}  // namespace
}  // namespace velkin
