/*
 * Puts an editor view and its run-loop handlers behind C function tables, so the host can drive
 * them as VST 3 interfaces. Calls flow both ways: a host call enters through a table slot, which
 * recovers the object and forwards its handle to the instance layer, while the editor reaches the
 * host through kHostCalls, which goes by way of the frame stored by setFrame. Without a frame
 * those calls fail softly. NewPlugView ties the two directions together at creation. Timers and
 * watches carry their own counts and run-loop references, so they can outlive the call that stops
 * them.
 */
#include "bridge/plug_view.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "instance/view_callins.h"

namespace velkin::bridge {

namespace {

using instance::kFalse;
using instance::kOk;

bool SameIID(const Steinberg_TUID a, const Steinberg_TUID b) {
  return std::memcmp(a, b, sizeof(Steinberg_TUID)) == 0;
}

PlugView* FromView(void* self) {
  return static_cast<PlugView*>(self);
}

// The scale face sits inside PlugView at a non-zero offset, so casting its pointer to PlugView
// would be wrong; the back pointer set in NewPlugView leads to the view.
PlugView* FromScale(void* self) {
  return static_cast<ViewScale*>(self)->view;
}

// Relaxed order is enough, because whoever adds a reference already relies on one that keeps the
// object alive. Returns the new count: fetch_add yields the old value, hence the + 1.
uint32_t AddRef(PlugView* v) {
  return v->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Runs once the count is zero. The instance-layer view goes first, while the frame and owner
// references are still held. The explicit destructor call and free mirror the calloc and placement
// new in NewPlugView.
void Destroy(PlugView* v) {
  instance::PlugViewDestroy(v->viewHandle);
  if (v->frame) v->frame->lpVtbl->release(v->frame);
  // Copied out because v's memory is already gone when the owner is released.
  Steinberg_Vst_IEditController* owner = v->owner;
  v->~PlugView();
  std::free(v);
  // Last: the controller reference may be what keeps the whole instance.
  if (owner) owner->lpVtbl->release(owner);
}

// fetch_sub returns the count before the drop: from 2 it gives left = 1 and the view lives on,
// from 1 it gives 0 and the view is destroyed. The acquire-release order makes other threads'
// earlier writes visible to the thread that destroys. Callers must not touch v afterwards unless
// they hold another reference.
uint32_t Release(PlugView* v) {
  const uint32_t left = v->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) Destroy(v);
  return left;
}

// Both faces answer through here, so asking either one for FUnknown yields the same pointer, as
// the identity rule of COM-style interfaces requires. The scale face is offered only when view
// creation set the scalable flag.
Steinberg_tresult QueryInterface(PlugView* v, const Steinberg_TUID iid, void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (!iid) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_IPlugView_iid)) {
    *obj = v;
  } else if (v->scalable && SameIID(iid, Steinberg_IPlugViewContentScaleSupport_iid)) {
    *obj = &v->scale;
  } else {
    return Steinberg_kNoInterface;
  }
  // One count serves both faces, so the reference goes to the view even when obj points at its
  // scale face.
  AddRef(v);
  return kOk;
}

// ---- IPlugView ----

