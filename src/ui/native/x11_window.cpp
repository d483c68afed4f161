#include "ui/native/x11_window.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/utf.h"

namespace velkin::native {

namespace {

const Error ErrInputOutput = Error::New("native: X11 parent is not an InputOutput window");
const Error ErrScreen = Error::New("native: X11 parent's screen not found");
const Error ErrTrueColor = Error::New("native: X11 visual is not TrueColor");
const Error ErrPixmapFormat = Error::New("native: X11 depth has no pixmap format");
const Error ErrVisual = Error::New("native: X11 parent visual not found");
const Error ErrRowTooLong = Error::New("native: X11 frame row exceeds request size");
const Error ErrClipboardText = Error::New("native: clipboard text empty or too long");
const Error ErrClipboardRefused = Error::New("native: clipboard ownership refused");
const Error ErrPopupSize = Error::New("native: invalid popup size");
const Error ErrPopupGrab = Error::New("native: popup could not grab input");

constexpr uint32_t kBaseEvents = 0x22A00C;  // buttons, button motion, exposure, structure, focus
constexpr uint32_t kInputEvents = 0x73;     // keys, crossing, pointer motion
constexpr uint32_t kPopupEvents = 0x804F;   // keys, buttons, pointer motion, exposure
constexpr uint32_t kXembedMapped = 1;
constexpr uint32_t kXembedEmbeddedNotify = 0;
constexpr uint32_t kXembedWindowDeactivate = 2;
constexpr uint32_t kXembedRequestFocus = 3;
constexpr uint32_t kXembedFocusIn = 4;
constexpr uint32_t kXembedFocusOut = 5;
constexpr size_t kMaxClipboardBytes = 65536;
constexpr uint8_t kBadWindow = 3;
constexpr uint8_t kBadDrawable = 9;

// Frees what xcb hands over with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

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

std::string Latin1(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 256) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    // A surrogate pair is one character outside Latin-1.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    }
    out.push_back('?');
  }
  return out;
}

std::string FromLatin1(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUtf8(out, char32_t{p[i]});
  return out;
}

}  // namespace

// --- display ---------------------------------------------------------------

X11Display::~X11Display() {
  Disconnect();
}

void X11Display::Disconnect() {
  if (conn == nullptr) return;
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
    xcb_disconnect(d->conn);
    d->conn = nullptr;
    return std::unexpected(ConnectError(code));
  }
  d->passive = options.x11Passive;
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
  if (parent > 0xFFFFFFFFu) return ErrParentGone;  // not an X id
  const auto parentId = static_cast<xcb_window_t>(parent);

  const auto attrCookie = xcb_get_window_attributes(c, parentId);
  const auto geomCookie = xcb_get_geometry(c, parentId);
  Owned<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, attrCookie, nullptr));
  Owned<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, geomCookie, nullptr));
  if (!attr || !geom) return d.Broken() ? ErrConnectionLost : ErrParentGone;
  if (attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return ErrInputOutput;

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
  for (int i = 0; i < xcb_setup_pixmap_formats_length(d.setup); ++i) {
    if (formats[i].depth == geom->depth) format = &formats[i];
  }
  if (format == nullptr || format->bits_per_pixel == 0) return ErrPixmapFormat;
  d.visual.bitsPerPixel = format->bits_per_pixel;
  d.visual.scanlinePad = format->scanline_pad;
  d.visualId = attr->visual;
  d.depth = geom->depth;
  d.colormap = attr->colormap;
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
  const uint32_t values[] = {pixfmt::Pixel(d.visual, bg.R, bg.G, bg.B), 0, mask};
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
  if (!passive_) WatchAncestors(parentId);
  if (!passive_) xcb_map_window(c, id_);
  xcb_flush(c);
  return {};
}

void X11Window::WatchAncestors(uint32_t parent) {
  xcb_connection_t* c = d_->conn;
  const uint32_t root = d_->screen->root;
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

Error X11Window::LoadKeymap() {
  X11Display& d = *d_;
  xcb_connection_t* c = d.conn;
  const uint8_t first = d.setup->min_keycode;
  const uint8_t count = uint8_t(d.setup->max_keycode - first + 1);
  const auto kc = xcb_get_keyboard_mapping(c, first, count);
  const auto mc = xcb_get_modifier_mapping(c);
  xcb_generic_error_t* kerr = nullptr;
  xcb_generic_error_t* merr = nullptr;
  Owned<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(c, kc, &kerr));
  Owned<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(c, mc, &merr));
  const bool failed = !keys || !mods;
  std::free(kerr);
  std::free(merr);
  if (keys) {
    Keymap km;
    km.minKeycode = first;
    km.perCode = keys->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    km.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));
    // Without a new modifier mapping the previous roles stay.
    km.numLock = d.keymap.numLock;
    km.modeSwitch = d.keymap.modeSwitch;
    km.lockIsCaps = d.keymap.lockIsCaps;
    km.lockIsShift = d.keymap.lockIsShift;
    d.keymap = std::move(km);
  }
  if (keys && mods) {
    const uint8_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    d.keymap.SetModifiers({codes, size_t(xcb_get_modifier_mapping_keycodes_length(mods.get()))},
                          mods->keycodes_per_modifier);
  }
  if (failed)
    return d.Broken() ? ErrConnectionLost : Error::New("native: X11 keyboard mapping failed");
  return {};
}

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

