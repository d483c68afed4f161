/*
 * Supplies the X11 window tests with a shared server, a host connection, windows that record into
 * rec_, and ways to wait for and read back results. SetUp fills server_ and host_; in a skipped
 * test both stay empty.
 */
#include "fixture.h"

#include <unistd.h>

namespace velkin::native::testing {

image::RGBA Pattern(int width, int height, int seed) {
  image::RGBA img = image::RGBA::New(image::Rect(0, 0, width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap modulo 256: x = 37 with seed 0 gives red 259 - 256 = 3.
      img.Set(x, y, {uint8_t(x * 7 + seed), uint8_t(y * 13 + x), uint8_t((x ^ y) + 3 * seed), 255});
    }
  }
  return img;
}

std::vector<uint8_t> Shown(Host& host, Window& w, int width, int height) {
  (void)w.Alive();
  return host.GetImage(Backend(w).Id(), 0, 0, width, height);
}

int ServerDescriptorsSettled(const Xvfb& server, int want) {
  int n = server.ServerDescriptors();
  int steady = 0;
  for (int i = 0; i < 200; ++i) {
    // Without a wanted count, five equal readings in a row, 10 ms apart, end the wait; a change
    // restarts the run.
    if (want >= 0 ? n == want : steady >= 5) break;
    usleep(10000);
    const int next = server.ServerDescriptors();
    steady = next == n ? steady + 1 : 0;
    n = next;
  }
  return n;
}

void NativeTest::SetUp() {
  // The skip leaves this function alone, so a derived SetUp must check IsSkipped() before using
  // host_.
  SKIP_WITHOUT_XVFB();
  server_ = velkin::testing::SharedXvfb();
  ASSERT_NE(server_, nullptr) << "Xvfb is installed but did not start";
  server_->Export();
  host_ = std::make_unique<Host>(server_->Display());
  ASSERT_TRUE(host_->Ok());
}

std::unique_ptr<Window> NativeTest::OpenOn(xcb_window_t parent, Size size, InputMask input,
                                           bool passive) {
  Options o;
  o.size = size;
  o.title = "native test";
  o.input = input;
  o.handler = rec_.Take();
  o.x11Passive = passive;
  auto w = Window::Open(kPlatformX11, parent, std::move(o));
  EXPECT_OK(w);
  return w ? std::move(*w) : nullptr;
}

void NativeTest::Drain(Window& w) {
  // The cap ends the loop even if events keep coming.
  for (int i = 0; i < 100 && w.Pump(256) > 0; ++i) {
  }
}

}  // namespace velkin::native::testing