Steinberg_tresult view_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return QueryInterface(FromView(self), iid, obj);
}
Steinberg_uint32 view_addRef(void* self) {
  return AddRef(FromView(self));
}
Steinberg_uint32 view_release(void* self) {
  return Release(FromView(self));
}
Steinberg_tresult view_isPlatformTypeSupported(void* self, Steinberg_FIDString type) {
  return instance::PlugViewSupportsPlatform(FromView(self)->viewHandle, type);
}
// The parent window crosses into the instance layer as a plain integer; type says which kind of
// window it is.
Steinberg_tresult view_attached(void* self, void* parent, Steinberg_FIDString type) {
  return instance::PlugViewAttach(FromView(self)->viewHandle, reinterpret_cast<uintptr_t>(parent),
                                  type);
}
Steinberg_tresult view_removed(void* self) {
  return instance::PlugViewRemove(FromView(self)->viewHandle);
}
Steinberg_tresult view_onWheel(void* self, float distance) {
  return instance::PlugViewWheel(FromView(self)->viewHandle, distance);
}
// Key down and key up share one call-in; the last argument, true here and false in onKeyUp, tells
// them apart.
Steinberg_tresult view_onKeyDown(void* self, Steinberg_char16 key, Steinberg_int16 keyCode,
                                 Steinberg_int16 modifiers) {
  return instance::PlugViewKey(FromView(self)->viewHandle, key, keyCode, modifiers, true);
}
Steinberg_tresult view_onKeyUp(void* self, Steinberg_char16 key, Steinberg_int16 keyCode,
                               Steinberg_int16 modifiers) {
  return instance::PlugViewKey(FromView(self)->viewHandle, key, keyCode, modifiers, false);
}
Steinberg_tresult view_getSize(void* self, Steinberg_ViewRect* rect) {
  return instance::PlugViewGetSize(FromView(self)->viewHandle, rect);
}
Steinberg_tresult view_onSize(void* self, Steinberg_ViewRect* rect) {
  return instance::PlugViewResize(FromView(self)->viewHandle, rect);
}
Steinberg_tresult view_onFocus(void* self, Steinberg_TBool state) {
  return instance::PlugViewFocus(FromView(self)->viewHandle, state != 0);
}
// A null frame just drops the stored one. Setting the same frame again returns early, so the view
// keeps exactly one reference to it.
Steinberg_tresult view_setFrame(void* self, Steinberg_IPlugFrame* frame) {
  PlugView* v = FromView(self);
  if (frame == v->frame) return kOk;
  // The new frame is referenced and stored before the old one is released, so v->frame never
  // points at a frame whose reference has been given up.
  if (frame) frame->lpVtbl->addRef(frame);
  Steinberg_IPlugFrame* old = v->frame;
  v->frame = frame;
  if (old) old->lpVtbl->release(old);
  return kOk;
}
Steinberg_tresult view_canResize(void* self) {
  return instance::PlugViewCanResize(FromView(self)->viewHandle);
}
Steinberg_tresult view_checkSizeConstraint(void* self, Steinberg_ViewRect* rect) {
  return instance::PlugViewConstrainSize(FromView(self)->viewHandle, rect);
}

// ---- IPlugViewContentScaleSupport ----

Steinberg_tresult viewScale_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  return QueryInterface(FromScale(self), iid, obj);
}
Steinberg_uint32 viewScale_addRef(void* self) {
  return AddRef(FromScale(self));
}
Steinberg_uint32 viewScale_release(void* self) {
  return Release(FromScale(self));
}
Steinberg_tresult viewScale_setContentScaleFactor(
    void* self, Steinberg_IPlugViewContentScaleSupport_ScaleFactor factor) {
  return instance::PlugViewScale(FromScale(self)->viewHandle, factor);
}

// Entries are matched by position, so their order must follow the interface's table declaration.
constexpr Steinberg_IPlugViewVtbl kViewVtbl = {
    view_queryInterface,
    view_addRef,
    view_release,
    view_isPlatformTypeSupported,
    view_attached,
    view_removed,
    view_onWheel,
    view_onKeyDown,
    view_onKeyUp,
    view_getSize,
    view_onSize,
    view_onFocus,
    view_setFrame,
    view_canResize,
    view_checkSizeConstraint,
};

constexpr Steinberg_IPlugViewContentScaleSupportVtbl kViewScaleVtbl = {
    viewScale_queryInterface,
    viewScale_addRef,
    viewScale_release,
    viewScale_setContentScaleFactor,
};

// ---- PlugViewTimer (ITimerHandler) ----

uint32_t TimerAddRef(PlugViewTimer* t) {
  return t->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Frees only the handler itself. The run-loop reference is given back by StopPlugViewTimer or by
// the failure path of StartPlugViewTimer, because the host may hold the handler longer than that.
uint32_t TimerRelease(PlugViewTimer* t) {
  const uint32_t left = t->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    t->~PlugViewTimer();
    std::free(t);
  }
  return left;
}