Error X11Window::CreateGc() {
  xcb_connection_t* c = d_->conn;
  gc_ = xcb_generate_id(c);
  if (gc_ == 0xFFFFFFFFu || d_->Broken()) return ErrConnectionLost;
  const uint32_t off = 0;
  return Check(xcb_create_gc_checked(c, gc_, id_, XCB_GC_GRAPHICS_EXPOSURES, &off));
}

Error X11Window::SetProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                             const void* data) {
  if (passive_) {
    return Check(xcb_change_property_checked(d_->conn, XCB_PROP_MODE_REPLACE, id_, property, type,
                                             format, count, data));
  }
  xcb_change_property(d_->conn, XCB_PROP_MODE_REPLACE, id_, property, type, format, count, data);
  return {};
}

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

Error X11Window::Check(xcb_void_cookie_t cookie) {
  if (xcb_generic_error_t* err = xcb_request_check(d_->conn, cookie)) return Translate(err);
  return ConnectionError();
}

Error X11Window::ConnectionError() {
  if (!d_->Broken()) return {};
  dead_ = true;
  return ErrConnectionLost;
}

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
  ReleaseShm();
  dead_ = true;
  d_->windows.erase(id_);
  d_->Disconnect();
}

void X11Window::ClosePopup() {
  ReleaseShm();
  if (d_->conn != nullptr && !d_->Broken()) {
    xcb_ungrab_keyboard(d_->conn, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(d_->conn, XCB_CURRENT_TIME);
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

int X11Window::FileDescriptor() const {
  if (closedBackend_ || passive_ || d_->Broken()) return -1;
  return xcb_get_file_descriptor(d_->conn);
}

bool X11Window::Alive() {
  if (dead_ || closedBackend_) return false;
  if (ConnectionError()) return false;
  xcb_generic_error_t* err = nullptr;
  Owned<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(d_->conn, xcb_get_window_attributes(d_->conn, id_), &err));
  if (err != nullptr) {
    (void)Translate(err);
    return false;
  }
  return r != nullptr && !ConnectionError();
}

Error X11Window::Resize(Size size) {
  if (dead_) return ErrParentGone;
  if (Error err = ConnectionError()) return err;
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
  frameOK_ = false;
  if (!passive_) {
    const uint32_t values[] = {uint32_t(size.width), uint32_t(size.height)};
    xcb_configure_window(d_->conn, id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    ++stats_.configures;
    xcb_flush(d_->conn);
  }
  return {};
}

// --- presentation ----------------------------------------------------------

Error X11Window::Present(const image::RGBA& img, std::span<const image::Rectangle> areas) {
  if (dead_) return ErrParentGone;
  if (Error err = ConnectionError()) return err;
  const pixfmt::Visual& v = d_->visual;
  const size_t rowBytes = v.Stride(int(width_));
  if (passive_ && rowBytes > d_->maxRows) return ErrRowTooLong;
  const size_t total = rowBytes * size_t(height_);
  if (frameSize_ != total || frameData_ == nullptr) {
    ReleaseShm();
    frame_.clear();
    frame_.shrink_to_fit();
    if (shmAllowed_ && d_->shm && !passive_ && AttachShm(total)) {
      frameData_ = shm_.addr;
    } else {
      frame_.assign(total, 0);
      frameData_ = frame_.data();
    }
    frameSize_ = total;
    frameOK_ = false;
  }
  const image::Rectangle whole = image::Rect(0, 0, int(width_), int(height_));
  // Areas alone only while the rest of the retained frame is current and the
  // image is drawn one to one; otherwise everything.
  const bool partial = frameOK_ && !passive_ && img.Rect.Dx() == width_ &&
                       img.Rect.Dy() == height_ && img.Rect.Min == image::Point{0, 0};
  const std::span<const image::Rectangle> todo = partial ? areas : std::span(&whole, 1);
  bool any = false;
  for (const image::Rectangle& a : todo) {
    if (a.Empty()) continue;
    if (a.Intersect(whole) != a) return pixfmt::ErrDestination;
    any = true;
  }
  if (!any) return {};
  WaitShm();
  for (const image::Rectangle& a : todo) {
    const image::Rectangle r = a.Intersect(whole);
    if (r.Empty()) continue;
    if (Error err =
            pixfmt::ConvertArea(v, {frameData_, frameSize_}, img, int(width_), int(height_), r)) {
      return err;
    }
  }
  if (passive_) {
    Error err = PresentPassive();
    frameOK_ = !err;
    return err;
  }
  frameOK_ = true;
  Error first;
  for (const image::Rectangle& a : todo) {
    const image::Rectangle r = a.Intersect(whole);
    if (r.Empty()) continue;
    Error err = SendArea(id_, r);
    if (err && !first) first = err;
  }
  if (!passive_ && !d_->Broken()) xcb_flush(d_->conn);
  return first;
}

Error X11Window::SendRows(xcb_drawable_t drawable, int y0, int y1) {
  Error err = SendArea(drawable, image::Rect(0, y0, int(width_), y1));
  if (!passive_ && !d_->Broken()) xcb_flush(d_->conn);
  return err;
}

Error X11Window::SendArea(xcb_drawable_t drawable, image::Rectangle r) {
  xcb_connection_t* c = d_->conn;
  if (r.Empty()) return ConnectionError();
  const size_t rowBytes = d_->visual.Stride(int(width_));
  if (shm_.addr != nullptr && drawable == id_ && !passive_) {
    // One request whatever the size: the server reads the area from the segment.
    xcb_shm_put_image(c, drawable, gc_, uint16_t(width_), uint16_t(height_), uint16_t(r.Min.X),
                      uint16_t(r.Min.Y), uint16_t(r.Dx()), uint16_t(r.Dy()), int16_t(r.Min.X),
                      int16_t(r.Min.Y), d_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_.seg, 0);
    ++stats_.shmPuts;
    shm_.pending = true;
    return ConnectionError();
  }
  // Whole rows go straight from the frame; a narrower area is gathered into
  // rows of its own width first.
  const bool full = r.Min.X == 0 && r.Max.X == width_;
  const size_t areaBytes = full ? rowBytes : d_->visual.Stride(r.Dx());
  const size_t offset = size_t(r.Min.X) * (d_->visual.bitsPerPixel / 8);
  const size_t used = size_t(r.Dx()) * (d_->visual.bitsPerPixel / 8);
  const int per = RowsPerRequest(d_->maxRows, areaBytes);
  std::vector<xcb_void_cookie_t> cookies;
  for (int y = r.Min.Y; y < r.Max.Y; y += per) {
    const int h = std::min(per, r.Max.Y - y);
    const uint8_t* data = frameData_ + size_t(y) * rowBytes;
    if (!full) {
      gather_.resize(size_t(h) * areaBytes);
      for (int j = 0; j < h; ++j) {
        std::memcpy(gather_.data() + size_t(j) * areaBytes,
                    frameData_ + size_t(y + j) * rowBytes + offset, used);
      }
      data = gather_.data();
    }
    const auto len = uint32_t(size_t(h) * areaBytes);
    if (passive_) {
      cookies.push_back(xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_,
                                              uint16_t(r.Dx()), uint16_t(h), int16_t(r.Min.X),
                                              int16_t(y), 0, d_->depth, len, data));
    } else {
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_, uint16_t(r.Dx()), uint16_t(h),
                    int16_t(r.Min.X), int16_t(y), 0, d_->depth, len, data);
    }
    ++stats_.putImages;
  }
  Error first;
  for (const auto& cookie : cookies) {
    Error err = Check(cookie);
    if (err && !first) first = err;
  }
  return first ? first : ConnectionError();
}

Error X11Window::PresentPassive() {
  xcb_connection_t* c = d_->conn;
  const uint32_t pixmap = xcb_generate_id(c);
  if (pixmap == 0xFFFFFFFFu || d_->Broken()) return ConnectionError();
  if (Error err = Check(xcb_create_pixmap_checked(c, d_->depth, pixmap, id_, uint16_t(width_),
                                                  uint16_t(height_)))) {
    return err;
  }
  Error err = SendRows(pixmap, 0, int(height_));
  if (!err) err = Check(xcb_change_window_attributes_checked(c, id_, XCB_CW_BACK_PIXMAP, &pixmap));
  if (!err) {
    const uint32_t size[] = {uint32_t(width_), uint32_t(height_)};
    err = Check(xcb_configure_window_checked(
        c, id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size));
    ++stats_.configures;
  }
  if (!err) err = Check(xcb_map_window_checked(c, id_));
  if (!err) err = Check(xcb_clear_area_checked(c, 0, id_, 0, 0, 0, 0));
  std::free(xcb_request_check(c, xcb_free_pixmap_checked(c, pixmap)));
  return err;
}

bool X11Window::AttachShm(size_t size) {
  xcb_connection_t* c = d_->conn;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const uint32_t seg = xcb_generate_id(c);
  xcb_generic_error_t* err =
      seg == 0xFFFFFFFFu ? nullptr
                         : xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 1));
  // Marked for removal at once: the segment goes when both sides detach, even
  // if this process or the server ends without detaching.
  shmctl(id, IPC_RMID, nullptr);
  if (seg == 0xFFFFFFFFu || err != nullptr || d_->Broken()) {
    std::free(err);
    shmdt(addr);
    // A server that cannot attach (another machine, no permission) never will.
    d_->shm = false;
    return false;
  }
  shm_.seg = seg;
  shm_.addr = static_cast<uint8_t*>(addr);
  shm_.pending = false;
  return true;
}

