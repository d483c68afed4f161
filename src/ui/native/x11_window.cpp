// The X11 backend: the connection, the child window embedded with XEmbed,
// what hides and shows it, its size, and closing.
#include "ui/native/x11_window.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/format.h"

namespace velkin::native {

namespace {

// Connects to the X server, builds a child window inside the host's window using the parent's own
// visual, and takes it apart again. Open makes the connection; OpenChild then fills the shared
// X11Display with the visual, pixel format and atoms before it creates the window, since later
// steps and popups read them. Failures pass through Check, Translate and ConnectionError, which
// set dead_ when the window or the connection is gone, and Resize and Present then refuse to work.
// CloseChild closes the popups first and the connection last, because they share it.
const Error ErrInputOutput = Error::New("native: X11 parent is not an InputOutput window");
const Error ErrScreen = Error::New("native: X11 parent's screen not found");
const Error ErrTrueColor = Error::New("native: X11 visual is not TrueColor");
const Error ErrPixmapFormat = Error::New("native: X11 depth has no pixmap format");
const Error ErrVisual = Error::New("native: X11 parent visual not found");

constexpr uint32_t kBaseEvents = 0x22A00C;  // buttons, button motion, exposure, structure, focus
constexpr uint32_t kInputEvents = 0x73;     // keys, crossing, pointer motion
constexpr uint32_t kXembedMapped = 1;
constexpr uint8_t kBadWindow = 3;
constexpr uint8_t kBadDrawable = 9;

Error ConnectError(int code) {
  const char* what = "connection failed";
  switch (code) {
    case XCB_CONN_ERROR:
      what = "connection refused or broken";
      break;
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      what = "extension not supported";
      break;
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      what = "out of memory";
      break;
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      what = "request too long";
      break;
    case XCB_CONN_CLOSED_PARSE_ERR:
      what = "invalid display name";
      break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      what = "invalid screen";
      break;
    default:
      break;
  }
  return Errorf("native: cannot connect to the X display: %s", what);
}

}  // namespace

// --- display ---------------------------------------------------------------

X11Display::~X11Display() {
  Disconnect();
}

void X11Display::Disconnect() {
  if (conn == nullptr) return;
  // The thread must have ended before xcb_disconnect frees the connection it waits on.
  if (drainer.joinable()) {
    // Wakes the drainer out of its wait: the connection reports an error.
    ::shutdown(xcb_get_file_descriptor(conn), SHUT_RDWR);
    drainer.join();
  }
  xcb_disconnect(conn);
  conn = nullptr;
  setup = nullptr;
  screen = nullptr;
  closed = true;
  windows.clear();
}

// Compares the bytes written so far with the count MarkSynced stored. With 4096 stored, a queued
// 44-byte request makes the total 4140 after the flush, so the answer is true.
bool X11Display::SentSinceSync() {
  if (Broken()) return false;
  // Requests still queued count once they are on their way.
  xcb_flush(conn);
  return xcb_total_written(conn) != written;
}

void X11Display::MarkSynced() {
  handled = false;
  if (Broken()) return;
  written = xcb_total_written(conn);
  // The server answered after reading every earlier request: no presentation
  // still reads the shared frames.
  for (auto& [id, xw] : windows) xw->shm_.pending = false;
}

bool X11Display::Broken() const {
  return conn == nullptr || xcb_connection_has_error(conn) != 0;
}

// --- opening ---------------------------------------------------------------

Result<std::unique_ptr<X11Window>> X11Window::Open(Window* w, std::string_view platform,
                                                   uintptr_t parent, const Options& options) {
  // xcb reports through return values only; it has no diagnostic output of
  // its own to silence.
  if (platform != kPlatformX11) return std::unexpected(ErrUnsupported);
  auto d = std::make_shared<X11Display>();
  int screenNumber = 0;
  d->conn = xcb_connect(nullptr, &screenNumber);
  if (const int code = xcb_connection_has_error(d->conn); code != 0) {
    // xcb_connect returns a connection object even on failure, and it must still be released.
    // Clearing the pointer keeps the X11Display destructor from releasing it again.
    xcb_disconnect(d->conn);
    d->conn = nullptr;
    return std::unexpected(ConnectError(code));
  }
  d->passive = options.x11Passive;
  // Nothing pumps events in passive mode, so a thread frees them before they pile up in xcb's
  // queue. It captures the raw connection, not the shared display, and so does not keep the
  // display alive; its loop ends when the wait returns null on a broken connection.
  if (d->passive) {
    xcb_connection_t* conn = d->conn;
    d->drainer = std::thread([conn] {
      while (xcb_generic_event_t* ev = xcb_wait_for_event(conn)) std::free(ev);
    });
  }
  std::unique_ptr<X11Window> xw(new X11Window());
  xw->d_ = std::move(d);
  xw->w_ = w;
  if (Error err = xw->OpenChild(parent, options)) {
    // OpenChild can fail after the window was created. Ending the connection makes the server
    // destroy what it owned, and the flag below keeps the destructor from closing a second time.
    // If CloseChild already disconnected, this call does nothing.
    xw->d_->Disconnect();
    xw->closedBackend_ = true;
    return std::unexpected(err);
  }
  return xw;
}

Error X11Window::OpenChild(uintptr_t parent, const Options& options) {
  X11Display& d = *d_;
  xcb_connection_t* c = d.conn;
  d.setup = xcb_get_setup(c);
  // On a 64-bit system the cast below would cut a larger value down to an id that may name some
  // other window.
  if (parent > 0xFFFFFFFFu) return ErrParentGone;  // not an X id
  const auto parentId = static_cast<xcb_window_t>(parent);

  // Both requests go out before either reply is awaited, which costs one round trip instead of
  // two.
  const auto attrCookie = xcb_get_window_attributes(c, parentId);
  const auto geomCookie = xcb_get_geometry(c, parentId);
  Owned<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, attrCookie, nullptr));
  Owned<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, geomCookie, nullptr));
  if (!attr || !geom) return d.Broken() ? ErrConnectionLost : ErrParentGone;
  if (attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return ErrInputOutput;

  // The screen is found by the parent's root, not by the connection's default screen number,
  // because the parent may be on another screen.
  for (auto it = xcb_setup_roots_iterator(d.setup); it.rem; xcb_screen_next(&it)) {
    if (it.data->root == geom->root) {
      d.screen = it.data;
      break;
    }
  }
  if (d.screen == nullptr) return ErrScreen;

  // The visual: the parent's id among the allowed visuals of its depth.
  const xcb_visualtype_t* visual = nullptr;
  for (auto dit = xcb_screen_allowed_depths_iterator(d.screen); dit.rem && !visual;
       xcb_depth_next(&dit)) {
    if (dit.data->depth != geom->depth) continue;
    for (auto vit = xcb_depth_visuals_iterator(dit.data); vit.rem; xcb_visualtype_next(&vit)) {
      if (vit.data->visual_id == attr->visual) {
        visual = vit.data;
        break;
      }
    }
  }
  if (visual == nullptr) return ErrVisual;
  if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return ErrTrueColor;
  d.visual = {};
  d.visual.depth = geom->depth;
  d.visual.red = visual->red_mask;
  d.visual.green = visual->green_mask;
  d.visual.bl = visual->blue_mask;
  d.visual.msbFirst = d.setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const xcb_format_t* format = nullptr;
  const xcb_format_t* formats = xcb_setup_pixmap_formats(d.setup);
  // Depth is not the storage size: pixels of depth 24 are commonly stored in 32 bits, so a row of
  // 100 takes 400 bytes, not 300. Row lengths therefore rest on the server's format for this
  // depth.
  for (int i = 0; i < xcb_setup_pixmap_formats_length(d.setup); ++i) {
    if (formats[i].depth == geom->depth) format = &formats[i];
  }
  if (format == nullptr || format->bits_per_pixel == 0) return ErrPixmapFormat;
  d.visual.bitsPerPixel = format->bits_per_pixel;
  d.visual.scanlinePad = format->scanline_pad;
  d.visualId = attr->visual;
  d.depth = geom->depth;
  d.colormap = attr->colormap;
  // A limit of 65535 units gives 65535 * 4 - 24 = 262116 bytes, which holds 655 whole rows of 400
  // bytes.
  d.maxRows = MaxRowsBytes(d.setup->maximum_request_length);

  if (!d.passive) {
    if (Error err = LoadKeymap()) return err;
  }
  InternAtoms();
  if (!d.passive) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (ext != nullptr && ext->present) {
      Owned<xcb_shm_query_version_reply_t> r(
          xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
      // A version reply only shows that the extension answers. Whether the server can attach this
      // process's memory is learned in AttachShm, which clears the flag when it cannot.
      d.shm = r != nullptr;
    }
  }

  id_ = xcb_generate_id(c);
  if (id_ == 0xFFFFFFFFu || d.Broken()) return ErrConnectionLost;
  input_ = options.input;
  passive_ = d.passive;
  uint32_t mask = 0;
  if (!passive_) {
    mask = kBaseEvents | XCB_EVENT_MASK_VISIBILITY_CHANGE | (input_ != 0 ? kInputEvents : 0);
  }
  const image::Color bg = options.background;
  // The server reads the values in ascending order of the mask bits, so this order must match:
  // background, border, events. No colormap is given: the child has the parent's visual and
  // inherits its colormap.
  const uint32_t values[] = {pixfmt::Pixel(d.visual, bg.r, bg.g, bg.b), 0, mask};
  const auto create = xcb_create_window_checked(
      c, d.depth, id_, parentId, 0, 0, uint16_t(options.size.width), uint16_t(options.size.height),
      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.visualId,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
  if (xcb_generic_error_t* err = xcb_request_check(c, create)) {
    std::free(err);
    return ErrParentGone;
  }
  if (d.Broken()) return ErrConnectionLost;
  d.windows[id_] = this;
  parent_ = parentId;

  if (!options.title.empty()) {
    if (Error err = SetProperty(d.atoms.wmName, XCB_ATOM_STRING, 8, uint32_t(options.title.size()),
                                options.title.data())) {
      return err;
    }
  }
  const uint32_t info[] = {0, kXembedMapped};
  if (Error err = SetProperty(d.atoms.embedInfo, d.atoms.embedInfo, 32, 2, info)) return err;
  if (Error err = CreateGc()) {
    if (passive_) return err;
    CloseChild();
    return err;
  }
  width_ = options.size.width;
  height_ = options.size.height;
  // Ancestors are watched before the window is mapped.
  if (!passive_) WatchAncestors(parentId);
  if (!passive_) xcb_map_window(c, id_);
  xcb_flush(c);
  return {};
}

void X11Window::WatchAncestors(uint32_t parent) {
  xcb_connection_t* c = d_->conn;
  const uint32_t root = d_->screen->root;
  // Climbs by asking for each window's parent: for a parent P inside a top-level window T,
  // ancestors_ becomes P, T. A failed query ends the climb with what was found, and the limit of
  // 64 bounds the number of round trips.
  for (uint32_t w = parent; w != 0 && w != root && ancestors_.size() < 64;) {
    // Added to what this connection selects on the ancestor; other clients'
    // selections are their own.
    const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    Owned<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (!attr) break;
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, mask);
    ancestors_.push_back(w);
    Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree) break;
    w = tree->parent;
  }
}

