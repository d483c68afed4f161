#include "ui/editorkit/editorkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velkin::editorkit {

const Error ErrInvalidAttachment = Error::New("editorkit: invalid attachment");
const Error ErrRemovedDuringTimer = Error::New("editorkit: view removed during timer registration");
const Error ErrRemovedDuringAttach = Error::New("editorkit: view removed during attachment");
const Error ErrParentDestroyed = Error::New("editorkit: parent destroyed during attachment");
const Error ErrInvalidSize = Error::New("editorkit: invalid size");
const Error ErrFixedSize = Error::New("editorkit: the editor has a fixed size");
const Error ErrScalingNotSupported = Error::New("editorkit: content scaling not supported");
const Error ErrScaleOutOfRange = Error::New("editorkit: scale out of range");

namespace {

using native::EventKind;

// Rounds half away from zero and saturates into 32 bits.
int32_t RoundToInt32(double v) {
  double r = std::round(v);
  if (!(r >= static_cast<double>(std::numeric_limits<int32_t>::min()))) {
    return std::numeric_limits<int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(r);
}

int TruncToInt(double v) {
  if (!(v > static_cast<double>(std::numeric_limits<int>::min()))) {
    return std::isnan(v) ? 0 : std::numeric_limits<int>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(v);
}

bool IsPointerKind(EventKind k) {
  return k >= EventKind::kPointerDown && k <= EventKind::kWheel;
}

image::Rectangle Join(const image::Rectangle& a, const image::Rectangle& b) {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// Clips rects to bounds, drops the empty ones and joins overlapping ones, so
// no pixel is converted or sent twice.
void Tidy(std::vector<image::Rectangle>& rects, image::Rectangle bounds) {
  size_t n = 0;
  for (const image::Rectangle& r : rects) {
    const image::Rectangle c = r.Intersect(bounds);
    if (!c.Empty()) rects[n++] = c;
  }
  rects.resize(n);
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        if (rects[i].Intersect(rects[j]).Empty()) continue;
        rects[i] = Join(rects[i], rects[j]);
        rects[j] = rects.back();
        rects.pop_back();
        joined = true;
        --j;
      }
    }
  }
}

}  // namespace

// The state behind one EditorView. Shared with the timer and window
// callbacks, which hold it only for the length of a call, so a view released
// by the host inside a callback is freed after the callback returns.
//
//   state      Attach ok       Remove / EventDestroyed
//   detached   -> attached     nothing
//   attached   invalid         -> detached (timer stopped, window closed)
class View : public std::enable_shared_from_this<View> {
 public:
  View(EditorContext ctx, std::shared_ptr<Content> content, Options opts)
      : ctx_(std::move(ctx)),
        content_(std::move(content)),
        attacher_(dynamic_cast<Attacher*>(content_.get())),
        ticker_(dynamic_cast<Ticker*>(content_.get())),
        hostKeys_(dynamic_cast<HostKeys*>(content_.get())),
        opts_(std::move(opts)),
        kit_(this) {
    if (opts_.tick <= std::chrono::nanoseconds::zero()) opts_.tick = kDefaultTick;
    if (opts_.minScale <= 0) opts_.minScale = kDefaultMinScale;
    if (opts_.maxScale <= 0) opts_.maxScale = kDefaultMaxScale;
    size_ = target_ = content_->LogicalSize();
  }

  bool SupportsPlatform(EditorPlatform p) const {
    if (p != native::kPlatformX11) return false;
    return opts_.platforms.empty() ||
           std::find(opts_.platforms.begin(), opts_.platforms.end(), p) != opts_.platforms.end();
  }

  EditorSize InitialSize() const { return target_; }

