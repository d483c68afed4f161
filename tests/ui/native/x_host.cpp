/*
 * Plays the host application in the tests: it owns a separate X connection, makes parent windows,
 * injects input through XTEST and reads back what the server holds. Methods that change something
 * on the server end in Sync, so their effect is in place when they return and a window on another
 * connection can rely on it. Queries wait for their reply and turn a failed one into an empty
 * value, 0 or -1. Callers check Ok first, since the methods use the connection and screen without
 * testing them.
 */
#include "x_host.h"

#include <unistd.h>

#include <cstring>

namespace velkin::native::testing {

Host::Host(const std::string& display) {
  // xcb_connect returns a connection object even on failure, so the error has to be asked for, and
  // the failed object still has to be released with xcb_disconnect.
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_) != 0) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
}

Host::~Host() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

xcb_visualid_t Host::FindVisual(uint8_t depth, uint8_t cls) const {
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == cls) return v.data->visual_id;
    }
  }
  return 0;
}

xcb_window_t Host::CreateParent(int width, int height, uint8_t depth, xcb_visualid_t visual,
                                uint16_t cls) {
  const xcb_window_t w = xcb_generate_id(c_);
  // The protocol demands depth 0 and no border for an InputOnly window, and it allows no
  // background pixel there.
  if (cls == XCB_WINDOW_CLASS_INPUT_ONLY) {
    xcb_create_window(c_, 0, w, Root(), 0, 0, uint16_t(width), uint16_t(height), 0, cls,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  } else if (visual == 0 || visual == screen_->root_visual) {
    const uint32_t values[] = {screen_->black_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, Root(), 0, 0, uint16_t(width), uint16_t(height),
                      0, cls, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
  } else {
    // A visual other than the parent's needs its own colormap and an explicit border pixel; the
    // defaults copied from the root would fail with BadMatch. The values must follow the order of
    // the mask bits.
    const xcb_colormap_t cmap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, cmap, Root(), visual);
    const uint32_t values[] = {0, 0, cmap};
    xcb_create_window(c_, depth, w, Root(), 0, 0, uint16_t(width), uint16_t(height), 0, cls, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
  }
  xcb_map_window(c_, w);
  Sync();
  return w;
}

void Host::Destroy(xcb_window_t w) {
  xcb_destroy_window(c_, w);
  Sync();
}

void Host::Sync() {
  // The server handles one connection's requests in order, so this reply proves that the earlier
  // ones are done. Events sent before it are queued by then.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

std::vector<uint8_t> Host::GetImage(xcb_window_t w, int x, int y, int width, int height) {
  Freed<xcb_get_image_reply_t> r(
      xcb_get_image_reply(c_,
                          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y),
                                        uint16_t(width), uint16_t(height), ~0u),
                          nullptr));
  if (!r) return {};
  const uint8_t* data = xcb_get_image_data(r.p);
  return {data, data + xcb_get_image_data_length(r.p)};
}

void Host::MovePointer(int rootX, int rootY) {
  // Detail 0 makes the coordinates absolute on the root, not relative to the pointer.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(), int16_t(rootX),
                      int16_t(rootY), 0);
  Sync();
}

void Host::Button(uint8_t button, bool press) {
  xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  Sync();
}

void Host::Key(uint8_t keycode, bool press) {
  xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  Sync();
}

uint8_t Host::Keycode(uint32_t sym) {
  const xcb_setup_t* s = xcb_get_setup(c_);
  const uint8_t first = s->min_keycode;
  const uint8_t count = uint8_t(s->max_keycode - first + 1);
  Freed<xcb_get_keyboard_mapping_reply_t> r(
      xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, count), nullptr));
  if (!r) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.p);
  const int per = r->keysyms_per_keycode;
  for (int i = 0; i < count; ++i) {
    // Each key code owns a run of per keysyms, and the first is the unshifted one. With first 8
    // and per 7, i = 30 looks at syms[210] and returns key code 38.
    if (syms[i * per] == sym) return uint8_t(first + i);
  }
  return 0;
}

void Host::Send(xcb_window_t w, const void* event32, uint32_t mask) {
  // xcb reads exactly 32 bytes here, so shorter event structs must be padded by the caller.
  xcb_send_event(c_, 0, w, mask, static_cast<const char*>(event32));
  Sync();
}

xcb_atom_t Host::Atom(const char* name) {
  Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
  return r ? r->atom : 0;
}

int Host::Children(xcb_window_t w) {
  Freed<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
  return r ? xcb_query_tree_children_length(r.p) : -1;
}

// Makes 200 tries with 5 ms between them. Events of other types that arrive meanwhile are freed
// and lost, so wait for events in their order of arrival. The caller frees the result.
xcb_generic_event_t* Host::WaitEvent(uint8_t type) {
  for (int i = 0; i < 200; ++i) {
    Sync();
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      // The top bit marks events sent with SendEvent; masking it lets them match as well.
      if ((ev->response_type & 0x7F) == type) return ev;
      std::free(ev);
    }
    usleep(5000);
  }
  return nullptr;
}

}  // namespace velkin::native::testing
