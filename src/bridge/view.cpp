/*
 * Presents the plug-in's editor to a host as a reference-counted object with C-style vtables: free
 * functions recover the PlugView behind the host's pointer and forward to the plugin functions
 * through viewHandle. The view and its content-scale interface share one count, so a pointer to
 * either keeps the whole object alive. Calls the other way, from the editor to the host, go
 * through hostCalls and need the frame that the host set: it resizes the view and leads to the run
 * loop for timers. Timers are separately counted objects, and an id of 0 marks one as stopped.
 */
#include "bridge/view.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/view_callins.h"

namespace velkin::bridge {

namespace {

constexpr Steinberg_tresult kOk = Steinberg_kResultOk;
constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;

// The size is taken from the type because an array parameter decays to a pointer: sizeof(a) would
// compare just the first few bytes of the id.
bool sameIID(const Steinberg_TUID a, const Steinberg_TUID b) {
  return std::memcmp(a, b, sizeof(Steinberg_TUID)) == 0;
}

// The pointer given out for the view is the PlugView's own address, so iface, the vtable pointer,
// has to stay its first member.
PlugView* fromView(void* self) {
  return static_cast<PlugView*>(self);
}

// The scale interface sits inside the PlugView at a different address, so a plain cast would be
// wrong here; the back pointer set in NewPlugView leads to the view.
PlugView* fromScale(void* self) {
  return static_cast<ViewScale*>(self)->view;
}

// Relaxed order is enough, because whoever adds a reference already holds one and the increment
// publishes no other data.
uint32_t addRef(PlugView* v) {
  return v->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Runs when the count reaches zero. The editor goes first, while v and its frame still exist;
// owner is copied out because v is freed before the controller is released.
void destroy(PlugView* v) {
  plugin::PlugViewDestroy(v->viewHandle);
  if (v->frame) v->frame->lpVtbl->release(v->frame);
  Steinberg_Vst_IEditController* owner = v->owner;
  v->~PlugView();
  std::free(v);
  // Last: the controller reference may be what keeps the whole instance.
  if (owner) owner->lpVtbl->release(owner);
}

uint32_t release(PlugView* v) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes writes by other threads that let go earlier visible to
  // destroy.
  const uint32_t left = v->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) destroy(v);
  return left;
}

// Serves both interfaces, so asking either pointer for the same id gives the same address. Once
// obj is known to be valid, *obj is cleared, and a refused request leaves null there. On success
// the caller owns one new reference.
Steinberg_tresult queryInterface(PlugView* v, const Steinberg_TUID iid, void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (!iid) return Steinberg_kInvalidArgument;
  if (sameIID(iid, Steinberg_FUnknown_iid) || sameIID(iid, Steinberg_IPlugView_iid)) {
    *obj = v;
  } else if (v->scalable && sameIID(iid, Steinberg_IPlugViewContentScaleSupport_iid)) {
    *obj = &v->scale;
  } else {
    return Steinberg_kNoInterface;
  }
  addRef(v);
  return kOk;
}

// ---- IPlugView ----

Steinberg_tresult view_query_interface(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromView(self), iid, obj);
}
Steinberg_uint32 view_add_ref(void* self) {
  return addRef(fromView(self));
}
Steinberg_uint32 view_release(void* self) {
  return release(fromView(self));
}
Steinberg_tresult view_supports_platform(void* self, Steinberg_FIDString type) {
  return plugin::PlugViewSupportsPlatform(fromView(self)->viewHandle, type);
}
Steinberg_tresult view_attach(void* self, void* parent, Steinberg_FIDString type) {
  return plugin::PlugViewAttach(fromView(self)->viewHandle, reinterpret_cast<uintptr_t>(parent),
                                type);
}
Steinberg_tresult view_remove(void* self) {
  return plugin::PlugViewRemove(fromView(self)->viewHandle);
}
Steinberg_tresult view_wheel(void* self, float distance) {
  return plugin::PlugViewWheel(fromView(self)->viewHandle, distance);
}
Steinberg_tresult view_key_down(void* self, Steinberg_char16 key, Steinberg_int16 keyCode,
                                Steinberg_int16 modifiers) {
  return plugin::PlugViewKey(fromView(self)->viewHandle, key, keyCode, modifiers, true);
}
Steinberg_tresult view_key_up(void* self, Steinberg_char16 key, Steinberg_int16 keyCode,
                              Steinberg_int16 modifiers) {
  return plugin::PlugViewKey(fromView(self)->viewHandle, key, keyCode, modifiers, false);
}
Steinberg_tresult view_get_size(void* self, Steinberg_ViewRect* rect) {
  return plugin::PlugViewGetSize(fromView(self)->viewHandle, rect);
}
Steinberg_tresult view_resize(void* self, Steinberg_ViewRect* rect) {
  return plugin::PlugViewResize(fromView(self)->viewHandle, rect);
}
Steinberg_tresult view_focus(void* self, Steinberg_TBool state) {
  return plugin::PlugViewFocus(fromView(self)->viewHandle, state != 0);
}
// The new frame gains its reference before the old one loses its own, and the field changes in
// between, so v->frame does not name a frame already let go. Setting the same frame again leaves
// its count alone; null just drops the old one.
Steinberg_tresult view_set_frame(void* self, Steinberg_IPlugFrame* frame) {
  PlugView* v = fromView(self);
  if (frame == v->frame) return kOk;
  if (frame) frame->lpVtbl->addRef(frame);
  Steinberg_IPlugFrame* old = v->frame;
  v->frame = frame;
  if (old) old->lpVtbl->release(old);
  return kOk;
}
Steinberg_tresult view_can_resize(void* self) {
  return plugin::PlugViewCanResize(fromView(self)->viewHandle);
}
Steinberg_tresult view_constrain_size(void* self, Steinberg_ViewRect* rect) {
  return plugin::PlugViewConstrainSize(fromView(self)->viewHandle, rect);
}

