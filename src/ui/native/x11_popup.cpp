// The X11 backend's popups: override-redirect windows on the owner's
// connection that grab the pointer and keyboard while open.
#include "ui/native/x11_window.h"

#include <algorithm>
#include <cstdlib>

namespace velkin::native {

namespace {

// Places a popup in root coordinates, creates it as a second window on the owner's connection, and
// takes both input grabs before handing it over. OpenPopup enters the popup in the connection's
// window table as soon as the server has it, but in the owner's popups_ only once the grabs
// succeed. ClosePopup undoes both entries and the grabs, and leaves the connection open because
// the owner still uses it.
const Error ErrPopupSize = Error::New("native: invalid popup size");
const Error ErrPopupGrab = Error::New("native: popup could not grab input");

constexpr uint32_t kPopupEvents = 0x804F;  // keys, buttons, pointer motion, exposure

}  // namespace

// --- popups ----------------------------------------------------------------

Result<std::unique_ptr<Window>> X11Window::OpenPopup(const PopupOptions& options) {
  // The protocol carries sizes in 16 bits: a width of 65536 would become 0 in the uint16_t cast
  // below, and the server refuses a zero size.
  if (options.size.width <= 0 || options.size.height <= 0 || options.size.width > 65535 ||
      options.size.height > 65535) {
    return std::unexpected(ErrPopupSize);
  }
  if (passive_) return std::unexpected(ErrUnsupported);
  if (dead_) return std::unexpected(ErrParentGone);
  if (Error err = ConnectionError()) return std::unexpected(err);
  xcb_connection_t* c = d_->conn;
  const xcb_screen_t* screen = d_->screen;
  int x = 0;
  int y = 0;
  xcb_generic_error_t* err = nullptr;
  if (options.atPointer) {
    Owned<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, id_), &err));
    if (err != nullptr) return std::unexpected(Translate(err));
    if (!r) return std::unexpected(ErrConnectionLost);
    x = r->root_x;
    y = r->root_y;
  } else {
    // The given point is relative to this window. With the window's origin at (300, 400) on the
    // root, (10, 20) becomes (310, 420).
    Owned<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, id_, screen->root, int16_t(options.at.x),
                                  int16_t(options.at.y)),
        &err));
    if (err != nullptr) return std::unexpected(Translate(err));
    if (!r) return std::unexpected(ErrConnectionLost);
    x = r->dst_x;
    y = r->dst_y;
  }
  // The far edges are fitted first, the near ones last, so a popup larger than the screen keeps
  // its top left corner visible. On a 1920 wide screen, a 300 wide popup at 1800 moves to 1620; a
  // 2000 wide one gets -80, then 0.
  x = std::min(x, int(screen->width_in_pixels) - options.size.width);
  y = std::min(y, int(screen->height_in_pixels) - options.size.height);
  if (x < 1) x = 0;
  if (y < 1) y = 0;

  const uint32_t id = xcb_generate_id(c);
  if (id == 0xFFFFFFFFu || d_->Broken()) return std::unexpected(ErrConnectionLost);
  std::unique_ptr<Window> pw(new Window());
  pw->handler_ = options.handler;
  pw->owner_ = w_;
  std::unique_ptr<X11Window> p(new X11Window());
  p->d_ = d_;
  p->w_ = pw.get();
  p->id_ = id;
  p->popup_ = true;
  p->width_ = options.size.width;
  p->height_ = options.size.height;
  // A border pixel as well: on a visual other than the root's, CreateWindow
  // without one fails with BadMatch.
  const uint32_t values[] = {0, 1, 1, kPopupEvents, d_->colormap};
  if (Error e = Check(xcb_create_window_checked(
          c, d_->depth, id, screen->root, int16_t(x), int16_t(y), uint16_t(options.size.width),
          uint16_t(options.size.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d_->visualId,
          XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK |
              XCB_CW_COLORMAP,
          values))) {
    // No window exists on the server and none is registered, so the destructor's Close must find
    // nothing to do.
    p->closedBackend_ = true;
    return std::unexpected(e);
  }
  d_->windows[id] = p.get();
  pw->backend_ = std::move(p);
  X11Window* pb = pw->backend_.get();
  if (!options.title.empty()) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(options.title.size()), options.title.data());
  }
  if (Error e = pb->CreateGc()) {
    pw->closed_ = true;
    pb->Close();
    return std::unexpected(e);
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Mapping comes before the grabs because the server refuses a grab on a window that is not
  // viewable. Override-redirect lets the map take effect without a window manager.
  xcb_map_window(c, id);
  const auto pc = xcb_grab_pointer(
      c, 0, id,
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  const auto kc =
      xcb_grab_keyboard(c, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* perr = nullptr;
  xcb_generic_error_t* kerr = nullptr;
  Owned<xcb_grab_pointer_reply_t> pr(xcb_grab_pointer_reply(c, pc, &perr));
  Owned<xcb_grab_keyboard_reply_t> kr(xcb_grab_keyboard_reply(c, kc, &kerr));
  std::free(perr);
  std::free(kerr);
  // A reply can arrive and still carry a refusal, for instance when another client holds the grab,
  // so the status counts as well.
  if (!pr || !kr || pr->status != XCB_GRAB_STATUS_SUCCESS ||
      kr->status != XCB_GRAB_STATUS_SUCCESS) {
    pw->Close();
    return std::unexpected(ErrPopupGrab);
  }
  popups_.push_back(pw.get());
  return pw;
}

// --- closing ---------------------------------------------------------------

void X11Window::ClosePopup() {
  ReleaseShm();
  if (d_->conn != nullptr && !d_->Broken()) {
    xcb_ungrab_keyboard(d_->conn, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(d_->conn, XCB_CURRENT_TIME);
    // A dead window's id is no longer destroyed, but the grabs above are still released, as the
    // connection may live on.
    if (!dead_) xcb_destroy_window(d_->conn, id_);
  }
  dead_ = true;
  d_->windows.erase(id_);
  if (Window* owner = w_->owner_; owner != nullptr && owner->backend_) {
    auto& list = owner->backend_->popups_;
    list.erase(std::remove(list.begin(), list.end(), w_), list.end());
  }
  if (d_->conn != nullptr && !d_->Broken()) Sync();
}

}  // namespace velkin::native
