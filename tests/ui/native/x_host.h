// The host's side of tests that need an X server: its own X connection, a parent
// window made the way a host makes one, fake input through XTEST, and
// read-back of what the window shows.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace velkin::native::testing {

template <typename T>
struct Freed {
  T* p = nullptr;
  explicit Freed(T* x) : p(x) {}
  ~Freed() { std::free(p); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class Host {
 public:
  explicit Host(const std::string& display);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Ok() const { return c_ != nullptr && xcb_connection_has_error(c_) == 0; }
  xcb_connection_t* Conn() const { return c_; }
  xcb_screen_t* Screen() const { return screen_; }
  xcb_window_t Root() const { return screen_->root; }

  // A mapped top-level window at (0, 0) on the root's visual, or with the
  // given depth and visual (a colormap is made for a visual not the root's).
  xcb_window_t CreateParent(int width, int height, uint8_t depth = 0, xcb_visualid_t visual = 0,
                            uint16_t cls = XCB_WINDOW_CLASS_INPUT_OUTPUT);
  // The first visual of the given depth and class, 0 if none.
  xcb_visualid_t FindVisual(uint8_t depth, uint8_t cls) const;
  void Destroy(xcb_window_t w);
  // Every request so far processed by the server.
  void Sync();

  // ZPixmap bytes of a rectangle of a window.
  std::vector<uint8_t> GetImage(xcb_window_t w, int x, int y, int width, int height);

  void MovePointer(int rootX, int rootY);
  void Button(uint8_t button, bool press);
  void Key(uint8_t keycode, bool press);
  // The first key code whose first keysym is sym, 0 if none.
  uint8_t Keycode(uint32_t sym);

  // Sends an event to w with SendEvent (propagate false, the given mask).
  void Send(xcb_window_t w, const void* event32, uint32_t mask = 0);
  xcb_atom_t Atom(const char* name);
  // Number of direct children of w.
  int Children(xcb_window_t w);
  // Waits (pumping nothing else) for an event of the given type on this
  // connection, up to about a second; null if none came.
  xcb_generic_event_t* WaitEvent(uint8_t type);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace velkin::native::testing
