#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

using ConcurrentPassiveTest = NativeTest;

// A passive window's connection is read by its event-dropping task while the
// user-interface thread waits for the results of its own requests; events
// keep arriving meanwhile. Run under ThreadSanitizer in CI.
TEST_F(ConcurrentPassiveTest, DroppingTaskBesidePresentation) {
  const xcb_window_t parent = host_->CreateParent(200, 200);
  for (int round = 0; round < 5; ++round) {
    auto w = OpenOn(parent, {80, 60}, kInputKeyboard, /*passive=*/true);
    ASSERT_TRUE(w);
    for (int i = 0; i < 40; ++i) {
      xcb_client_message_event_t m{};
      m.response_type = XCB_CLIENT_MESSAGE;
      m.format = 32;
      m.window = Backend(*w).Id();
      m.type = host_->Atom("_XEMBED");
      m.data.data32[1] = 4;
      xcb_send_event(host_->Conn(), 0, m.window, 0, reinterpret_cast<const char*>(&m));
      xcb_flush(host_->Conn());
      ASSERT_OK(w->Present(Pattern(80, 60, i)));
      ASSERT_OK(w->Resize({80, 60}));
    }
    EXPECT_EQ(Shown(*host_, *w, 80, 60), Backend(*w).Frame());
    EXPECT_EQ(w->Pump(256), 0);
    EXPECT_TRUE(rec_.events.empty());
    w->Close();
  }
  host_->Destroy(parent);
}

}  // namespace
}  // namespace velkin::native::testing