// Keeps the set of unmapped ancestors without duplicates and reports only a change of the overall
// state. If two ancestors are unmapped, the first delivers kHidden and the second nothing; kShown
// follows once both are mapped again and the window is not obscured.
bool X11Window::AncestorMapped(uint32_t ancestor, bool mapped) {
  if (std::find(ancestors_.begin(), ancestors_.end(), ancestor) == ancestors_.end()) return false;
  const bool was = Hidden();
  auto it = std::find(unmapped_.begin(), unmapped_.end(), ancestor);
  if (mapped && it != unmapped_.end()) unmapped_.erase(it);
  if (!mapped && it == unmapped_.end()) unmapped_.push_back(ancestor);
  VisibilityChanged(was);
  return true;
}

void X11Window::VisibilityChanged(bool was) {
  const bool now = Hidden();
  if (now == was) return;
  Event e;
  e.kind = now ? EventKind::kHidden : EventKind::kShown;
  Deliver(e);
}

// Sends all six requests before reading a reply, so the names cost one round trip together. The
// name and slot arrays are matched by index and must keep the same order; a failed lookup leaves
// the atom 0.
void X11Window::InternAtoms() {
  X11Display& d = *d_;
  static constexpr const char* kNames[] = {"_XEMBED",     "_XEMBED_INFO", "CLIPBOARD",
                                           "UTF8_STRING", "TARGETS",      "VELKIN_NATIVE_PASTE"};
  xcb_intern_atom_cookie_t cookies[6];
  for (int i = 0; i < 6; ++i) {
    cookies[i] = xcb_intern_atom(d.conn, 0, uint16_t(std::strlen(kNames[i])), kNames[i]);
  }
  xcb_atom_t* slots[] = {&d.atoms.embed, &d.atoms.embedInfo, &d.atoms.clipboard,
                         &d.atoms.utf8,  &d.atoms.targets,   &d.atoms.paste};
  for (int i = 0; i < 6; ++i) {
    xcb_generic_error_t* err = nullptr;
    Owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(d.conn, cookies[i], &err));
    std::free(err);
    *slots[i] = r ? r->atom : 0;
  }
  d.atoms.wmName = XCB_ATOM_WM_NAME;
}

