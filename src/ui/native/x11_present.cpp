// The X11 backend's presentation: frames converted into the window's visual
// and sent through shared memory or PutImage.
#include "ui/native/x11_window.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace velkin::native {

namespace {

const Error ErrRowTooLong = Error::New("native: X11 frame row exceeds request size");

// The largest segment of the windows that closed, mapped still, for the next
// window of the process to attach instead of making a new one: hosts close
// and open an editor again and again, and a new segment's first touch costs
// more than converting a frame into it. It is marked for removal like every
// segment, so it goes when the process ends.
struct Spare {
  int id = -1;
  uint8_t* addr = nullptr;
  size_t size = 0;
};
std::mutex spareLock;
Spare spareSegment;

// The spare when it holds at least size bytes (its addr null otherwise).
Spare TakeSpare(size_t size) {
  std::lock_guard hold(spareLock);
  if (spareSegment.addr == nullptr || spareSegment.size < size) return {};
  return std::exchange(spareSegment, {});
}

// Keeps a segment as the spare; the smaller of it and the one kept before is
// unmapped.
void KeepSpare(Spare s) {
  std::lock_guard hold(spareLock);
  if (spareSegment.addr == nullptr || s.size >= spareSegment.size) std::swap(s, spareSegment);
  if (s.addr != nullptr) shmdt(s.addr);
}

}  // namespace

// --- presentation ----------------------------------------------------------

Error X11Window::Present(const image::RGBA& img, std::span<const image::Rectangle> areas) {
  if (dead_) return ErrParentGone;
  if (Error err = ConnectionError()) return err;
  const pixfmt::Visual& v = d_->visual;
  const size_t rowBytes = v.Stride(int(width_));
  if (passive_ && rowBytes > d_->maxRows) return ErrRowTooLong;
  const size_t total = rowBytes * size_t(height_);
  if (frameSize_ != total || frameData_ == nullptr) {
    // A segment large enough is kept: a frame going back and forth between
    // two sizes touches no new memory, where a new segment's first touch
    // costs more than converting into it.
    const bool useShm = shmAllowed_ && d_->shm && !passive_;
    if (!useShm || shm_.addr == nullptr || shm_.size < total) {
      ReleaseShm();
      frame_.clear();
      frame_.shrink_to_fit();
      if (useShm) (void)AttachShm(total);
    }
    if (shm_.addr != nullptr) {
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
  const bool partial = frameOK_ && !passive_ && img.rect.Dx() == width_ &&
                       img.rect.Dy() == height_ && img.rect.min == image::Point{0, 0};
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
    xcb_shm_put_image(c, drawable, gc_, uint16_t(width_), uint16_t(height_), uint16_t(r.min.x),
                      uint16_t(r.min.y), uint16_t(r.Dx()), uint16_t(r.Dy()), int16_t(r.min.x),
                      int16_t(r.min.y), d_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_.seg, 0);
    ++stats_.shmPuts;
    shm_.pending = true;
    return ConnectionError();
  }
  // Whole rows go straight from the frame; a narrower area is gathered into
  // rows of its own width first.
  const bool full = r.min.x == 0 && r.max.x == width_;
  const size_t areaBytes = full ? rowBytes : d_->visual.Stride(r.Dx());
  const size_t offset = size_t(r.min.x) * (d_->visual.bitsPerPixel / 8);
  const size_t used = size_t(r.Dx()) * (d_->visual.bitsPerPixel / 8);
  const int per = RowsPerRequest(d_->maxRows, areaBytes);
  std::vector<xcb_void_cookie_t> cookies;
  for (int y = r.min.y; y < r.max.y; y += per) {
    const int h = std::min(per, r.max.y - y);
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
                                              uint16_t(r.Dx()), uint16_t(h), int16_t(r.min.x),
                                              int16_t(y), 0, d_->depth, len, data));
    } else {
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_, uint16_t(r.Dx()), uint16_t(h),
                    int16_t(r.min.x), int16_t(y), 0, d_->depth, len, data);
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
  // A popup's frame is small and its segment not kept: it leaves the spare
  // to the next editor window.
  if (const Spare s = popup_ ? Spare{} : TakeSpare(size); s.addr != nullptr) {
    // Linux lets the server attach a segment marked for removal while this
    // process still has it attached; a server that will not is given a new
    // segment instead.
    const uint32_t seg = xcb_generate_id(c);
    xcb_generic_error_t* err =
        seg == 0xFFFFFFFFu
            ? nullptr
            : xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(s.id), 1));
    if (seg != 0xFFFFFFFFu && err == nullptr && !d_->Broken()) {
      shm_ = {.seg = seg, .addr = s.addr, .size = s.size, .id = s.id};
      return true;
    }
    std::free(err);
    shmdt(s.addr);
    if (seg == 0xFFFFFFFFu || d_->Broken()) return false;
  }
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
  // The segment is about to be written whole: its pages are made present in
  // one call rather than faulted in one at a time (advice an older kernel
  // refuses, which then faults them in as before).
#if defined(MADV_POPULATE_WRITE)
  (void)madvise(addr, size, MADV_POPULATE_WRITE);
#endif
  shm_ = {.seg = seg, .addr = static_cast<uint8_t*>(addr), .size = size, .id = id};
  return true;
}

void X11Window::WaitShm() {
  // The server may still be reading rows this presentation will overwrite.
  if (!shm_.pending) return;
  shm_.pending = false;
  if (!d_->Broken()) Sync();
}

void X11Window::ReleaseShm(bool spare) {
  if (shm_.addr == nullptr) return;
  const bool live = d_ && d_->conn != nullptr && !d_->Broken();
  // A spare is written by the next window at once: the server must have read
  // what it was sent from it first.
  if (spare && live) WaitShm();
  // The server keeps its own attachment until it processes the detach, so
  // this side may unmap at once.
  if (live) xcb_shm_detach(d_->conn, shm_.seg);
  if (spare && live) {
    KeepSpare({.id = shm_.id, .addr = shm_.addr, .size = shm_.size});
  } else {
    shmdt(shm_.addr);
  }
  if (frameData_ == shm_.addr) {
    frameData_ = nullptr;
    frameSize_ = 0;
  }
  shm_ = {};
}

}  // namespace velkin::native
