#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

using RobustnessTest = NativeTest;

// The host destroys its editor window while the child is open, in the ways
// hosts do it: with the child pumping, with the child presenting into the
// dead window before it has pumped, and with only an Alive check.
TEST_F(RobustnessTest, ParentDestroyedByHost) {
  enum class Then { kPump, kPresentThenPump, kAlive };
  struct Case {
    const char* name;
    Then then;
  };
  const Case cases[] = {{"pump", Then::kPump},
                        {"present into the dead window, then pump", Then::kPresentThenPump},
                        {"alive check", Then::kAlive}};
  for (const Case& c : cases) {
    rec_.events.clear();
    const int fds = velkin::testing::OwnDescriptors();
    const xcb_window_t parent = host_->CreateParent(200, 200);
    auto w = OpenOn(parent, {100, 100}, kInputKeyboard);
    ASSERT_TRUE(w) << c.name;
    ASSERT_OK(w->Present(Pattern(100, 100))) << c.name;
    Drain(*w);
    rec_.events.clear();
    host_->Destroy(parent);

    if (c.then == Then::kPresentThenPump) {
      // Not yet known: the request goes out and its error comes back as a value.
      EXPECT_OK(w->Present(Pattern(100, 100, 1))) << c.name;
    }
    if (c.then == Then::kAlive) {
      EXPECT_FALSE(w->Alive()) << c.name;
    } else {
      Drain(*w);
      EXPECT_EQ(rec_.Count(EventKind::kDestroyed), 1) << c.name;
      EXPECT_FALSE(w->Alive()) << c.name;
    }
    EXPECT_EQ(w->Present(Pattern(100, 100)).Message(), "native: parent window is gone") << c.name;
    EXPECT_EQ(w->Resize({50, 50}).Message(), "native: parent window is gone") << c.name;
    PopupOptions po;
    po.size = {10, 10};
    auto popup = w->OpenPopup(po);
    ASSERT_FALSE(popup) << c.name;
    EXPECT_EQ(popup.error().Message(), "native: parent window is gone") << c.name;
    EXPECT_EQ(w->SetClipboardText("x").Message(), "native: clipboard text empty or too long");
    EXPECT_FALSE(w->Capture()) << c.name;
    const int clipboardBefore = rec_.Count(EventKind::kClipboard);
    w->RequestClipboardText();  // answered at once, and refused
    ASSERT_EQ(rec_.Count(EventKind::kClipboard), clipboardBefore + 1) << c.name;
    EXPECT_FALSE(rec_.events.back().ok) << c.name;
    Drain(*w);
    EXPECT_EQ(rec_.Count(EventKind::kDestroyed), 1) << c.name;
    w->Close();
    w.reset();
    EXPECT_EQ(velkin::testing::OwnDescriptors(), fds) << c.name;
  }
}

// The X server dies under an open window (a crash, a session ending): every
// later call fails or does nothing, none aborts, and the connection's
// descriptor is released by Close.
TEST(ServerGoneTest, ServerKilledUnderAnOpenWindow) {
  SKIP_WITHOUT_XVFB();
  auto server = Xvfb::Start("320x240x24");
  ASSERT_TRUE(server);
  server->Export();
  const int fds = velkin::testing::OwnDescriptors();
  Recorder rec;
  std::unique_ptr<Window> w;
  {
    Host host(server->Display());
    ASSERT_TRUE(host.Ok());
    const xcb_window_t parent = host.CreateParent(200, 200);
    Options o;
    o.size = {150, 100};
    o.input = kInputKeyboard;
    o.handler = rec.Take();
    auto opened = Window::Open(kPlatformX11, parent, o);
    ASSERT_OK(opened);
    w = std::move(*opened);
    ASSERT_OK(w->Present(Pattern(150, 100)));
    server->Kill();
  }
  // Writing into the dead socket must not end this process with SIGPIPE.
  const Error err = w->Present(Pattern(150, 100, 2));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "native: X11 connection lost");
  EXPECT_FALSE(w->Alive());
  EXPECT_EQ(w->Pump(256), 0);
  EXPECT_EQ(rec.Count(EventKind::kDestroyed), 1);
  EXPECT_EQ(w->Pump(256), 0);
  EXPECT_EQ(rec.Count(EventKind::kDestroyed), 1);
  EXPECT_TRUE(w->Resize({10, 10}));
  EXPECT_FALSE(w->Capture());
  w->Focus();
  w->ReleaseCapture();
  PopupOptions po;
  po.size = {10, 10};
  EXPECT_FALSE(w->OpenPopup(po));
  w->Close();
  w.reset();
  EXPECT_EQ(velkin::testing::OwnDescriptors(), fds);

  // Opening against a server that is gone fails with the client's error. The
  // killed server's display number may already serve another test's server
  // (servers take the first free number), so a number no server here takes
  // stands for it.
  ASSERT_EQ(setenv("DISPLAY", ":4097", 1), 0);
  Options o;
  o.size = {10, 10};
  auto again = Window::Open(kPlatformX11, 1234, o);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Message().find("native: cannot connect to the X display"),
            std::string::npos);
}

// The server dies before the window has written anything since: the first
// call to notice may be a pump or an alive check rather than a presentation.
TEST(ServerGoneTest, ServerKilledNoticedByPumpAndAlive) {
  SKIP_WITHOUT_XVFB();
  auto server = Xvfb::Start("320x240x24");
  ASSERT_TRUE(server);
  server->Export();
  Host host(server->Display());
  ASSERT_TRUE(host.Ok());
  const xcb_window_t parent = host.CreateParent(200, 200);
  Recorder rec;
  Options o;
  o.size = {50, 50};
  o.handler = rec.Take();
  auto w = Window::Open(kPlatformX11, parent, o);
  ASSERT_OK(w);
  server->Kill();
  EXPECT_FALSE((*w)->Alive());
  (*w)->Pump(256);
  EXPECT_EQ(rec.Count(EventKind::kDestroyed), 1);
  EXPECT_EQ((*w)->Present(Pattern(50, 50)).Message(), "native: parent window is gone");
  (*w)->Close();
}

}  // namespace
}  // namespace velkin::native::testing