// ---- IPlugViewContentScaleSupport ----

Steinberg_tresult view_scale_query_interface(void* self, const Steinberg_TUID iid, void** obj) {
  return queryInterface(fromScale(self), iid, obj);
}
Steinberg_uint32 view_scale_add_ref(void* self) {
  return addRef(fromScale(self));
}
Steinberg_uint32 view_scale_release(void* self) {
  return release(fromScale(self));
}
Steinberg_tresult view_scale_set(void* self,
                                 Steinberg_IPlugViewContentScaleSupport_ScaleFactor factor) {
  return plugin::PlugViewScale(fromScale(self)->viewHandle, factor);
}

// The entries are matched by position, so their order has to follow the interface's declaration.
constexpr Steinberg_IPlugViewVtbl view_vtable = {
    view_query_interface, view_add_ref,    view_release,        view_supports_platform,
    view_attach,          view_remove,     view_wheel,          view_key_down,
    view_key_up,          view_get_size,   view_resize,         view_focus,
    view_set_frame,       view_can_resize, view_constrain_size,
};

constexpr Steinberg_IPlugViewContentScaleSupportVtbl view_scale_vtable = {
    view_scale_query_interface,
    view_scale_add_ref,
    view_scale_release,
    view_scale_set,
};

// ---- PlugViewTimer (ITimerHandler) ----

uint32_t timerAddRef(PlugViewTimer* t) {
  return t->references.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The explicit destructor call and free mirror the calloc and placement new in startPlugViewTimer;
// delete would not match them.
uint32_t timerRelease(PlugViewTimer* t) {
  const uint32_t left = t->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    t->~PlugViewTimer();
    std::free(t);
  }
  return left;
}

Steinberg_tresult timer_query(void* self, const Steinberg_TUID iid, void** obj) {
  if (!obj || !iid) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (sameIID(iid, Steinberg_FUnknown_iid) || sameIID(iid, Steinberg_Linux_ITimerHandler_iid)) {
    *obj = self;
    timerAddRef(static_cast<PlugViewTimer*>(self));
    return kOk;
  }
  return Steinberg_kNoInterface;
}
Steinberg_uint32 timer_add_ref(void* self) {
  return timerAddRef(static_cast<PlugViewTimer*>(self));
}
Steinberg_uint32 timer_release(void* self) {
  return timerRelease(static_cast<PlugViewTimer*>(self));
}
void timer_tick(void* self) {
  auto* t = static_cast<PlugViewTimer*>(self);
  // A tick that arrives after the timer was stopped, or after its registration was refused, ends
  // here.
  if (t->id == 0) return;
  // Our own hold: the tick may stop this very timer.
  timerAddRef(t);
  plugin::PlugViewTimerTick(t->id);
  timerRelease(t);
}

constexpr Steinberg_Linux_ITimerHandlerVtbl timer_vtable = {
    timer_query,
    timer_add_ref,
    timer_release,
    timer_tick,
};

