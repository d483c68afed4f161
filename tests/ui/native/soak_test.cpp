#include <malloc.h>

#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

using SoakTest = NativeTest;

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Open, present frames, pump and close, many times against one server: the
// server's clients, this process's descriptors and heap come back to where
// they started. Every tenth window is passive, so its event-dropping task is
// started and stopped as often.
TEST_F(SoakTest, OpenPresentCloseThousandTimes) {
  constexpr int kCycles = 1000;
  constexpr int kFrames = 100;
  const xcb_window_t parent = host_->CreateParent(200, 200);
  const image::RGBA frames[2] = {Pattern(16, 16, 1), Pattern(16, 16, 2)};
  const auto cycle = [&](int i) {
    Options o;
    o.size = {16, 16};
    o.input = kInputKeyboard;
    o.x11Passive = i % 10 == 9;
    o.handler = [](Window&, const Event&) { return true; };
    auto w = Window::Open(kPlatformX11, parent, std::move(o));
    ASSERT_OK(w) << "cycle " << i;
    for (int f = 0; f < kFrames; ++f) {
      ASSERT_OK((*w)->Present(frames[f % 2])) << "cycle " << i;
    }
    (*w)->Pump(256);
    (*w)->Close();
  };
  // A few rounds first, so lazily made buffers of the libraries exist already.
  for (int i = 0; i < 10; ++i) cycle(i);
  host_->Sync();
  // Settled: the warm-up's last connection may still be closing.
  const int serverFds = ServerDescriptorsSettled(*server_, -1);
  const int ownFds = velkin::testing::OwnDescriptors();
  const size_t heap = HeapInUse();
  const long rss = velkin::testing::OwnResidentBytes();
  for (int i = 0; i < kCycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  host_->Sync();
  EXPECT_EQ(ServerDescriptorsSettled(*server_, serverFds), serverFds)
      << "clients left on the server";
  EXPECT_EQ(velkin::testing::OwnDescriptors(), ownFds);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed blocks in quarantine, so the process grows
  // by design; its leak checker at exit covers this instead.
  (void)heap;
  (void)rss;
#else
  // A leak of one small record per cycle would show as kilobytes here.
  EXPECT_LE(HeapInUse(), heap + 4096) << "heap grew from " << heap << " to " << HeapInUse();
  EXPECT_LE(velkin::testing::OwnResidentBytes(), rss + (1 << 20));
#endif
  host_->Destroy(parent);
}

}  // namespace
}  // namespace velkin::native::testing
