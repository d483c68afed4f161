// The X11 backend's events and keys: the pump, translation into Event, the
// keyboard mapping, pointer capture, the keyboard focus and keys handed on
// to the host.
#include "ui/native/x11_window.h"

#include <cstdlib>
#include <memory>

namespace velkin::native {

namespace {

constexpr uint32_t kXembedEmbeddedNotify = 0;
constexpr uint32_t kXembedWindowDeactivate = 2;
constexpr uint32_t kXembedRequestFocus = 3;
constexpr uint32_t kXembedFocusIn = 4;
constexpr uint32_t kXembedFocusOut = 5;

}  // namespace

// --- keyboard mapping ------------------------------------------------------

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

}  // namespace velkin::native