// ---- the host calls the editor makes through its view ----

Steinberg_tresult requestPlugViewResize(void* plugView, Steinberg_ViewRect rect) {
  PlugView* v = static_cast<PlugView*>(plugView);
  Steinberg_IPlugFrame* frame = v->frame;
  if (!frame) return kFalse;
  // The host may set another frame or release the view from inside resizeView, so both objects are
  // held until the call returns.
  frame->lpVtbl->addRef(frame);
  addRef(v);
  const Steinberg_tresult r =
      frame->lpVtbl->resizeView(frame, reinterpret_cast<Steinberg_IPlugView*>(v), &rect);
  frame->lpVtbl->release(frame);
  release(v);  // may destroy the view if the host let go of it meanwhile
  return r;
}

// Returns a handle for stopPlugViewTimer, or null when there is no frame, no run loop or no
// memory, or when the host refuses the timer. The tick value becomes the id passed on at each
// tick, so it must not be 0, which reads as stopped.
void* startPlugViewTimer(void* plugView, uintptr_t tick, uint64_t milliseconds) {
  PlugView* v = static_cast<PlugView*>(plugView);
  Steinberg_IPlugFrame* frame = v->frame;
  if (!frame || !frame->lpVtbl->queryInterface) return nullptr;
  void* obj = nullptr;
  if (frame->lpVtbl->queryInterface(frame, Steinberg_Linux_IRunLoop_iid, &obj) != kOk || !obj) {
    return nullptr;
  }
  // The query's reference on the loop passes to the timer, and stopPlugViewTimer gives it back;
  // the failure paths below release it themselves.
  auto* loop = static_cast<Steinberg_Linux_IRunLoop*>(obj);
  void* mem = std::calloc(1, sizeof(PlugViewTimer));
  if (!mem) {
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  // The initial count of 1 belongs to the handle returned to the editor.
  auto* t = new (mem) PlugViewTimer{&timer_vtable, loop, {1}, tick};
  if (loop->lpVtbl->registerTimer(loop, reinterpret_cast<Steinberg_Linux_ITimerHandler*>(t),
                                  milliseconds) != kOk) {
    // Should the host have kept a reference in spite of refusing, the zero id turns its ticks into
    // no-ops.
    t->id = 0;
    timerRelease(t);
    loop->lpVtbl->release(loop);
    return nullptr;
  }
  return t;
}

// Call it once per handle, since the loop pointer is gone afterwards. The id is cleared first so
// that a tick during unregistering does nothing. The handle's reference goes last because
// unregisterTimer still needs t; inside a tick, timer_tick's own hold keeps t alive beyond that.
void stopPlugViewTimer(void* timer) {
  auto* t = static_cast<PlugViewTimer*>(timer);
  t->id = 0;
  Steinberg_Linux_IRunLoop* loop = t->loop;
  t->loop = nullptr;
  loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<Steinberg_Linux_ITimerHandler*>(t));
  loop->lpVtbl->release(loop);
  timerRelease(t);
}

constexpr plugin::PlugViewHostCalls hostCalls = {
    requestPlugViewResize,
    startPlugViewTimer,
    stopPlugViewTimer,
};

}  // namespace

// Returns a view with one reference for the caller, or null when memory runs out or no editor can
// be made. EditControllerCreateView receives v before its vtable, count and owner are set, so v
// must not be used as a view until this function is done.
Steinberg_IPlugView* NewPlugView(uintptr_t instance,
                                 Steinberg_Vst_IEditController* owner) noexcept {
  void* mem = std::calloc(1, sizeof(PlugView));
  if (!mem) return nullptr;
  auto* v = new (mem) PlugView{};
  const plugin::ViewHandle h =
      plugin::EditControllerCreateView(instance, v, &hostCalls, &v->scalable);
  if (h == 0) {
    // destroy would not fit here: there is no editor to destroy and no owner reference to give
    // back yet.
    v->~PlugView();
    std::free(v);
    return nullptr;
  }
  v->iface = &view_vtable;
  v->scale = {&view_scale_vtable, v};
  v->references.store(1, std::memory_order_relaxed);
  v->viewHandle = h;
  v->owner = owner;
  // owner must not be null. This reference keeps the controller alive until destroy gives it back.
  owner->lpVtbl->addRef(owner);
  return reinterpret_cast<Steinberg_IPlugView*>(v);
}

}  // namespace velkin::bridge