void X11Window::WaitShm() {
  // The server may still be reading rows this presentation will overwrite.
  if (!shm_.pending) return;
  shm_.pending = false;
  if (!d_->Broken()) Sync();
}

void X11Window::ReleaseShm() {
  if (shm_.addr == nullptr) return;
  // The server keeps its own attachment until it processes the detach, so
  // this side may unmap at once.
  if (d_ && d_->conn != nullptr && !d_->Broken()) xcb_shm_detach(d_->conn, shm_.seg);
  shmdt(shm_.addr);
  if (frameData_ == shm_.addr) {
    frameData_ = nullptr;
    frameSize_ = 0;
  }
  shm_ = {};
}

// --- events ----------------------------------------------------------------

bool X11Window::Deliver(const Event& e) {
  if (w_ == nullptr || w_->closed_ || !w_->handler_) return false;
  // A copy: the handler may close or even destroy its own window.
  Handler h = w_->handler_;
  return h(*w_, e);
}

int X11Window::Pump(int limit) {
  if (popup_ || passive_ || closedBackend_) return 0;
  // Held for the whole pump: a handler may destroy this window, and the loop
  // must not touch it afterwards.
  const std::shared_ptr<X11Display> d = d_;
  if (d->Broken()) {
    // The server is gone: the owner hears of it once, as of a destroyed window.
    if (!destroyedSent_) {
      dead_ = true;
      destroyedSent_ = true;
      Event e;
      e.kind = EventKind::kDestroyed;
      Deliver(e);
    }
    return 0;
  }
  // A paste in flight is answered by another client through the server; its
  // answers are waited for on every pump until it ends.
  if (d->handled || d->SentSinceSync() || pasteRequestor_ != 0) {
    Sync();
    ++stats_.syncs;
    d->MarkSynced();
  }
  int count = 0;
  while (count < limit && d->conn != nullptr) {
    Owned<xcb_generic_event_t> ev(xcb_poll_for_event(d->conn));
    if (!ev) break;
    ++count;
    if (ev->response_type == 0) continue;  // an error of a request sent unchecked
    const uint8_t type = ev->response_type & 0x7F;
    // The window the event belongs to, by id; unknown ids are ignored.
    uint32_t wid = 0;
    switch (type) {
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE:
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE:
      case XCB_MOTION_NOTIFY:
        wid = reinterpret_cast<xcb_key_press_event_t*>(ev.get())->event;
        break;
      case XCB_ENTER_NOTIFY:
      case XCB_LEAVE_NOTIFY:
        wid = reinterpret_cast<xcb_enter_notify_event_t*>(ev.get())->event;
        break;
      case XCB_EXPOSE:
        wid = reinterpret_cast<xcb_expose_event_t*>(ev.get())->window;
        break;
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT:
        wid = reinterpret_cast<xcb_focus_in_event_t*>(ev.get())->event;
        break;
      case XCB_UNMAP_NOTIFY:
        wid = reinterpret_cast<xcb_unmap_notify_event_t*>(ev.get())->event;
        break;
      case XCB_MAP_NOTIFY:
        wid = reinterpret_cast<xcb_map_notify_event_t*>(ev.get())->event;
        break;
      case XCB_VISIBILITY_NOTIFY:
        wid = reinterpret_cast<xcb_visibility_notify_event_t*>(ev.get())->window;
        break;
      case XCB_CONFIGURE_NOTIFY:
        wid = reinterpret_cast<xcb_configure_notify_event_t*>(ev.get())->event;
        break;
      case XCB_DESTROY_NOTIFY:
        wid = reinterpret_cast<xcb_destroy_notify_event_t*>(ev.get())->event;
        break;
      case XCB_CLIENT_MESSAGE:
        wid = reinterpret_cast<xcb_client_message_event_t*>(ev.get())->window;
        break;
      case XCB_SELECTION_CLEAR:
        wid = reinterpret_cast<xcb_selection_clear_event_t*>(ev.get())->owner;
        break;
      case XCB_SELECTION_REQUEST:
        wid = reinterpret_cast<xcb_selection_request_event_t*>(ev.get())->owner;
        break;
      case XCB_SELECTION_NOTIFY: {
        const auto* sn = reinterpret_cast<xcb_selection_notify_event_t*>(ev.get());
        for (const auto& [id, xw] : d->windows) {
          if (xw->pasteRequestor_ != 0 && xw->pasteRequestor_ == sn->requestor) {
            xw->ReceiveSelection(sn);
            break;
          }
        }
        break;
      }
      case XCB_MAPPING_NOTIFY: {
        const auto* mn = reinterpret_cast<xcb_mapping_notify_event_t*>(ev.get());
        if (mn->request == XCB_MAPPING_MODIFIER || mn->request == XCB_MAPPING_KEYBOARD) {
          // A failed reload keeps what it could not replace.
          (void)LoadKeymap();
        }
        break;
      }
      default:
        break;
    }
    if (wid != 0) {
      if (auto it = d->windows.find(wid); it != d->windows.end()) {
        it->second->Dispatch(ev.get());
      } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        // An ancestor's: the windows below it are hidden or shown with it.
        d->handled = true;
        const std::vector<X11Window*> below = [&d] {
          std::vector<X11Window*> v;
          for (const auto& [id, xw] : d->windows) v.push_back(xw);
          return v;
        }();
        for (X11Window* xw : below) {
          if (d->closed) break;
          if (d->windows.contains(xw->id_)) xw->AncestorMapped(wid, type == XCB_MAP_NOTIFY);
        }
      }
    }
    if (d->closed) break;  // the pumping window was closed by a handler
  }
  return count;
}