// The context is made on the window but serves any drawable of the same root and depth, which is
// how PresentPassive fills its pixmap with it. With graphics exposures off, copies made with it
// cause no extra events.
Error X11Window::CreateGc() {
  xcb_connection_t* c = d_->conn;
  gc_ = xcb_generate_id(c);
  if (gc_ == 0xFFFFFFFFu || d_->Broken()) return ErrConnectionLost;
  const uint32_t off = 0;
  return Check(xcb_create_gc_checked(c, gc_, id_, XCB_GC_GRAPHICS_EXPOSURES, &off));
}

Error X11Window::SetProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                             const void* data) {
  // In passive mode the drainer would swallow the error of an unchecked request, so the result is
  // awaited here. The count is in units of the format: 2 items of 32 bits are 8 bytes.
  if (passive_) {
    return Check(xcb_change_property_checked(d_->conn, XCB_PROP_MODE_REPLACE, id_, property, type,
                                             format, count, data));
  }
  xcb_change_property(d_->conn, XCB_PROP_MODE_REPLACE, id_, property, type, format, count, data);
  return {};
}

// Takes ownership of err and frees it, so the codes are read out first and callers must not touch
// it afterwards. A bad window or drawable also marks this window dead.
Error X11Window::Translate(xcb_generic_error_t* err) {
  if (err == nullptr) return {};
  const uint8_t code = err->error_code;
  const uint16_t major = err->major_code;
  std::free(err);
  if (code == kBadWindow || code == kBadDrawable) {
    dead_ = true;
    return ErrParentGone;
  }
  return Errorf("native: X11 error %d in request %d", int(code), int(major));
}

