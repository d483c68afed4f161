/*
 * Puts a checked, closable window in front of the X11 backend and passes calls on to it. Open
 * validates the size, stores the handler and then creates the backend, whose events reach that
 * handler, chiefly while Pump runs. Calls that may write to the server hold a PipeGuard for their
 * length; Size, Hidden and FileDescriptor do without one. Once Close has set closed_, later calls
 * leave the backend alone and return ErrClosed or a neutral value such as false, 0 or an empty
 * size.
 */
#include <signal.h>

#include <cmath>

#include "ui/native/native.h"
#include "ui/native/x11_window.h"

namespace velkin::native {

const Error ErrClosed = Error::New("native: window closed");
const Error ErrUnsupported = Error::New("native: unsupported");
const Error ErrParentGone = Error::New("native: parent window is gone");
const Error ErrConnectionLost = Error::New("native: X11 connection lost");

namespace {

const Error ErrInvalidParent = Error::New("native: invalid parent or size");
const Error ErrInvalidSize = Error::New("native: invalid size");
constexpr int32_t kMaxSide = 65535;

// Writing to the socket of a server that has gone raises SIGPIPE, whose
// default action would end the host. While a window talks to the server the
// signal is blocked on this thread, and one it raised is taken off again.
class PipeGuard {
 public:
  PipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending here was not raised under this guard, so the destructor leaves it
    // queued.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~PipeGuard() {
    if (!wasPending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      // The zero timeout only polls, and the loop ends when no SIGPIPE is pending. It must run
      // before the mask is restored, as unblocking a pending SIGPIPE would deliver it.
      while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
      }
    }
    // Restoring the saved mask instead of unblocking lets guards nest: when a handler called from
    // Pump calls another method here, SIGPIPE stays blocked until the outer guard ends.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeGuard(const PipeGuard&) = delete;
  PipeGuard& operator=(const PipeGuard&) = delete;

 private:
  sigset_t old_{};
  bool wasPending_ = false;
};

}  // namespace

Result<std::unique_ptr<Window>> Window::Open(std::string_view platform, uintptr_t parent,
                                             Options options) {
  // X window sizes are 16-bit: a larger one would be cut silently.
  if (parent == 0 || options.size.width <= 0 || options.size.height <= 0 ||
      options.size.width > kMaxSide || options.size.height > kMaxSide) {
    return std::unexpected(ErrInvalidParent);
  }
  PipeGuard guard;
  std::unique_ptr<Window> w(new Window());
  w->handler_ = options.handler;
  auto backend = X11Window::Open(w.get(), platform, parent, options);
  // On failure w is destroyed without a backend, which is why Close tests backend_.
  if (!backend) return std::unexpected(backend.error());
  w->backend_ = std::move(*backend);
  return w;
}

Window::~Window() {
  Close();
}

void Window::Close() {
  if (closed_) return;
  // Set before the backend closes, so a nested Close returns at once and X11Window::Deliver drops
  // events raised during teardown.
  closed_ = true;
  PipeGuard guard;
  if (backend_) backend_->Close();
}

bool Window::Alive() {
  if (closed_) return false;
  PipeGuard guard;
  return backend_->Alive();
}

native::Size Window::Size() const {
  return closed_ ? native::Size{} : backend_->GetSize();
}

double Window::BackingScale() const {
  return 1;
}

image::Point Window::BackingSize() const {
  const native::Size s = Size();
  // Adding 0.5 before cutting rounds to the nearest pixel: 301 at scale 1 gives 301.5, cut to 301.
  const double scale = BackingScale();
  return {static_cast<int>(std::trunc(s.width * scale + 0.5)),
          static_cast<int>(std::trunc(s.height * scale + 0.5))};
}

Error Window::Resize(native::Size size) {
  if (closed_) return ErrClosed;
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide) {
    return ErrInvalidSize;
  }
  PipeGuard guard;
  return backend_->Resize(size);
}

Error Window::Present(const image::RGBA& img) {
  return PresentRect(img, img.rect);
}

Error Window::PresentRect(const image::RGBA& img, image::Rectangle dirty) {
  return PresentRects(img, std::span(&dirty, 1));
}

Error Window::PresentRects(const image::RGBA& img, std::span<const image::Rectangle> dirty) {
  // A frame arriving after Close counts as success, while Resize reports ErrClosed.
  if (closed_) return {};
  PipeGuard guard;
  return backend_->Present(img, dirty);
}

int Window::FileDescriptor() const {
  return closed_ || !backend_ ? -1 : backend_->FileDescriptor();
}

bool Window::Hidden() const {
  return !closed_ && backend_ && backend_->Hidden();
}

// No member is read after the backend returns, since a handler run by the pump may destroy this
// window; the guard lives on the stack and still restores the mask.
int Window::Pump(int limit) {
  if (closed_) return 0;
  PipeGuard guard;
  return backend_->Pump(limit);
}

bool Window::Capture() {
  if (closed_) return false;
  PipeGuard guard;
  return backend_->Capture();
}

void Window::ReleaseCapture() {
  if (closed_) return;
  PipeGuard guard;
  backend_->ReleaseCapture();
}

void Window::Focus() {
  if (closed_) return;
  PipeGuard guard;
  backend_->Focus();
}

void Window::RequestFocus() {
  if (closed_) return;
  PipeGuard guard;
  backend_->RequestFocus();
}

void Window::TakeFocus() {
  if (closed_) return;
  PipeGuard guard;
  backend_->TakeFocus();
}

bool Window::ReturnFocus() {
  if (closed_) return false;
  PipeGuard guard;
  return backend_->ReturnFocus();
}

bool Window::HoldsFocus() {
  if (closed_) return false;
  PipeGuard guard;
  return backend_->HoldsFocus();
}

Error Window::SetClipboardText(std::string_view text) {
  if (closed_) return ErrClosed;
  PipeGuard guard;
  return backend_->SetClipboardText(text);
}

void Window::RequestClipboardText() {
  if (closed_) return;
  PipeGuard guard;
  backend_->RequestClipboardText();
}

Result<std::unique_ptr<Window>> Window::OpenPopup(PopupOptions options) {
  if (closed_) return std::unexpected(ErrClosed);
  PipeGuard guard;
  return backend_->OpenPopup(options);
}

}  // namespace velkin::native