void X11Window::Dispatch(xcb_generic_event_t* ev) {
  d_->handled = true;
  const uint8_t type = ev->response_type & 0x7F;
  Event e;
  const auto pointer = [&e](int16_t x, int16_t y, uint16_t state) {
    e.x = x;
    e.y = y;
    e.buttons = ButtonsOf(state);
    e.mods = ModsOf(state);
    e.rawState = state;
  };
  switch (type) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
      const bool press = type == XCB_BUTTON_PRESS;
      pointer(b->event_x, b->event_y, b->state);
      e.clicks = 1;
      e.rawButton = b->detail;
      if (b->detail >= 4 && b->detail <= 7) {
        if (!press) return;
        e.kind = EventKind::kWheel;
        if (b->detail == 4) e.wheelY = 1;
        if (b->detail == 5) e.wheelY = -1;
        if (b->detail == 6) e.wheelX = -1;
        if (b->detail == 7) e.wheelX = 1;
      } else {
        e.kind = press ? EventKind::kPointerDown : EventKind::kPointerUp;
        switch (b->detail) {
          case 1:
            e.button = kButtonLeft;
            break;
          case 2:
            e.button = kButtonMiddle;
            break;
          case 3:
            e.button = kButtonRight;
            break;
          case 8:
            e.button = kButtonX1;
            break;
          case 9:
            e.button = kButtonX2;
            break;
          default:
            e.button = kButtonNone;
            break;
        }
      }
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
      pointer(m->event_x, m->event_y, m->state);
      e.kind = EventKind::kPointerMove;
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto* m = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
      pointer(m->event_x, m->event_y, m->state);
      e.kind = type == XCB_ENTER_NOTIFY ? EventKind::kPointerEnter : EventKind::kPointerLeave;
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
      const uint32_t sym = d_->keymap.Lookup(k->detail, k->state);
      e.kind = type == XCB_KEY_PRESS ? EventKind::kKeyDown : EventKind::kKeyUp;
      e.key = KeyOf(sym);
      e.rawKey = sym;
      e.x11Keycode = k->detail;
      e.mods = ModsOf(k->state);
      e.rawState = k->state;
      e.rune = (k->state & XCB_MOD_MASK_CONTROL) != 0 ? 0 : RuneOf(sym);
      // A window that selects key events takes them from the host's window
      // whenever the pointer is over it or it has the focus: what the
      // editor does not use goes on to the host, so its shortcuts keep
      // working. Keys an embedder sent (XEmbed) are its own to handle.
      const bool sent = (ev->response_type & 0x80) != 0;
      const std::shared_ptr<X11Display> hold = d_;
      const uint32_t self = id_;
      const bool used = Deliver(e);
      // The handler may have closed this window and freed it (a popup the
      // list closes on Enter): it is touched again only if it is still
      // registered on a connection that is still open.
      if (hold->closed || hold->Broken()) return;
      if (auto it = hold->windows.find(self); it == hold->windows.end() || it->second != this) {
        return;
      }
      if (sent || popup_ || embedder_ != 0 || dead_ || closedBackend_) return;
      if (type == XCB_KEY_PRESS) {
        if (!used) {
          forwardedDown_.set(k->detail);
          ForwardKey(k);
        }
      } else if (forwardedDown_.test(k->detail)) {
        forwardedDown_.reset(k->detail);
        ForwardKey(k);
      }
      return;
    }
    case XCB_EXPOSE: {
      const auto* x = reinterpret_cast<xcb_expose_event_t*>(ev);
      if (x->count != 0) return;
      if (frameOK_ && !dead_) (void)SendRows(id_, 0, int(height_));
      e.kind = EventKind::kExpose;
      break;
    }
    case XCB_FOCUS_IN: {
      const auto* f = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      if (f->mode != XCB_NOTIFY_MODE_NORMAL || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
          f->detail == XCB_NOTIFY_DETAIL_POINTER || input_ == 0) {
        return;
      }
      e.kind = EventKind::kFocusIn;
      break;
    }
    case XCB_FOCUS_OUT: {
      const auto* f = reinterpret_cast<xcb_focus_out_event_t*>(ev);
      if (f->mode != XCB_NOTIFY_MODE_NORMAL || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
          (input_ != 0 && f->detail == XCB_NOTIFY_DETAIL_POINTER)) {
        return;
      }
      e.kind = EventKind::kFocusOut;
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (u->window != u->event || popup_) return;
      e.kind = EventKind::kFocusOut;
      break;
    }
    case XCB_VISIBILITY_NOTIFY: {
      const auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(ev);
      if (popup_) return;
      const bool was = Hidden();
      obscured_ = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
      VisibilityChanged(was);
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      // The size the server gives the window: an embedder (a GTK socket
      // sizing its child to its allocation) may change it at any time.
      const auto* cn = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      if (cn->window != cn->event || popup_) return;
      if (cn->width == width_ && cn->height == height_) return;
      width_ = cn->width;
      height_ = cn->height;
      frameOK_ = false;
      e.kind = EventKind::kResized;
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* x = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (x->window != x->event) return;
      dead_ = true;
      destroyedSent_ = true;
      d_->windows.erase(id_);
      e.kind = EventKind::kDestroyed;
      break;
    }
    case XCB_CLIENT_MESSAGE:
      DispatchClientMessage(reinterpret_cast<xcb_client_message_event_t*>(ev));
      return;
    case XCB_SELECTION_CLEAR: {
      const auto* s = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
      if (s->selection == d_->atoms.clipboard) copied_.clear();
      return;
    }
    case XCB_SELECTION_REQUEST:
      ServeSelection(reinterpret_cast<xcb_selection_request_event_t*>(ev));
      return;
    default:
      return;
  }
  Deliver(e);
}

