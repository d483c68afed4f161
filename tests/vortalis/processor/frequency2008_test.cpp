#include "vortalis/processor/controls_2008.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

namespace vortalis {
namespace {

constexpr float kMax = std::numeric_limits<float>::max();

TEST(History, Halves) {
  const uint64_t h = PackHistory(8800, 176000);
  EXPECT_EQ(HistoryFirst(h), 8800.0f);
  EXPECT_EQ(HistorySecond(h), 176000.0f);
  EXPECT_EQ(h & 0xFFFFFFFFu, std::bit_cast<uint32_t>(8800.0f));
  EXPECT_EQ(h >> 32, std::bit_cast<uint32_t>(176000.0f));
}

TEST(FiniteFrequency, LimitsToSinglePrecision) {
  struct Case {
    double in, want;
  };
  const Case cases[] = {
      {5, 5},
      {-5, -5},
      {1e39, kMax},
      {-1e39, -kMax},
      {std::numeric_limits<double>::infinity(), kMax},
      {kMax, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(FiniteFrequency(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(FiniteFrequency(std::nan(""))));
}

TEST(Frequency2008, SmoothingSteps) {
  struct Case {
    float first, second, target;
    float wantFirst, wantSecond;
  };
  const Case cases[] = {
      {0, 0, 440, 8800, 176000},               // a fresh record jumps far
      {8800, 176000, 440, -158400, -6512000},  // and overshoots again
      {440, 440, 440, 440, 440},               // a settled target stays put
      {1000, 1000, 1001, 1020, 1400},          // 20 * 1001 - 19 * 1000; 20 * 1020 - 19 * 1000
      {kMax, kMax, -kMax, -kMax, -kMax},       // limited, never infinite
  };
  for (const auto& c : cases) {
    Frequency2008 f;
    f.Restore(PackHistory(c.first, c.second), c.second);
    f.Smooth(c.target);
    EXPECT_EQ(HistoryFirst(f.History()), c.wantFirst) << c.target;
    EXPECT_EQ(HistorySecond(f.History()), c.wantSecond) << c.target;
    EXPECT_EQ(f.Plain(), c.wantSecond);
  }
}

TEST(Frequency2008, RepeatedUnequalTargetsStayFinite) {
  Frequency2008 f;
  for (int i = 0; i < 200; ++i) {
    f.Smooth(i % 2 ? 20.0f : 20000.0f);
    ASSERT_TRUE(std::isfinite(f.Plain())) << i;
  }
  EXPECT_EQ(std::fabs(f.Plain()), kMax);
}

TEST(Frequency2008, DirectEditHoldsUntilTheNextSmoothingStep) {
  Frequency2008 f;
  f.Smooth(440);
  const uint64_t h = f.History();
  f.SetDirect(1500);
  EXPECT_EQ(f.Plain(), 1500.0f);
  auto v = f.Snapshot();
  EXPECT_EQ(v.history, h);
  ASSERT_TRUE(v.direct);
  EXPECT_EQ(*v.direct, 1500.0f);
  // A later edit replaces it.
  f.SetDirect(1600);
  EXPECT_EQ(f.Plain(), 1600.0f);
  // Smoothing starts from the history, not from the edit, and drops the edit.
  f.Smooth(440);
  v = f.Snapshot();
  EXPECT_FALSE(v.direct);
  EXPECT_EQ(HistoryFirst(v.history), 20.0f * 440 - 19.0f * 8800);
  EXPECT_EQ(f.Plain(), HistorySecond(v.history));
}

TEST(Frequency2008, RestoreWithAndWithoutEdit) {
  Frequency2008 f;
  const uint64_t h = PackHistory(300, 310);
  f.Restore(h, 310);  // equal to second: no edit
  EXPECT_EQ(f.History(), h);
  EXPECT_FALSE(f.Snapshot().direct);
  EXPECT_EQ(f.Plain(), 310.0f);
  f.Restore(h, 1234);  // anything else: an edit against that history
  EXPECT_EQ(f.Plain(), 1234.0f);
  f.Restore(h, 310);  // and a second restore clears it again
  EXPECT_FALSE(f.Snapshot().direct);
  // Equality is bit for bit: -0 differs from +0.
  f.Restore(PackHistory(0, 0), -0.0f);
  auto v = f.Snapshot();
  ASSERT_TRUE(v.direct);
  EXPECT_TRUE(std::signbit(*v.direct));
}

TEST(Frequency2008, AnEditAgainstAnOldHistoryDoesNotCount) {
  Frequency2008 f;
  f.SetDirect(777);
  // Restoring a different history leaves the old edit invalid, even before
  // anything withdraws it.
  f.Restore(PackHistory(1, 2), 2);
  EXPECT_EQ(f.Plain(), 2.0f);
}

TEST(Frequency2008, ManyEditsReuseFixedStorage) {
  Frequency2008 f;
  for (int i = 1; i <= 100000; ++i) {
    f.SetDirect(static_cast<float>(i));
    ASSERT_EQ(f.Plain(), static_cast<float>(i));
    if (i % 1000 == 0) {
      f.Smooth(static_cast<float>(i));
      ASSERT_FALSE(f.Snapshot().direct);
    }
  }
  // The record carries no heap storage that could grow with the edits.
  EXPECT_LE(sizeof(Frequency2008), 512u);
}

// Editor edits, smoothing and readers at once. The edits count upwards, so
// every reader must see a non-decreasing sequence of edited values: a
// recycled or half-written edit slot would show up as an older or a garbled
// value.
TEST(Frequency2008Concurrent, ReadersSeeWholeEditsInOrder) {
  Frequency2008 f;
  constexpr int kEdits = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  auto reader = [&] {
    float last = 0;
    while (!done.load(std::memory_order_acquire)) {
      const auto v = f.Snapshot();
      if (!v.direct) continue;
      const float x = *v.direct;
      if (!(x >= last) || x != std::floor(x) || x > kEdits) violations.fetch_add(1);
      last = x;
    }
  };
  std::thread r1(reader), r2(reader);
  std::thread smoother([&] {
    for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
      f.Smooth(i % 2 ? 100.0f : 200.0f);
      std::this_thread::yield();
    }
  });
  for (int i = 1; i <= kEdits; ++i) f.SetDirect(static_cast<float>(i));
  done.store(true, std::memory_order_release);
  r1.join();
  r2.join();
  smoother.join();
  EXPECT_EQ(violations.load(), 0);
  f.SetDirect(5);
  EXPECT_EQ(f.Plain(), 5.0f);
}

}  // namespace
}  // namespace vortalis
