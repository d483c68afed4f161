// The X11 backend of Window: the state its connection, window,
// presentation, events, clipboard and popup files share. Private to this
// library (and reached by tests only through X11WindowTestAccess): the public
// header shows no X11 type.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "ui/native/keymap.h"
#include "ui/native/native.h"
#include "ui/native/pixfmt/pixfmt.h"

namespace velkin::native {

// Frees what xcb hands over with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The largest image payload one request may carry, from the server's maximum
// request length in 4-byte units: the PutImage header takes 24 bytes.
constexpr size_t MaxRowsBytes(uint32_t maxRequestUnits) {
  return size_t{maxRequestUnits} * 4 - 24;
}
// Whole rows per PutImage: as many as fit, and at least one.
constexpr int RowsPerRequest(size_t maxRows, size_t rowBytes) {
  const size_t n = rowBytes == 0 ? 1 : maxRows / rowBytes;
  return n < 1 ? 1 : n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

struct X11Atoms {
  xcb_atom_t embed = 0;      // _XEMBED
  xcb_atom_t embedInfo = 0;  // _XEMBED_INFO
  xcb_atom_t clipboard = 0;  // CLIPBOARD
  xcb_atom_t utf8 = 0;       // UTF8_STRING
  xcb_atom_t targets = 0;    // TARGETS
  xcb_atom_t paste = 0;      // VELKIN_NATIVE_PASTE
  xcb_atom_t wmName = 39;    // WM_NAME
};

class X11Window;

// One connection and what every window on it shares.
struct X11Display {
  xcb_connection_t* conn = nullptr;
  const xcb_setup_t* setup = nullptr;
  xcb_screen_t* screen = nullptr;
  pixfmt::Visual visual;
  xcb_visualid_t visualId = 0;
  uint8_t depth = 0;
  xcb_colormap_t colormap = 0;
  size_t maxRows = 0;
  Keymap keymap;
  X11Atoms atoms;
  std::unordered_map<uint32_t, X11Window*> windows;
  bool passive = false;
  bool shm = false;     // the server offers MIT-SHM
  bool closed = false;  // the connection was closed by its window
  // Bytes written to the server when the last pump's round trip ended. A
  // pump after requests went out waits for the server to process them (one
  // round trip) so the events they cause are read in it; a pump with
  // nothing sent before it sends nothing and only reads what already
  // arrived. Counting what the connection wrote leaves no request uncounted.
  uint64_t written = 0;
  // Events were handled since then: what they caused (at the server or in
  // other clients) is read by the next pump after a round trip too.
  bool handled = false;
  std::thread drainer;  // passive mode: drops every event

  ~X11Display();
  // Stops the drainer and closes the connection; idempotent.
  void Disconnect();
  // The connection broke (server gone, protocol error): every request fails.
  bool Broken() const;
  // Requests went out since MarkSynced (queued ones are flushed first).
  bool SentSinceSync();
  // A round trip just ended: the server has read everything sent before it.
  void MarkSynced();
};

// Counts of requests the window sent, read by the tests of this library.
struct X11Stats {
  int putImages = 0;
  int shmPuts = 0;
  int configures = 0;
  int syncs = 0;  // round trips a pump made
};

class X11Window {
 public:
  // Connects and opens the child window of parent for w.
  static Result<std::unique_ptr<X11Window>> Open(Window* w, std::string_view platform,
                                                 uintptr_t parent, const Options& options);
  ~X11Window();

  void Close();
  bool Alive();
  Size GetSize() const { return {int32_t(width_), int32_t(height_)}; }
  Error Resize(Size size);
  // Converts and sends the areas of img; all of it when the retained frame
  // is not current or img is not the window's size.
  Error Present(const image::RGBA& img, std::span<const image::Rectangle> areas);
  int Pump(int limit);
  bool Hidden() const { return !unmapped_.empty() || obscured_; }
  int FileDescriptor() const;
  bool Capture();
  void ReleaseCapture();
  void Focus();
  void RequestFocus();
  void TakeFocus();
  bool ReturnFocus();
  bool HoldsFocus();
  Error SetClipboardText(std::string_view text);
  void RequestClipboardText();
  Result<std::unique_ptr<Window>> OpenPopup(const PopupOptions& options);

 private:
  friend struct X11Display;
  friend class X11WindowTestAccess;  // defined where only tests see it
  X11Window() = default;
  Error OpenChild(uintptr_t parent, const Options& options);
  Error LoadKeymap();
  void InternAtoms();
  Error CreateGc();
  Error SetProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                    const void* data);
  Error Translate(xcb_generic_error_t* err);
  Error Check(xcb_void_cookie_t cookie);
  Error ConnectionError();
  void CloseChild();
  void ClosePopup();
  void Sync();
  Error SendRows(xcb_drawable_t drawable, int y0, int y1);
  Error SendArea(xcb_drawable_t drawable, image::Rectangle area);
  Error PresentPassive();
  // The handler's answer; false without a handler.
  bool Deliver(const Event& e);
  void SendEmbedMessage(uint32_t opcode);
  // The window the server's focus is on (0 for none, 1 for PointerRoot), or
  // nothing when the query fails.
  std::optional<uint32_t> FocusWindow();
  // Hands a key event the handler did not use to the host's window.
  void ForwardKey(const xcb_key_press_event_t* k);
  void Dispatch(xcb_generic_event_t* ev);
  // Selects the structure of every ancestor up to the root, so that an
  // ancestor unmapped (a host hiding its window) is heard of.
  void WatchAncestors(uint32_t parent);
  // An ancestor was mapped or unmapped; true when it is one of this window's.
  bool AncestorMapped(uint32_t ancestor, bool mapped);
  // Delivers kHidden or kShown when Hidden() changed from was.
  void VisibilityChanged(bool was);
  void DispatchClientMessage(const xcb_client_message_event_t* ev);
  void ServeSelection(const xcb_selection_request_event_t* ev);
  void ReceiveSelection(const xcb_selection_notify_event_t* ev);
  void DestroyRequestor();
  bool AttachShm(size_t size);
  // Detaches the segment; a spare one stays mapped for the next window of
  // the process to attach (see AttachShm).
  void ReleaseShm(bool spare = false);
  void WaitShm();

  std::shared_ptr<X11Display> d_;
  Window* w_ = nullptr;
  uint32_t id_ = 0;
  uint32_t gc_ = 0;
  int64_t width_ = 0;
  int64_t height_ = 0;
  InputMask input_ = 0;
  bool dead_ = false;
  bool passive_ = false;
  bool popup_ = false;
  bool closedBackend_ = false;
  bool destroyedSent_ = false;  // kDestroyed was delivered
  std::vector<Window*> popups_;
  // The retained frame lives in a shared-memory segment the server reads
  // directly when it can, otherwise in frame_.
  struct SharedSegment {
    uint32_t seg = 0;
    uint8_t* addr = nullptr;
    size_t size = 0;
    int id = -1;           // the system's name for it
    bool pending = false;  // a ShmPutImage may still be reading it
  };
  std::vector<uint8_t> frame_;
  uint8_t* frameData_ = nullptr;
  size_t frameSize_ = 0;
  SharedSegment shm_;
  std::vector<uint8_t> gather_;  // an area's rows packed for PutImage
  bool shmAllowed_ = true;
  bool frameOK_ = false;
  uint32_t embedder_ = 0;
  uint32_t parent_ = 0;
  std::vector<uint32_t> ancestors_;  // parent first, the root excluded
  std::vector<uint32_t> unmapped_;   // ancestors unmapped since the window opened
  bool obscured_ = false;            // VisibilityNotify: fully obscured
  // Where TakeFocus found the focus (None 0 and PointerRoot 1 included) and
  // whether it holds a focus taken that way.
  uint32_t focusFrom_ = 0;
  bool focusTaken_ = false;
  // Key codes whose press went on to the host, so their release follows.
  std::bitset<256> forwardedDown_;
  int forwarded_ = 0;
  std::string copied_;
  uint32_t pasteRequestor_ = 0;
  uint32_t pasteTarget_ = 0;
  X11Stats stats_;
};

}  // namespace velkin::native
