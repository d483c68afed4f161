// A shared private X server for the native window tests, a host connection
// and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/expect_ok.h"
#include "support/xvfb.h"
#include "ui/native/native.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace velkin::native::testing {

using velkin::testing::Xvfb;

struct Recorder {
  std::vector<Event> events;
  Handler Take() {
    return [this](Window&, const Event& e) {
      events.push_back(e);
      return true;
    };
  }
  int Count(EventKind k) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == k;
    return n;
  }
};

// What the server shows in the window's top-left width x height pixels, after
// a round trip on the window's own connection so that everything it sent has
// been processed (requests of two connections are not ordered otherwise).
std::vector<uint8_t> Shown(Host& host, Window& w, int width, int height);

// The server's descriptor count once it has noticed closed connections
// (it does so asynchronously): waits up to two seconds for want, or with want
// -1 until the count has stopped changing.
int ServerDescriptorsSettled(const Xvfb& server, int want);

// Image requests a window sent, through PutImage or shared memory.
inline int Sent(const X11Stats& s) {
  return s.putImages + s.shmPuts;
}

// A frame whose every pixel differs from its neighbours.
image::RGBA Pattern(int width, int height, int seed = 0);

class NativeTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Opens a child of parent; fails the test on error.
  std::unique_ptr<Window> OpenOn(xcb_window_t parent, Size size, InputMask input = 0,
                                 bool passive = false);
  // Pumps until nothing is left.
  void Drain(Window& w);

  Xvfb* server_ = nullptr;  // the process's one server, 1024x768x24
  std::unique_ptr<Host> host_;
  Recorder rec_;
};

#define SKIP_WITHOUT_XVFB()                                                             \
  do {                                                                                  \
    if (!::velkin::testing::Xvfb::Installed())                                          \
      GTEST_SKIP() << "Xvfb is not installed (package xvfb): X11 window tests skipped"; \
  } while (0)

}  // namespace velkin::native::testing
