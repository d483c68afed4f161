// The X11 backend's clipboard: the CLIPBOARD selection owned and served, and
// pasted text requested from its owner.
#include "ui/native/x11_window.h"

#include <cstdlib>

#include "base/utf.h"

namespace velkin::native {

namespace {

const Error ErrClipboardText = Error::New("native: clipboard text empty or too long");
const Error ErrClipboardRefused = Error::New("native: clipboard ownership refused");

// Counted in UTF-8 bytes when copying and in bytes of the property when pasting.
constexpr size_t kMaxClipboardBytes = 65536;

// Units below 256 become the byte of the same value, so U+00E9 gives 0xE9; any other character,
// such as the euro sign, gives one '?'.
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

// Each Latin-1 byte is its own code point, so 0xE9 becomes the two bytes C3 A9 and the result may
// outgrow the reserved n.
std::string FromLatin1(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUtf8(out, char32_t{p[i]});
  return out;
}

}  // namespace

// --- clipboard -------------------------------------------------------------

Error X11Window::SetClipboardText(std::string_view text) {
  if (passive_) return ErrUnsupported;
  if (dead_ || text.empty() || text.size() > kMaxClipboardBytes) return ErrClipboardText;
  if (Error err = ConnectionError()) return err;
  xcb_connection_t* c = d_->conn;
  xcb_set_selection_owner(c, id_, d_->atoms.clipboard, XCB_CURRENT_TIME);
  // Setting the owner has no reply of its own, so the server is asked who owns the selection now.
  Owned<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, d_->atoms.clipboard), nullptr));
  if (!r || r->owner != id_) return ErrClipboardRefused;
  // Stored only once ownership is confirmed; ServeSelection answers from this copy until a
  // SelectionClear empties it.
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
  // None tells the requestor it was refused. It stays so when nothing is copied, or for another
  // selection or a target not offered.
  n.property = XCB_NONE;
  // Older clients may name no property; by convention the target atom then serves as one.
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
  // Sent after the property is written, so the data is in place when the requestor hears of it.
  // With an empty event mask it goes to the client that created that window.
  xcb_send_event(c, 0, ev->requestor, 0, reinterpret_cast<const char*>(&n));
  xcb_flush(c);
}

// Clearing both fields ends the paste: Pump stops syncing for it, and a late answer finds no
// window to match.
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
  // A new request drops one still in flight, so at most one requestor exists per window.
  DestroyRequestor();
  const uint32_t id = xcb_generate_id(c);
  const uint32_t values[] = {0, 0};
  bool created = id != 0xFFFFFFFFu && !d_->Broken();
  if (created) {
    // The checked request waits for the server's verdict, so a failure is delivered at once
    // instead of leaving a paste that never ends.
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
  // An answer for a target no longer asked for is ignored, such as a UTF-8 one arriving after the
  // fallback to STRING.
  if (pasteTarget_ == 0 || ev->selection != d_->atoms.clipboard || ev->target != pasteTarget_) {
    return;
  }
  // The owner has no UTF-8 form, so STRING is tried once on the same requestor; a second refusal
  // falls through and is delivered without text.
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
    // The length is in 4-byte units: 65536 / 4 = 16384. Longer text leaves bytes_after above 0 and
    // is refused whole, not cut; an incremental transfer fails the type test.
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
  // Done before Deliver, whose handler may ask for another paste or destroy this window; no member
  // is touched after it.
  DestroyRequestor();
  xcb_flush(c);
  Deliver(e);
}

}  // namespace velkin::native
