// What the tests and benchmarks of the native window read from its X11
// backend: the window's id, the requests it counted, the retained frame. The
// product's headers carry no test-only member; this header, seen only by
// targets that link the test X host, is the one way in.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/native/native.h"
#include "ui/native/x11_window.h"

namespace velkin::native {

class X11WindowTestAccess {
 public:
  explicit X11WindowTestAccess(const Window& w) : b_(w.backend_.get()) {}

  // The window has a backend (it was opened and not yet released).
  explicit operator bool() const { return b_ != nullptr; }
  uint32_t Id() const { return b_->id_; }
  const X11Stats& Stats() const { return b_->stats_; }
  const X11Display& Display() const { return *b_->d_; }
  std::vector<uint8_t> Frame() const { return {b_->frameData_, b_->frameData_ + b_->frameSize_}; }
  bool SharedFrame() const { return b_->shm_.addr != nullptr; }
  // The server's name for the shared-memory segment (0 without one).
  uint32_t Segment() const { return b_->shm_.seg; }
  // The system's name for it (-1 without one) and its size in bytes.
  int SystemSegment() const { return b_->shm_.id; }
  size_t SegmentSize() const { return b_->shm_.size; }
  // Presents through PutImage only, as when the server has no MIT-SHM.
  void DisableSharedMemory() const {
    b_->ReleaseShm();
    b_->shmAllowed_ = false;
    b_->frameSize_ = 0;
  }
  bool FrameOk() const { return b_->frameOK_; }
  uint32_t Embedder() const { return b_->embedder_; }
  // The window TakeFocus took the focus from (0 when it holds none).
  uint32_t FocusTakenFrom() const { return b_->focusFrom_; }
  int ForwardedKeys() const { return b_->forwarded_; }

 private:
  X11Window* b_;
};

// The test view of w's backend; found by argument lookup, so a test writes
// Backend(*window).Id().
inline X11WindowTestAccess Backend(const Window& w) {
  return X11WindowTestAccess(w);
}

}  // namespace velkin::native