  Error Attach(EditorPlatform p, uintptr_t parent) {
    if (!SupportsPlatform(p) || parent == 0 || win_) return ErrInvalidAttachment;
    const uint64_t gen = ++gen_;

    native::Options o;
    o.size = {size_.width, size_.height};
    o.title = opts_.title;
    o.input = opts_.input;
    o.x11Passive = false;
    // Until the next frame covers it, a part an embedder uncovers shows
    // the surround colour rather than black.
    o.background = opts_.surround;
    o.handler = [weak = weak_from_this()](native::Window& w, const native::Event& e) {
      auto self = weak.lock();
      return self ? self->HandleEvent(w, e) : false;
    };
    auto opened = native::Window::Open(p, parent, std::move(o));
    if (!opened) return opened.error();
    win_ = std::shared_ptr<native::Window>(std::move(*opened));

    auto started = ctx_.StartTimer(opts_.tick, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Tick();
    });
    if (gen_ != gen) {
      if (started && *started) (*started)();
      return ErrRemovedDuringTimer;
    }
    if (!started) {
      Remove();
      return started.error();
    }
    stop_ = std::move(*started);

    // Input is handled when it arrives where the host's loop can watch the
    // connection; the timer's pumps then only catch what a reply wait read.
    auto watched = ctx_.WatchFd(win_->FileDescriptor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Input();
    });
    if (gen_ != gen) {
      if (watched && *watched) (*watched)();
      return ErrRemovedDuringTimer;
    }
    if (watched) unwatch_ = std::move(*watched);

    // A scale accepted while detached changed the size the host was told;
    // let the host know again now that it has a window for us.
    if (announce_) {
      announce_ = false;
      const EditorSize wanted = target_;
      if (Error err = ctx_.RequestResize(wanted); err && gen_ == gen && target_ == wanted) {
        target_ = size_;
      }
    }
    if (gen_ != gen) return ErrRemovedDuringAttach;
    if (!win_ || win_->Closed() || !win_->Alive()) {
      Remove();
      return ErrParentDestroyed;
    }
    if (attacher_) {
      attacher_->Attached(kit_);
      if (gen_ != gen) return ErrRemovedDuringAttach;
    }
    dirty_ = true;
    Flush();
    return {};
  }

  void Remove() {
    if (!win_) return;
    // The next window opens at the view's own size; the host hears of it.
    if (embedded_) {
      embedded_ = false;
      ctx_.Sized(size_);
    }
    StopFunc stop = std::move(stop_);
    stop_ = nullptr;
    StopFunc unwatch = std::move(unwatch_);
    unwatch_ = nullptr;
    gen_++;
    std::shared_ptr<native::Window> win = std::move(win_);
    win_.reset();
    frame_ = Frame{};
    surround_ = image::RGBA{};
    surroundOk_ = false;
    whole_ = true;
    if (stop) stop();
    if (unwatch) unwatch();
    // Closed here but freed when the last holder lets go: Remove may run
    // inside the window's own Pump.
    if (!win->Closed()) win->Close();
    EndTrackedDrags();
    if (attacher_) attacher_->Detached(kit_);
  }

  Error Resize(EditorSize s) {
    if (s.width <= 0 || s.height <= 0) return ErrInvalidSize;
    if (!opts_.constrain && s != target_) return ErrFixedSize;
    if (win_) {
      if (Error err = win_->Resize({s.width, s.height})) return err;
    }
    size_ = s;
    embedded_ = false;
    if (opts_.constrain) target_ = s;
    dirty_ = true;
    whole_ = true;
    Flush();
    return {};
  }

  Error SetScaleFactor(float factor) {
    const double f = factor;
    if (!opts_.scalable) {
      if (f == 1) return {};
      return ErrScalingNotSupported;
    }
    if (!(f >= opts_.minScale && f <= opts_.maxScale)) return ErrScaleOutOfRange;
    const uint64_t gen = gen_;
    const EditorSize oldTarget = target_;
    const double oldScale = scale_;
    const EditorSize logical = content_->LogicalSize();
    const EditorSize next{RoundToInt32(logical.width * f), RoundToInt32(logical.height * f)};
    target_ = next;
    scale_ = f;
    if (!win_) {
      // Detached: the host sizes its window from InitialSize before it
      // attaches, so the new target is the size the window will have.
      if (size_ != next) announce_ = true;
      size_ = next;
      return {};
    }
    if (next != size_) {
      if (Error err = ctx_.RequestResize(next)) {
        if (gen_ == gen && target_ == next && scale_ == f) {
          target_ = oldTarget;
          scale_ = oldScale;
        }
        return err;
      }
    }
    return {};
  }

  EditorSize ConstrainSize(EditorSize s) const {
    EditorSize c = opts_.constrain(s);
    c.width = std::max(c.width, 1);
    c.height = std::max(c.height, 1);
    return c;
  }

  void OnFocus(bool focused) {
    if (!win_) return;
    native::Event e;
    e.kind = focused ? EventKind::kFocusIn : EventKind::kFocusOut;
    HandleEvent(*win_, e);
  }

  bool OnKey(EditorKey key, bool down) {
    if (!win_ || !hostKeys_) return false;
    const uint64_t gen = gen_;
    const bool used = hostKeys_->HostKey(kit_, key, down);
    if (gen_ == gen) Flush();
    return used;
  }

  bool OnWheel(float distance) {
    if (!win_) return false;
    native::Event e;
    e.kind = EventKind::kWheel;
    e.wheelY = distance;
    e.x = pointer_.x;
    e.y = pointer_.y;
    return HandleEvent(*win_, e);
  }

  // ---- Kit ----

  void Invalidate() { dirty_ = true; }
  bool Capture() { return win_ && !win_->Closed() && win_->Capture(); }
  void ReleaseCapture() {
    if (win_ && !win_->Closed()) win_->ReleaseCapture();
  }
  void Track(ParamDrag* drag) {
    if (drag && std::find(tracked_.begin(), tracked_.end(), drag) == tracked_.end()) {
      tracked_.push_back(drag);
    }
  }
  native::Window* Window() const { return win_.get(); }
  uint64_t Painted() const { return painted_; }
  uint64_t Presented() const { return presented_; }
  uint64_t PresentedWhole() const { return presentedWhole_; }

 private:
  bool HandleEvent(native::Window& w, native::Event e) {
    if (!win_ || &w != win_.get()) return false;
    if (IsPointerKind(e.kind)) pointer_ = {TruncToInt(e.x), TruncToInt(e.y)};
    if (size_.width > 0 && size_.height > 0) {
      const EditorSize logical = content_->LogicalSize();
      e.x = logical.width * e.x / size_.width;
      e.y = logical.height * e.y / size_.height;
    }
    // Keeps the window alive if the content removes the view while it is
    // being delivered to.
    std::shared_ptr<native::Window> hold = win_;
    const uint64_t gen = gen_;
    switch (e.kind) {
      case EventKind::kFocusOut:
      case EventKind::kCaptureLost:
        EndTrackedDrags();
        break;
      case EventKind::kDestroyed:
        content_->Event(kit_, e);
        if (gen_ == gen) Remove();
        return true;
      case EventKind::kBackingChanged:
        dirty_ = true;
        whole_ = true;
        break;
      case EventKind::kHidden:
        // Nothing is painted or presented until it can be seen again.
        return true;
      case EventKind::kShown:
        // What was shown is gone: the whole frame at the tick's flush.
        dirty_ = true;
        whole_ = true;
        return true;
      case EventKind::kResized: {
        // The content keeps its size; the window around it changed.
        const native::Size ws = w.Size();
        embedded_ = ws.width != size_.width || ws.height != size_.height;
        ctx_.Sized({ws.width, ws.height});
        if (gen_ != gen) return true;
        dirty_ = true;
        whole_ = true;
        Flush();
        return true;
      }
      default:
        break;
    }
    const bool used = content_->Event(kit_, e);
    if (gen_ == gen) Flush();
    return used;
  }

  // The window's connection has something to read.
  void Input() {
    if (!win_) return;
    const uint64_t gen = gen_;
    std::shared_ptr<native::Window> w = win_;
    if (w->Closed()) return;
    w->Pump(kPumpBatch);
    if (gen_ != gen) return;
    Flush();
  }

  void Tick() {
    if (!win_) return;
    const uint64_t gen = gen_;
    std::shared_ptr<native::Window> w = win_;
    if (!w->Closed()) {
      w->Pump(kPumpBatch);
      if (gen_ != gen) return;
    }
    // A hidden window costs only its pump; the content catches up when shown.
    if (w->Hidden()) return;
    if (ticker_) {
      ticker_->Tick(kit_);
      if (gen_ != gen) return;
    }
    Flush();
  }

  void Flush() {
    if (!dirty_ || !win_ || win_->Hidden()) return;
    dirty_ = false;
    std::shared_ptr<native::Window> w = win_;
    image::Point px{0, 0};     // the content's frame
    image::Point whole{0, 0};  // the window's
    if (!w->Closed()) {
      const native::Size ws = w->Size();
      if (opts_.backingResolution) {
        const double scale = w->BackingScale();
        whole = w->BackingSize();
        px = {static_cast<int>(std::trunc(size_.width * scale + 0.5)),
              static_cast<int>(std::trunc(size_.height * scale + 0.5))};
      } else {
        whole = {ws.width, ws.height};
        px = {size_.width, size_.height};
      }
    }
    if (px.x <= 0 || px.y <= 0 || whole.x <= 0 || whole.y <= 0) return;
    bool fresh = false;
    if (frame_.rgba.rect != image::Rect(0, 0, px.x, px.y)) {
      frame_.rgba.Reset(image::Rect(0, 0, px.x, px.y));
      fresh = true;
    }
    const double scaleX = frame_.scaleX, scaleY = frame_.scaleY;
    frame_.logical = content_->LogicalSize();
    frame_.scaleX = static_cast<double>(px.x) / frame_.logical.width;
    frame_.scaleY = static_cast<double>(px.y) / frame_.logical.height;
    frame_.retained =
        !fresh && !whole_ && frame_.scaleX == scaleX && frame_.scaleY == scaleY && painted_ > 0;
    whole_ = false;
    frame_.partial = false;
    frame_.damage.clear();
    const uint64_t gen = gen_;
    content_->Paint(frame_);
    painted_++;
    if (gen_ != gen) return;
    if (!win_ || win_->Closed()) return;
    // A failed presentation shows up again at the next change; the window
    // reports a vanished parent through its events.
    if (frame_.partial && frame_.retained) {
      std::vector<image::Rectangle>& damage = frame_.damage;
      Tidy(damage, frame_.rgba.rect.Intersect(image::Rect(0, 0, whole.x, whole.y)));
      if (damage.empty()) return;  // the picture is as it was
      if (whole == px) {
        (void)win_->PresentRects(frame_.rgba, damage);
        presented_++;
        return;
      }
      if (surroundOk_ && surround_.rect == image::Rect(0, 0, whole.x, whole.y)) {
        for (const image::Rectangle& r : damage) {
          for (int y = r.min.y; y < r.max.y; ++y) {
            std::memcpy(surround_.pix.data() + surround_.PixOffset(r.min.x, y),
                        frame_.rgba.pix.data() + frame_.rgba.PixOffset(r.min.x, y),
                        static_cast<size_t>(r.Dx()) * 4);
          }
        }
        (void)win_->PresentRects(surround_, damage);
        presented_++;
        return;
      }
    }
    if (whole == px) {
      surroundOk_ = false;
      (void)win_->Present(frame_.rgba);
    } else {
      (void)win_->Present(Surround(whole));
      surroundOk_ = true;
    }
    presented_++;
    presentedWhole_++;
  }

  // The frame at the top left of a window-sized picture, the rest in the
  // surround colour.
  const image::RGBA& Surround(image::Point whole) {
    if (surround_.rect != image::Rect(0, 0, whole.x, whole.y)) {
      surround_.Reset(image::Rect(0, 0, whole.x, whole.y));
    }
    const image::Color c = opts_.surround;
    const uint8_t fill[4] = {c.r, c.g, c.b, c.a};
    const image::Rectangle inner = frame_.rgba.rect.Intersect(surround_.rect);
    const size_t innerBytes = static_cast<size_t>(inner.Dx()) * 4;
    for (int y = 0; y < whole.y; ++y) {
      uint8_t* row = surround_.pix.data() + surround_.PixOffset(0, y);
      int x0 = 0;
      if (y < inner.max.y && innerBytes > 0) {
        std::memcpy(row, frame_.rgba.pix.data() + frame_.rgba.PixOffset(0, y), innerBytes);
        x0 = inner.max.x;
      }
      for (int x = x0; x < whole.x; ++x) std::memcpy(row + 4 * static_cast<size_t>(x), fill, 4);
    }
    return surround_;
  }

  void EndTrackedDrags() {
    for (ParamDrag* d : tracked_) {
      if (!d->Active()) continue;
      d->End();
      if (win_ && !win_->Closed()) win_->ReleaseCapture();
    }
  }

  EditorContext ctx_;
  std::shared_ptr<Content> content_;
  Attacher* attacher_;
  Ticker* ticker_;
  HostKeys* hostKeys_;
  Options opts_;
  Kit kit_;
  std::shared_ptr<native::Window> win_;
  StopFunc stop_;
  StopFunc unwatch_;  // the host's watch on the window's connection, if it offers one
  uint64_t gen_ = 0;
  bool dirty_ = false;
  bool announce_ = false;
  double scale_ = 1;
  EditorSize size_;
  EditorSize target_;
  Frame frame_;
  image::RGBA surround_;  // the window's picture while it differs from the view's size
  // An embedder gave the window a size of its own, which the host was told.
  bool embedded_ = false;
  std::vector<ParamDrag*> tracked_;
  image::Point pointer_;
  uint64_t painted_ = 0;
  uint64_t presented_ = 0;
  uint64_t presentedWhole_ = 0;
  // The next paint is of the whole frame: what the frame retains is stale.
  bool whole_ = true;
  // surround_ holds the frame as last presented, around it the surround colour.
  bool surroundOk_ = false;
};

