// The native window: an X11 child window inside the host's editor window,
// embedded with XEmbed, with frame presentation, events and keys, pointer
// capture, the clipboard and popup windows.
//
// Every window has its own connection to the X server, opened by Open and
// closed by Close (or the destructor). Nothing the host does to its parent
// window brings the caller down: X errors are values, a vanished parent makes
// Alive() false and later operations fail with ErrParentGone, and a lost
// server connection fails the next operation with ErrConnectionLost.
//
// [main thread] A window and its popups are used from one thread, the host's
// user-interface thread; events are delivered only from inside Pump.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/image.h"
#include "ui/native/event/event.h"

namespace velkin::native {

extern const Error ErrClosed;          // "native: window closed"
extern const Error ErrUnsupported;     // "native: unsupported"
extern const Error ErrParentGone;      // "native: parent window is gone"
extern const Error ErrConnectionLost;  // "native: X11 connection lost"

// The one platform the window supports: the parent is an X11 window id.
inline constexpr std::string_view kPlatformX11 = "X11EmbedWindowID";

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Which input the window selects; on X11 only zero versus non-zero matters.
using InputMask = uint8_t;
inline constexpr InputMask kInputHover = 1;
inline constexpr InputMask kInputKeyboard = 2;
inline constexpr InputMask kInputKeyEquivalents = 4;

class Window;
// Receives the window's events; returns whether the event was used.
using Handler = std::function<bool(Window&, const Event&)>;

struct Options {
  Size size;
  std::string title;
  InputMask input = 0;
  Handler handler;
  // Nothing selected or handled; mapped by the first presentation, which
  // goes through a background pixmap; every request's result is awaited.
  bool x11Passive = false;
  // What the server shows where no frame has been presented yet, as when
  // an embedder has just made the window larger.
  image::Color background{0, 0, 0, 255};
};

struct PopupOptions {
  image::Point at;         // in the owner window's coordinates
  bool atPointer = false;  // place at the pointer instead
  Size size;
  std::string title;
  Handler handler;
};

class X11Window;  // the X11 backend, private to this library

class Window {
 public:
  // Opens a child window of parent (an X window id) on the default display.
  [[nodiscard]] static Result<std::unique_ptr<Window>> Open(std::string_view platform,
                                                            uintptr_t parent, Options options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Releases the window, its popups and its connection; later calls do
  // nothing or fail with ErrClosed.
  void Close();
  bool Closed() const { return closed_; }
  // Not closed and the window still exists on the server (one round trip).
  bool Alive();
  // (0, 0) when closed.
  native::Size Size() const;
  double BackingScale() const;  // 1 on X11
  image::Point BackingSize() const;
  [[nodiscard]] Error Resize(native::Size size);

  // Converts the whole image into the window's visual and sends it.
  [[nodiscard]] Error Present(const image::RGBA& img);
  // Converts and sends only dirty when the rest of the retained frame is
  // current (img the window's size, at its origin); otherwise all of img.
  [[nodiscard]] Error PresentRect(const image::RGBA& img, image::Rectangle dirty);
  // As PresentRect for several areas at once; while the retained frame is
  // current, no area sends nothing.
  [[nodiscard]] Error PresentRects(const image::RGBA& img, std::span<const image::Rectangle> dirty);

  // Handles up to limit queued events; returns how many were taken. A pump
  // with no request sent and no event handled since the one before sends
  // nothing to the server and reads only what already arrived.
  int Pump(int limit);
  // Between a kHidden event and the next kShown.
  bool Hidden() const;
  // The descriptor of the connection to the server, readable when events
  // may have arrived: a host's event loop watches it to have Pump called
  // when there is input. -1 when closed.
  int FileDescriptor() const;
  bool Capture();
  void ReleaseCapture();
  // Asks for the keyboard focus: through the XEmbed embedder when there is
  // one, otherwise by setting the X input focus to this window.
  void Focus();
  // Asks for the keyboard focus only where the host has a say: through the
  // XEmbed embedder. Without one nothing happens, and the host keeps its keys.
  void RequestFocus();
  // Takes the keyboard focus for typing: through the embedder when there is
  // one; otherwise the window that has the focus now is remembered and the
  // focus set to this window.
  void TakeFocus();
  // Gives the focus TakeFocus took back to the window that had it, if this
  // window still holds it (a focus the user moved elsewhere stays there).
  // True when it did: a focus-out of this window's own making follows.
  bool ReturnFocus();
  // The server's focus is on this window (one round trip).
  bool HoldsFocus();

  [[nodiscard]] Error SetClipboardText(std::string_view text);
  // The result arrives later through the handler as one kClipboard event.
  void RequestClipboardText();
  // A popup shares the owner's connection; its events arrive through the
  // owner's Pump. The owner's Close closes it too.
  [[nodiscard]] Result<std::unique_ptr<Window>> OpenPopup(PopupOptions options);

  Window* Owner() const { return owner_; }

 private:
  friend class X11Window;
  friend class X11WindowTestAccess;  // defined where only tests see it
  Window() = default;

  std::unique_ptr<X11Window> backend_;
  Handler handler_;
  Window* owner_ = nullptr;
  bool closed_ = false;
};

}  // namespace velkin::native