// Waits for the server's verdict on one request, at the price of a round trip. A protocol error is
// reported ahead of a broken connection.
Error X11Window::Check(xcb_void_cookie_t cookie) {
  if (xcb_generic_error_t* err = xcb_request_check(d_->conn, cookie)) return Translate(err);
  return ConnectionError();
}

Error X11Window::ConnectionError() {
  if (!d_->Broken()) return {};
  dead_ = true;
  return ErrConnectionLost;
}

// The server handles a connection's requests in order, so the reply to this small query shows that
// everything sent earlier has been processed. The focus itself is not used.
void X11Window::Sync() {
  std::free(xcb_get_input_focus_reply(d_->conn, xcb_get_input_focus(d_->conn), nullptr));
}

// --- closing ---------------------------------------------------------------

X11Window::~X11Window() {
  Close();
}

void X11Window::Close() {
  if (closedBackend_) return;
  closedBackend_ = true;
  if (popup_) {
    ClosePopup();
  } else {
    CloseChild();
  }
}

void X11Window::CloseChild() {
  closedBackend_ = true;
  // Works on a copy because each popup's ClosePopup removes itself from popups_ through its owner,
  // which would upset a loop over the list itself. For the same reason owner_ is cleared only
  // after the popup's Close.
  const std::vector<Window*> popups = popups_;
  for (Window* p : popups) {
    if (p->closed_) continue;
    p->closed_ = true;
    if (p->backend_) p->backend_->Close();
    p->owner_ = nullptr;
  }
  popups_.clear();
  if (!d_ || d_->conn == nullptr) return;
  if (!dead_ && !d_->Broken()) {
    if (passive_) {
      std::free(xcb_request_check(d_->conn, xcb_destroy_window_checked(d_->conn, id_)));
    } else {
      DestroyRequestor();
      xcb_destroy_window(d_->conn, id_);
      Sync();
    }
  }
  // Must come before Disconnect: handing the segment on as the spare needs a live connection, to
  // wait until the server has read it and to send the detach.
  ReleaseShm(/*spare=*/true);
  dead_ = true;
  d_->windows.erase(id_);
  d_->Disconnect();
}