Steinberg_tresult timer_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  if (!obj || !iid) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Linux_ITimerHandler_iid)) {
    *obj = self;
    TimerAddRef(static_cast<PlugViewTimer*>(self));
    return kOk;
  }
  return Steinberg_kNoInterface;
}
Steinberg_uint32 timer_addRef(void* self) {
  return TimerAddRef(static_cast<PlugViewTimer*>(self));
}
Steinberg_uint32 timer_release(void* self) {
  return TimerRelease(static_cast<PlugViewTimer*>(self));
}
void timer_onTimer(void* self) {
  auto* t = static_cast<PlugViewTimer*>(self);
  // A host that still holds the handler can call after the stop; the zeroed id turns such a late
  // tick into nothing.
  if (t->id == 0) return;
  // Our own hold: the tick may stop this very timer.
  TimerAddRef(t);
  instance::PlugViewTimerTick(t->id);
  TimerRelease(t);
}

constexpr Steinberg_Linux_ITimerHandlerVtbl kTimerVtbl = {
    timer_queryInterface,
    timer_addRef,
    timer_release,
    timer_onTimer,
};

// ---- PlugViewWatch (IEventHandler) ----

uint32_t WatchAddRef(PlugViewWatch* w) {
  return w->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t WatchRelease(PlugViewWatch* w) {
  const uint32_t left = w->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    w->~PlugViewWatch();
    std::free(w);
  }
  return left;
}

Steinberg_tresult watch_queryInterface(void* self, const Steinberg_TUID iid, void** obj) {
  if (!obj || !iid) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Linux_IEventHandler_iid)) {
    *obj = self;
    WatchAddRef(static_cast<PlugViewWatch*>(self));
    return kOk;
  }
  return Steinberg_kNoInterface;
}
Steinberg_uint32 watch_addRef(void* self) {
  return WatchAddRef(static_cast<PlugViewWatch*>(self));
}
Steinberg_uint32 watch_release(void* self) {
  return WatchRelease(static_cast<PlugViewWatch*>(self));
}
void watch_onFDIsSet(void* self, Steinberg_Linux_FileDescriptor) {
  auto* w = static_cast<PlugViewWatch*>(self);
  if (w->id == 0) return;
  // Our own hold: what it calls may stop this very watch.
  WatchAddRef(w);
  // Readiness goes through the same call-in as a timer tick; the handle in id selects what runs.
  // The descriptor argument is not needed, since each watch is made for one descriptor.
  instance::PlugViewTimerTick(w->id);
  WatchRelease(w);
}

constexpr Steinberg_Linux_IEventHandlerVtbl kWatchVtbl = {
    watch_queryInterface,
    watch_addRef,
    watch_release,
    watch_onFDIsSet,
};

// ---- the host calls the editor makes through its view ----

Steinberg_tresult RequestPlugViewResize(void* plugView, Steinberg_ViewRect rect) {
  PlugView* v = static_cast<PlugView*>(plugView);
  // Kept in a local with its own reference, as the host may call setFrame from inside resizeView
  // and replace v->frame. The view is held for the same span.
  Steinberg_IPlugFrame* frame = v->frame;
  if (!frame) return kFalse;
  frame->lpVtbl->addRef(frame);
  AddRef(v);
  // rect was taken by value, so whatever the host writes through the pointer stays in this copy.
  const Steinberg_tresult r =
      frame->lpVtbl->resizeView(frame, reinterpret_cast<Steinberg_IPlugView*>(v), &rect);
  frame->lpVtbl->release(frame);
  Release(v);  // may Destroy the view if the host let go of it meanwhile
  return r;
}