void X11Window::DispatchClientMessage(const xcb_client_message_event_t* ev) {
  if (ev->type != d_->atoms.embed || ev->format != 32 || d_->atoms.embed == 0) return;
  Event e;
  switch (ev->data.data32[1]) {
    case kXembedEmbeddedNotify:
      embedder_ = ev->data.data32[3];
      return;
    case kXembedWindowDeactivate:
    case kXembedFocusOut:
      e.kind = EventKind::kFocusOut;
      break;
    case kXembedFocusIn:
      if (input_ == 0) return;
      e.kind = EventKind::kFocusIn;
      break;
    default:
      return;
  }
  Deliver(e);
}

bool X11Window::Capture() {
  if (passive_ || dead_ || d_->Broken()) return false;
  xcb_generic_error_t* err = nullptr;
  Owned<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
      d_->conn,
      xcb_grab_pointer(
          d_->conn, 0, id_, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      &err));
  if (err != nullptr) {
    (void)Translate(err);
    return false;
  }
  return r && r->status == XCB_GRAB_STATUS_SUCCESS;
}

void X11Window::ReleaseCapture() {
  if (d_->Broken()) return;
  xcb_ungrab_pointer(d_->conn, XCB_CURRENT_TIME);
  xcb_flush(d_->conn);
}