int X11Window::FileDescriptor() const {
  // The drainer reads the socket in passive mode, so a caller gets no descriptor to poll.
  if (closedBackend_ || passive_ || d_->Broken()) return -1;
  return xcb_get_file_descriptor(d_->conn);
}

bool X11Window::Alive() {
  if (dead_ || closedBackend_) return false;
  if (ConnectionError()) return false;
  xcb_generic_error_t* err = nullptr;
  Owned<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(d_->conn, xcb_get_window_attributes(d_->conn, id_), &err));
  // Translate marks the window dead on a bad window error, so later calls answer without asking
  // the server.
  if (err != nullptr) {
    (void)Translate(err);
    return false;
  }
  return r != nullptr && !ConnectionError();
}

Error X11Window::Resize(Size size) {
  if (dead_) return ErrParentGone;
  if (Error err = ConnectionError()) return err;
  // A passive window selects no events and would not hear of its own destruction, so the server is
  // asked.
  if (passive_) {
    xcb_generic_error_t* err = nullptr;
    Owned<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(d_->conn, xcb_get_window_attributes(d_->conn, id_), &err));
    if (err != nullptr) return Translate(err);
    if (!r) return ConnectionError() ? ErrConnectionLost : ErrParentGone;
  }
  if (size.width == width_ && size.height == height_) return {};
  width_ = size.width;
  height_ = size.height;
  // The retained frame no longer fits, so the next Present converts the whole image whatever areas
  // it is given.
  frameOK_ = false;
  // A passive window is only resized here in its fields; PresentPassive sends the new size
  // together with the next frame.
  if (!passive_) {
    const uint32_t values[] = {uint32_t(size.width), uint32_t(size.height)};
    xcb_configure_window(d_->conn, id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    ++stats_.configures;
    xcb_flush(d_->conn);
  }
  return {};
}

}  // namespace velkin::native