// Returns an opaque token for StopPlugViewTimer, or null when there is no frame, the frame offers
// no run loop, memory runs out or the host refuses the timer. The run loop is asked for through
// the frame, so setFrame must have come first.
void* StartPlugViewTimer(void* plugView, uintptr_t tick, uint64_t milliseconds) {
  PlugView* v = static_cast<PlugView*>(plugView);
  Steinberg_IPlugFrame* frame = v->frame;
  if (!frame || !frame->lpVtbl->queryInterface) return nullptr;
  void* obj = nullptr;
  if (frame->lpVtbl->queryInterface(frame, Steinberg_Linux_IRunLoop_iid, &obj) != kOk || !obj) {
    return nullptr;
  }
  auto* loop = static_cast<Steinberg_Linux_IRunLoop*>(obj);
  void* mem = std::calloc(1, sizeof(PlugViewTimer));
  if (!mem) {
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  // The starting count of 1 belongs to the editor and is dropped by StopPlugViewTimer. The
  // reference gained from queryInterface moves into the loop field.
  auto* t = new (mem) PlugViewTimer{&kTimerVtbl, loop, {1}, tick};
  if (loop->lpVtbl->registerTimer(loop, reinterpret_cast<Steinberg_Linux_ITimerHandler*>(t),
                                  milliseconds) != kOk) {
    // Cleared before the release, so the handler stays inert should the loop have kept a reference
    // despite refusing.
    t->id = 0;
    TimerRelease(t);
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  return t;
}

// Call once for each token from StartPlugViewTimer: it gives up the editor's reference, so the
// token is dead afterwards.
void StopPlugViewTimer(void* timer) {
  auto* t = static_cast<PlugViewTimer*>(timer);
  // Zeroed before unregistering, so a tick arriving during that call does nothing.
  t->id = 0;
  Steinberg_Linux_IRunLoop* loop = t->loop;
  t->loop = nullptr;
  loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<Steinberg_Linux_ITimerHandler*>(t));
  loop->lpVtbl->release(loop);
  TimerRelease(t);
}

void* WatchPlugViewFd(void* plugView, uintptr_t ready, int fd) {
  PlugView* v = static_cast<PlugView*>(plugView);
  Steinberg_IPlugFrame* frame = v->frame;
  // A negative descriptor is refused before anything is acquired.
  if (!frame || !frame->lpVtbl->queryInterface || fd < 0) return nullptr;
  void* obj = nullptr;
  if (frame->lpVtbl->queryInterface(frame, Steinberg_Linux_IRunLoop_iid, &obj) != kOk || !obj) {
    return nullptr;
  }
  auto* loop = static_cast<Steinberg_Linux_IRunLoop*>(obj);
  void* mem = std::calloc(1, sizeof(PlugViewWatch));
  if (!mem) {
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  auto* w = new (mem) PlugViewWatch{&kWatchVtbl, loop, {1}, ready};
  // A run loop with an empty registration slot is treated like one that refuses, with the same
  // cleanup.
  if (!loop->lpVtbl->registerEventHandler ||
      loop->lpVtbl->registerEventHandler(loop, reinterpret_cast<Steinberg_Linux_IEventHandler*>(w),
                                         fd) != kOk) {
    w->id = 0;
    WatchRelease(w);
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  return w;
}

// Follows the order of StopPlugViewTimer: silence the handler, unregister it, then drop the loop
// and the editor's reference.
void UnwatchPlugViewFd(void* watch) {
  auto* w = static_cast<PlugViewWatch*>(watch);
  w->id = 0;
  Steinberg_Linux_IRunLoop* loop = w->loop;
  w->loop = nullptr;
  loop->lpVtbl->unregisterEventHandler(loop, reinterpret_cast<Steinberg_Linux_IEventHandler*>(w));
  loop->lpVtbl->release(loop);
  WatchRelease(w);
}

constexpr instance::PlugViewHostCalls kHostCalls = {
    RequestPlugViewResize, StartPlugViewTimer, StopPlugViewTimer,
    WatchPlugViewFd,       UnwatchPlugViewFd,
};

}  // namespace

Steinberg_IPlugView* NewPlugView(uintptr_t instance,
                                 Steinberg_Vst_IEditController* owner) noexcept {
  void* mem = std::calloc(1, sizeof(PlugView));
  if (!mem) return nullptr;
  auto* v = new (mem) PlugView{};
  // Creation receives v before its tables and count are set. The frame is still null at this
  // point, so a resize, timer or watch request made from inside it would just fail.
  const instance::ViewHandle h =
      instance::EditControllerCreateView(instance, v, &kHostCalls, &v->scalable);
  if (h == 0) {
    // Nothing but the memory has been acquired yet, so it is freed directly instead of through
    // Destroy.
    v->~PlugView();
    std::free(v);
    return nullptr;
  }
  v->iface = &kViewVtbl;
  v->scale = {&kViewScaleVtbl, v};
  v->references.store(1, std::memory_order_relaxed);
  v->viewHandle = h;
  v->owner = owner;
  // Taken only on success, so a failed creation leaves the owner's count alone. owner must not be
  // null.
  owner->lpVtbl->addRef(owner);
  return reinterpret_cast<Steinberg_IPlugView*>(v);
}

}  // namespace velkin::bridge