// ---- Kit --------------------------------------------------------------------

void Kit::Invalidate() {
  view_->Invalidate();
}
bool Kit::Capture() {
  return view_->Capture();
}
void Kit::ReleaseCapture() {
  view_->ReleaseCapture();
}
void Kit::Track(ParamDrag* drag) {
  view_->Track(drag);
}
native::Window* Kit::Window() const {
  return view_->Window();
}
uint64_t Kit::Painted() const {
  return view_->Painted();
}
uint64_t Kit::Presented() const {
  return view_->Presented();
}
uint64_t Kit::PresentedWhole() const {
  return view_->PresentedWhole();
}

// ---- the EditorView faces -----------------------------------------------------

namespace {

class ViewHandle : public EditorView,
                   public framework::EditorInput,
                   public framework::ScalableEditor {
 public:
  explicit ViewHandle(std::shared_ptr<View> v) : v_(std::move(v)) {}
  ~ViewHandle() override { v_->Remove(); }

  bool SupportsPlatform(EditorPlatform p) override { return v_->SupportsPlatform(p); }
  EditorSize InitialSize() override { return v_->InitialSize(); }
  Error Attach(EditorPlatform p, uintptr_t parent) override {
    auto hold = v_;
    return hold->Attach(p, parent);
  }
  void Remove() override {
    auto hold = v_;
    hold->Remove();
  }
  Error Resize(EditorSize s) override {
    auto hold = v_;
    return hold->Resize(s);
  }
  void OnFocus(bool focused) override {
    auto hold = v_;
    hold->OnFocus(focused);
  }
  bool OnKey(EditorKey key, bool down) override {
    auto hold = v_;
    return hold->OnKey(key, down);
  }
  bool OnWheel(float distance) override {
    auto hold = v_;
    return hold->OnWheel(distance);
  }
  Error SetScaleFactor(float factor) override {
    auto hold = v_;
    return hold->SetScaleFactor(factor);
  }

 protected:
  std::shared_ptr<View> v_;
};

class ResizableViewHandle final : public ViewHandle, public framework::ResizableEditor {
 public:
  using ViewHandle::ViewHandle;
  EditorSize ConstrainSize(EditorSize s) override { return v_->ConstrainSize(s); }
};

}  // namespace

std::unique_ptr<EditorView> New(EditorContext ctx, std::shared_ptr<Content> content,
                                Options options) {
  const bool resizable = static_cast<bool>(options.constrain);
  auto v = std::make_shared<View>(std::move(ctx), std::move(content), std::move(options));
  if (resizable) return std::make_unique<ResizableViewHandle>(std::move(v));
  return std::make_unique<ViewHandle>(std::move(v));
}

}  // namespace velkin::editorkit
