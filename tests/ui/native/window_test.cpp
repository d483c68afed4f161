/*
 * Checks the native window's X11 backend from two sides: calls go in through Window, while host_,
 * a second connection to the same server, asks what the server now holds. X keeps no order between
 * two connections, so a test makes a round trip on the window's own connection, such as Alive,
 * before the host looks. Request counters and the retained frame are read through Backend(*w).
 * Refusals are told apart by their error text, and refused parents are also checked for
 * descriptors left open.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

using WindowTest = NativeTest;

TEST(WindowOpenTest, RefusesBeforeConnecting) {
  // Nothing here may touch a server: DISPLAY points nowhere.
  const char* old = std::getenv("DISPLAY");
  // Copied before setenv runs, because the pointer from getenv may refer to the very entry that
  // setenv replaces.
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":4095", 1);
  struct Case {
    const char* name;
    uintptr_t parent;
    Size size;
  };
  // Each row spoils one value and keeps the others valid, so a row that gets through points at the
  // missing check. 65536 is one more than the 16-bit width field of an X request can hold.
  const Case cases[] = {{"parent 0", 0, {10, 10}},
                        {"width 0", 1234, {0, 10}},
                        {"negative height", 1234, {10, -1}},
                        {"wider than X allows", 1234, {65536, 10}}};
  for (const Case& c : cases) {
    Options o;
    o.size = c.size;
    auto w = Window::Open(kPlatformX11, c.parent, o);
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error().Message(), "native: invalid parent or size") << c.name;
  }
  Options o;
  o.size = {10, 10};
  auto w = Window::Open("HWND", 1234, o);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "native: unsupported");
  // Platform, parent and size now pass the checks, so the attempt to connect is what fails. This
  // also shows that the refusals above came before any connection.
  auto none = Window::Open(kPlatformX11, 1234, o);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Message().find("native: cannot connect"), std::string::npos);
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

// Whether a parent is usable is known only to the server, so these refusals come after connecting.
// A failed Open hands back no window to close, so it has to drop the connection itself.
TEST_F(WindowTest, RefusedParentsLeaveNoConnection) {
  const xcb_window_t inputOnly = host_->CreateParent(50, 50, 0, 0, XCB_WINDOW_CLASS_INPUT_ONLY);
  const xcb_window_t gone = host_->CreateParent(50, 50);
  host_->Destroy(gone);
  struct Case {
    const char* name;
    xcb_window_t parent;
    const char* text;
  };
  const Case cases[] = {
      {"InputOnly", inputOnly, "native: X11 parent is not an InputOutput window"},
      {"destroyed", gone, "native: parent window is gone"},
      {"never existed", 0x7FFFFF, "native: parent window is gone"},
  };
  for (const Case& c : cases) {
    // Both baselines are taken anew for each case, so a connection left behind is reported under
    // the name of the parent that caused it.
    const int serverFds = ServerDescriptorsSettled(*server_, -1);
    const int ownFds = velkin::testing::OwnDescriptors();
    Options o;
    o.size = {20, 20};
    auto w = Window::Open(kPlatformX11, c.parent, o);
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error().Message(), c.text) << c.name;
    host_->Sync();
    EXPECT_EQ(velkin::testing::OwnDescriptors(), ownFds) << c.name;
    EXPECT_EQ(ServerDescriptorsSettled(*server_, serverFds), serverFds) << c.name;
  }
  host_->Destroy(inputOnly);
}

TEST_F(WindowTest, EmbedsWithXembedInfoAndTitle) {
  const xcb_window_t parent = host_->CreateParent(200, 100);
  auto w = OpenOn(parent, {120, 80});
  ASSERT_TRUE(w);
  const xcb_window_t id = Backend(*w).Id();
  // A round trip on the window's connection: what it sent has been processed
  // before the host looks from its own.
  ASSERT_TRUE(w->Alive());
  xcb_connection_t* c = host_->Conn();
  Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->parent, parent);
  const xcb_atom_t info = host_->Atom("_XEMBED_INFO");
  Freed<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, info, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, info);
  EXPECT_EQ(p->format, 32);
  ASSERT_EQ(xcb_get_property_value_length(p.p), 8);
  // The data has format 32, so it reads as 32-bit words: the XEMBED version, 0, then the flags,
  // where 1 says that the client wants to be mapped.
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p.p));
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 1u);
  Freed<xcb_get_property_reply_t> name(xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(name.p)),
                        size_t(xcb_get_property_value_length(name.p))),
            "native test");
  Freed<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr->map_state, XCB_MAP_STATE_VIEWABLE);
  EXPECT_EQ(attr->your_event_mask, 0u);                     // the host's mask, not the window's
  EXPECT_EQ(attr->all_event_masks & 0x22A07Fu, 0x22A00Cu);  // no input events with input 0

  EXPECT_TRUE(w->Alive());
  EXPECT_EQ(w->Size(), (Size{120, 80}));
  EXPECT_EQ(w->BackingScale(), 1.0);
  EXPECT_EQ(w->BackingSize(), (image::Point{120, 80}));
  // The host reads the limit from its own connection's setup; the backend must have derived the
  // same figure from the server it shares.
  EXPECT_EQ(Backend(*w).Display().maxRows, MaxRowsBytes(xcb_get_setup(c)->maximum_request_length));
  w->Close();
  EXPECT_FALSE(w->Alive());
  EXPECT_EQ(w->Size(), (Size{0, 0}));
  EXPECT_EQ(w->BackingScale(), 1.0);
  // No error pointer is passed, so a BadWindow answer arrives simply as a null reply.
  Freed<xcb_get_window_attributes_reply_t> after(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
  EXPECT_FALSE(after) << "the child window outlived Close";
  host_->Destroy(parent);
}

// The request limit counts units of four bytes: 65535 * 4 = 262140, less 24 bytes for the PutImage
// header, leaves 262116 for pixel rows.
TEST(WindowLimitsTest, RequestSizes) {
  EXPECT_EQ(MaxRowsBytes(65535), 262116u);
  // 262116 / 4000 is 65.5, and only whole rows are sent. A row larger than the limit still gives
  // 1, never 0, so a loop over the rows can advance.
  EXPECT_EQ(RowsPerRequest(262116, 4000), 65);
  EXPECT_EQ(RowsPerRequest(262116, 300000), 1);
  EXPECT_EQ(RowsPerRequest(262116, 262116), 1);
}

TEST_F(WindowTest, ResizeSendsOnlyChanges) {
  const xcb_window_t parent = host_->CreateParent(300, 300);
  auto w = OpenOn(parent, {100, 60});
  ASSERT_TRUE(w);
  ASSERT_OK(w->Present(Pattern(100, 60)));
  EXPECT_TRUE(Backend(*w).FrameOk());
  ASSERT_OK(w->Resize({100, 60}));
  // The size is unchanged, so no ConfigureWindow is counted and the presented frame stays valid.
  EXPECT_EQ(Backend(*w).Stats().configures, 0);
  EXPECT_TRUE(Backend(*w).FrameOk());
  ASSERT_OK(w->Resize({150, 70}));
  EXPECT_EQ(Backend(*w).Stats().configures, 1);
  // A real change of size invalidates the retained frame, which still has the old dimensions,
  // until the next Present.
  EXPECT_FALSE(Backend(*w).FrameOk());
  ASSERT_TRUE(w->Alive());  // the ConfigureWindow has been processed
  xcb_connection_t* c = host_->Conn();
  Freed<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, Backend(*w).Id()), nullptr));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 150);
  EXPECT_EQ(g->height, 70);
  EXPECT_EQ(w->Size(), (Size{150, 70}));
  for (Size bad : {Size{0, 5}, Size{5, -1}, Size{10, 65536}}) {
    const Error err = w->Resize(bad);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "native: invalid size");
  }
  w->Close();
  // After Close the calls that report an outcome fail with one common text, while Present and Pump
  // turn into harmless no-ops.
  const Error err = w->Resize({10, 10});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "native: window closed");
  EXPECT_OK(w->Present(Pattern(10, 10)));  // nothing is presented on a closed window
  EXPECT_EQ(w->Pump(10), 0);
  EXPECT_FALSE(w->Capture());
  EXPECT_EQ(w->SetClipboardText("x").Message(), "native: window closed");
  PopupOptions po;
  po.size = {10, 10};
  auto popup = w->OpenPopup(po);
  ASSERT_FALSE(popup);
  EXPECT_EQ(popup.error().Message(), "native: window closed");
  host_->Destroy(parent);
}

TEST_F(WindowTest, PassiveModeShowsFramesThroughBackground) {
  const xcb_window_t parent = host_->CreateParent(200, 200);
  auto w = OpenOn(parent, {64, 48}, kInputKeyboard, /*passive=*/true);
  ASSERT_TRUE(w);
  const xcb_window_t id = Backend(*w).Id();
  xcb_connection_t* c = host_->Conn();
  Freed<xcb_get_window_attributes_reply_t> before(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
  ASSERT_TRUE(before);
  // Nothing has been presented yet, so the passive window is still unmapped; the query after
  // Present finds it viewable.
  EXPECT_EQ(before->map_state, XCB_MAP_STATE_UNMAPPED);
  // This field joins the selections of all clients, so 0 means that neither the window's
  // connection nor another one selected events here.
  EXPECT_EQ(before->all_event_masks, 0u);

  const image::RGBA frame = Pattern(64, 48, 5);
  ASSERT_OK(w->Present(frame));
  EXPECT_TRUE(Backend(*w).FrameOk());
  EXPECT_EQ(Shown(*host_, *w, 64, 48), Backend(*w).Frame());
  Freed<xcb_get_window_attributes_reply_t> after(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->map_state, XCB_MAP_STATE_VIEWABLE);

  // The window was opened with keyboard input, but passive mode wins: pumping, capture, focus and
  // clipboard requests have no effect and deliver no event to the recorder.
  EXPECT_EQ(w->Pump(256), 0);
  EXPECT_FALSE(w->Capture());
  w->ReleaseCapture();
  w->Focus();
  w->RequestClipboardText();
  EXPECT_TRUE(rec_.events.empty());
  // The window is open, so the text names the mode as the reason, not a closed window.
  EXPECT_EQ(w->SetClipboardText("x").Message(), "native: unsupported");
  PopupOptions po;
  po.size = {10, 10};
  auto popup = w->OpenPopup(po);
  ASSERT_FALSE(popup);
  EXPECT_EQ(popup.error().Message(), "native: unsupported");

  // The host destroys the parent: the next request reveals it.
  host_->Destroy(parent);
  const Error err = w->Resize({30, 30});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "native: parent window is gone");
  EXPECT_FALSE(w->Alive());
  // The loss is remembered. Unlike after the owner's Close, where Present returns no error, a
  // frame for a lost parent is refused with the same text.
  EXPECT_EQ(w->Present(frame).Message(), "native: parent window is gone");
  w->Close();
}

}  // namespace
}  // namespace velkin::native::testing
