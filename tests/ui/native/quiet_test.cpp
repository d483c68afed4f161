// What a window costs the server between changes: a pump with nothing sent
// before it sends nothing and waits for nothing, yet still reads what the
// server sent; and a window whose host hides it (an ancestor unmapped, or
// every pixel covered) says so, and says so again when it can be seen.
#include <unistd.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

class QuietTest : public NativeTest {
 protected:
  // The bytes the window's connection has written to the server, what it
  // still queues included; reading it sends nothing.
  static uint64_t Next(Window& w) {
    xcb_connection_t* c = Backend(w).Display().conn;
    xcb_flush(c);
    return xcb_total_written(c);
  }
  // Bytes of requests the window sent between two readings of Next: none
  // means no request.
  static int64_t Requests(uint64_t before, uint64_t after) {
    return static_cast<int64_t>(after - before);
  }
  // Pumps until an event of kind arrives, sleeping between pumps; at most a second.
  bool PumpFor(Window& w, EventKind kind) {
    for (int i = 0; i < 200; ++i) {
      w.Pump(256);
      if (rec_.Count(kind) > 0) return true;
      usleep(5000);
    }
    return false;
  }
};

TEST_F(QuietTest, AnIdlePumpSendsNothingAndStillReadsEvents) {
  SKIP_WITHOUT_XVFB();
  const xcb_window_t parent = host_->CreateParent(300, 300);
  auto w = OpenOn(parent, {120, 90});
  ASSERT_TRUE(w);
  ASSERT_OK(w->Present(Pattern(120, 90)));
  Drain(*w);
  w->Pump(256);  // the pump after the events above waited for their requests
  rec_.events.clear();

  const int syncs = Backend(*w).Stats().syncs;
  const uint64_t before = Next(*w);
  for (int i = 0; i < 50; ++i) w->Pump(256);
  EXPECT_EQ(Requests(before, Next(*w)), 0);
  EXPECT_EQ(Backend(*w).Stats().syncs, syncs);
  EXPECT_TRUE(rec_.events.empty());

  // An event the host causes arrives through a pump that sends nothing.
  const xcb_window_t cover = host_->CreateParent(300, 300);
  host_->Destroy(cover);
  host_->Sync();
  const uint64_t reading = Next(*w);
  ASSERT_TRUE(PumpFor(*w, EventKind::kExpose));
  EXPECT_EQ(Backend(*w).Stats().syncs, syncs);
  // Handling it resent the retained frame; the pump after that waits for
  // the server once, the ones after it send nothing again.
  w->Pump(256);
  const uint64_t settled = Next(*w);
  EXPECT_GT(Requests(reading, settled), 0);
  for (int i = 0; i < 20; ++i) w->Pump(256);
  EXPECT_EQ(Requests(settled, Next(*w)), 0);
  host_->Destroy(parent);
}

// After a request of the window's own, the next pump delivers the events it
// caused: the pump waits for the server then.
TEST_F(QuietTest, APumpAfterARequestDeliversWhatItCaused) {
  SKIP_WITHOUT_XVFB();
  const xcb_window_t parent = host_->CreateParent(300, 300);
  auto w = OpenOn(parent, {120, 90});
  ASSERT_TRUE(w);
  Drain(*w);
  rec_.events.clear();
  ASSERT_OK(w->Present(Pattern(120, 90)));
  // Covering and uncovering from the window's own connection.
  xcb_connection_t* c = Backend(*w).Display().conn;
  xcb_unmap_window(c, Backend(*w).Id());
  xcb_map_window(c, Backend(*w).Id());
  const int syncs = Backend(*w).Stats().syncs;
  w->Pump(256);
  EXPECT_EQ(Backend(*w).Stats().syncs, syncs + 1);
  EXPECT_GE(rec_.Count(EventKind::kExpose), 1);
  host_->Destroy(parent);
}

// The ways a host hides an embedded window, each undone again.
struct Hiding {
  const char* name;
  // Hides (true) or shows (false) the window under parent, itself a child of top.
  void (*act)(Host& host, xcb_window_t top, xcb_window_t parent, bool hide);
};

const Hiding kHidings[] = {
    {"the host's window unmapped",
     [](Host& host, xcb_window_t, xcb_window_t parent, bool hide) {
       if (hide) {
         xcb_unmap_window(host.Conn(), parent);
       } else {
         xcb_map_window(host.Conn(), parent);
       }
     }},
    {"the host's top-level window unmapped",
     [](Host& host, xcb_window_t top, xcb_window_t, bool hide) {
       if (hide) {
         xcb_unmap_window(host.Conn(), top);
       } else {
         xcb_map_window(host.Conn(), top);
       }
     }},
    {"a window of the host's raised over all of it",
     [](Host& host, xcb_window_t top, xcb_window_t, bool hide) {
       static xcb_window_t cover = 0;
       if (hide) {
         cover = xcb_generate_id(host.Conn());
         const uint32_t values[] = {host.Screen()->white_pixel};
         xcb_create_window(host.Conn(), XCB_COPY_FROM_PARENT, cover, top, 0, 0, 400, 400, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, host.Screen()->root_visual,
                           XCB_CW_BACK_PIXEL, values);
         xcb_map_window(host.Conn(), cover);
       } else {
         xcb_destroy_window(host.Conn(), cover);
       }
     }},
};

TEST_F(QuietTest, AHiddenWindowSaysSoAndAgainWhenShown) {
  SKIP_WITHOUT_XVFB();
  for (const Hiding& h : kHidings) {
    SCOPED_TRACE(h.name);
    rec_.events.clear();
    const xcb_window_t top = host_->CreateParent(400, 400);
    // The host's own window inside its top level, as a plug-in window's frame.
    const xcb_window_t parent = xcb_generate_id(host_->Conn());
    const uint32_t values[] = {host_->Screen()->black_pixel};
    xcb_create_window(host_->Conn(), XCB_COPY_FROM_PARENT, parent, top, 10, 10, 300, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, host_->Screen()->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(host_->Conn(), parent);
    host_->Sync();
    auto w = OpenOn(parent, {120, 90});
    ASSERT_TRUE(w);
    ASSERT_OK(w->Present(Pattern(120, 90)));
    Drain(*w);
    EXPECT_FALSE(w->Hidden());

    h.act(*host_, top, parent, true);
    host_->Sync();
    ASSERT_TRUE(PumpFor(*w, EventKind::kHidden));
    EXPECT_TRUE(w->Hidden());
    EXPECT_EQ(rec_.Count(EventKind::kShown), 0);

    h.act(*host_, top, parent, false);
    host_->Sync();
    ASSERT_TRUE(PumpFor(*w, EventKind::kShown));
    EXPECT_FALSE(w->Hidden());
    EXPECT_EQ(rec_.Count(EventKind::kHidden), 1);
    // Shown again, it shows its retained frame.
    Drain(*w);
    EXPECT_EQ(Shown(*host_, *w, 120, 90), Backend(*w).Frame());
    w.reset();
    host_->Destroy(top);
  }
}

}  // namespace
}  // namespace velkin::native::testing