void X11Window::SendEmbedMessage(uint32_t opcode) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = embedder_;
  m.type = d_->atoms.embed;
  m.data.data32[0] = XCB_CURRENT_TIME;
  m.data.data32[1] = opcode;
  xcb_send_event(d_->conn, 0, embedder_, 0, reinterpret_cast<const char*>(&m));
}

void X11Window::Focus() {
  if (passive_ || dead_ || d_->Broken()) return;
  if (embedder_ != 0) {
    SendEmbedMessage(kXembedRequestFocus);
  } else {
    xcb_set_input_focus(d_->conn, XCB_INPUT_FOCUS_PARENT, id_, XCB_CURRENT_TIME);
  }
  xcb_flush(d_->conn);
}

void X11Window::RequestFocus() {
  if (passive_ || dead_ || d_->Broken() || embedder_ == 0) return;
  SendEmbedMessage(kXembedRequestFocus);
  xcb_flush(d_->conn);
}

std::optional<uint32_t> X11Window::FocusWindow() {
  if (d_->Broken()) return std::nullopt;
  Owned<xcb_get_input_focus_reply_t> r(
      xcb_get_input_focus_reply(d_->conn, xcb_get_input_focus(d_->conn), nullptr));
  if (!r) return std::nullopt;
  return r->focus;
}

bool X11Window::HoldsFocus() {
  if (passive_ || dead_) return false;
  return FocusWindow() == id_;
}

void X11Window::TakeFocus() {
  if (passive_ || dead_ || d_->Broken()) return;
  if (embedder_ != 0) {
    SendEmbedMessage(kXembedRequestFocus);
    xcb_flush(d_->conn);
    return;
  }
  const std::optional<uint32_t> now = FocusWindow();
  if (!now) return;
  // Already ours: whatever was remembered when it was taken stays the
  // window to return to; a focus given to us some other way is not ours
  // to give away.
  if (*now == id_) return;
  focusFrom_ = *now;
  focusTaken_ = true;
  xcb_set_input_focus(d_->conn, XCB_INPUT_FOCUS_PARENT, id_, XCB_CURRENT_TIME);
  xcb_flush(d_->conn);
}

bool X11Window::ReturnFocus() {
  if (!focusTaken_) return false;
  focusTaken_ = false;
  const uint32_t to = focusFrom_;
  focusFrom_ = 0;
  if (passive_ || dead_ || d_->Broken() || embedder_ != 0) return false;
  if (FocusWindow() != id_) return false;  // the user moved it on: it stays there
  xcb_connection_t* c = d_->conn;
  // The window it came from may have gone or been unmapped meanwhile; the
  // host's window then has it.
  if (xcb_generic_error_t* err = xcb_request_check(
          c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME))) {
    std::free(err);
    std::free(xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, parent_, XCB_CURRENT_TIME)));
  }
  xcb_flush(c);
  return true;
}

void X11Window::ForwardKey(const xcb_key_press_event_t* k) {
  // To the window with the focus when that is the host's, to the one the
  // focus was taken from while this window holds it, else to the parent;
  // propagation carries it up to the window of the host that listens.
  uint32_t to = parent_;
  if (const std::optional<uint32_t> now = FocusWindow(); now && *now > 1 && *now != id_) {
    to = *now;
  } else if (focusTaken_ && focusFrom_ > 1) {
    to = focusFrom_;
  }
  xcb_key_press_event_t copy = *k;
  copy.response_type = k->response_type & 0x7F;
  copy.event = to;
  copy.child = XCB_NONE;
  copy.event_x = k->root_x;
  copy.event_y = k->root_y;
  const uint32_t mask =
      copy.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
  xcb_send_event(d_->conn, 1, to, mask, reinterpret_cast<const char*>(&copy));
  xcb_flush(d_->conn);
  ++forwarded_;
}

// --- clipboard -------------------------------------------------------------

Error X11Window::SetClipboardText(std::string_view text) {
  if (passive_) return ErrUnsupported;
  if (dead_ || text.empty() || text.size() > kMaxClipboardBytes) return ErrClipboardText;
  if (Error err = ConnectionError()) return err;
  xcb_connection_t* c = d_->conn;
  xcb_set_selection_owner(c, id_, d_->atoms.clipboard, XCB_CURRENT_TIME);
  Owned<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, d_->atoms.clipboard), nullptr));
  if (!r || r->owner != id_) return ErrClipboardRefused;
  copied_.assign(text);
  return {};
}

void X11Window::ServeSelection(const xcb_selection_request_event_t* ev) {
  xcb_connection_t* c = d_->conn;
  const X11Atoms& a = d_->atoms;
  xcb_selection_notify_event_t n{};
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = ev->time;
  n.requestor = ev->requestor;
  n.selection = ev->selection;
  n.target = ev->target;
  n.property = XCB_NONE;
  const xcb_atom_t property = ev->property == XCB_NONE ? ev->target : ev->property;
  if (!copied_.empty() && ev->selection == a.clipboard) {
    if (ev->target == a.targets) {
      const xcb_atom_t list[] = {a.targets, a.utf8, XCB_ATOM_STRING};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM, 32, 3,
                          list);
      n.property = property;
    } else if (ev->target == a.utf8) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, ev->requestor, property, a.utf8, 8,
                          uint32_t(copied_.size()), copied_.data());
      n.property = property;
    } else if (ev->target == XCB_ATOM_STRING) {
      const std::string latin = Latin1(copied_);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_STRING, 8,
                          uint32_t(latin.size()), latin.data());
      n.property = property;
    }
  }
  xcb_send_event(c, 0, ev->requestor, 0, reinterpret_cast<const char*>(&n));
  xcb_flush(c);
}

void X11Window::DestroyRequestor() {
  if (pasteRequestor_ != 0 && d_->conn != nullptr) xcb_destroy_window(d_->conn, pasteRequestor_);
  pasteRequestor_ = 0;
  pasteTarget_ = 0;
}

void X11Window::RequestClipboardText() {
  if (passive_) return;
  Event fail;
  fail.kind = EventKind::kClipboard;
  if (dead_ || d_->Broken()) {
    Deliver(fail);
    return;
  }
  xcb_connection_t* c = d_->conn;
  DestroyRequestor();
  const uint32_t id = xcb_generate_id(c);
  const uint32_t values[] = {0, 0};
  bool created = id != 0xFFFFFFFFu && !d_->Broken();
  if (created) {
    xcb_generic_error_t* err = xcb_request_check(
        c, xcb_create_window_checked(c, d_->depth, id, id_, 0, 0, 1, 1, 0,
                                     XCB_WINDOW_CLASS_INPUT_OUTPUT, d_->visualId,
                                     XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, values));
    created = err == nullptr && !d_->Broken();
    if (err != nullptr) (void)Translate(err);
  }
  if (!created) {
    Deliver(fail);
    return;
  }
  pasteRequestor_ = id;
  pasteTarget_ = d_->atoms.utf8;
  xcb_convert_selection(c, id, d_->atoms.clipboard, d_->atoms.utf8, d_->atoms.paste,
                        XCB_CURRENT_TIME);
  xcb_flush(c);
}

void X11Window::ReceiveSelection(const xcb_selection_notify_event_t* ev) {
  xcb_connection_t* c = d_->conn;
  if (pasteTarget_ == 0 || ev->selection != d_->atoms.clipboard || ev->target != pasteTarget_) {
    return;
  }
  if (ev->property == XCB_NONE && pasteTarget_ == d_->atoms.utf8) {
    pasteTarget_ = XCB_ATOM_STRING;
    xcb_convert_selection(c, pasteRequestor_, d_->atoms.clipboard, XCB_ATOM_STRING, d_->atoms.paste,
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    return;
  }
  Event e;
  e.kind = EventKind::kClipboard;
  if (ev->property == d_->atoms.paste) {
    xcb_generic_error_t* err = nullptr;
    Owned<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c,
        xcb_get_property(c, 1, pasteRequestor_, d_->atoms.paste, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         uint32_t(kMaxClipboardBytes / 4)),
        &err));
    std::free(err);
    if (r && r->type == pasteTarget_ && r->format == 8 && r->bytes_after == 0) {
      const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
      const auto n = size_t(xcb_get_property_value_length(r.get()));
      e.text = pasteTarget_ == XCB_ATOM_STRING
                   ? FromLatin1(bytes, n)
                   : std::string(reinterpret_cast<const char*>(bytes), n);
      e.ok = true;
    }
  }
  DestroyRequestor();
  xcb_flush(c);
  Deliver(e);
}

// --- popups ----------------------------------------------------------------

Result<std::unique_ptr<Window>> X11Window::OpenPopup(const PopupOptions& options) {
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
    Owned<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, id_, screen->root, int16_t(options.at.X),
                                  int16_t(options.at.Y)),
        &err));
    if (err != nullptr) return std::unexpected(Translate(err));
    if (!r) return std::unexpected(ErrConnectionLost);
    x = r->dst_x;
    y = r->dst_y;
  }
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
  if (!pr || !kr || pr->status != XCB_GRAB_STATUS_SUCCESS ||
      kr->status != XCB_GRAB_STATUS_SUCCESS) {
    pw->Close();
    return std::unexpected(ErrPopupGrab);
  }
  popups_.push_back(pw.get());
  return pw;
}

}  // namespace velkin::native
