// The plug-view call-ins: the editor of an instance behind a C plug-view
// object, its attach/remove state machine, sizing, input and scale.
#include <cmath>
#include <limits>
#include <string_view>

#include "hoststream/stream.h"
#include "instance/component.h"
#include "instance/editor.h"
#include "instance/host_call_observer.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {

constexpr Steinberg_tresult kInvalid = Steinberg_kInvalidArgument;

// Runs body(bridge) under the fault barrier; the looked-up reference keeps
// the bridge alive for the whole call even if the host destroys the view
// from inside it.
template <typename R, typename F>
R WithView(std::string_view name, ViewHandle h, R onFault, F&& body) noexcept {
  return CallIn(name, onFault, [&]() -> R {
    std::shared_ptr<EditorViewBridge> b = viewhandles::Bridge(h);
    return std::forward<F>(body)(*b);
  });
}

// Width and height of a host rectangle, when both fit in 32 bits.
bool Extent(const Steinberg_ViewRect& r, int64_t& width, int64_t& height) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The subtraction is done in 64 bits because the edges may lie further apart than int32 can
  // hold: left -2147483648 and right 2147483647 give 4294967295, which is refused. Negative
  // extents that fit are accepted here, so callers that need a positive size must test for it.
  width = int64_t{r.right} - r.left;
  height = int64_t{r.bottom} - r.top;
  return width >= kMin && width <= kMax && height >= kMin && height <= kMax;
}

// Shared by PlugViewRemove and PlugViewDestroy. The state moves to kRemoving before the editor is
// called, so a nested remove or destroy from inside Remove finds the view no longer attached and
// does not call Remove a second time. Returns false when there was nothing attached.
bool RemoveEditor(EditorViewBridge& b) {
  if (b.attachment != EditorAttachment::kAttached) return false;
  b.attachment = EditorAttachment::kRemoving;
  b.StopTimers();
  b.view->Remove();
  b.attachment = EditorAttachment::kDetached;
  return true;
}

// False during kAttaching and kRemoving too, so key, wheel and focus input reaches the editor only
// between a finished attach and the start of its removal.
bool Attached(const EditorViewBridge& b) {
  return b.attachment == EditorAttachment::kAttached;
}

}  // namespace

ViewHandle EditControllerCreateView(InstanceID id, void* plugView, const PlugViewHostCalls* calls,
                                    uint8_t* scalable) {
  return CallIn("EditControllerCreateView", ViewHandle{0}, [&]() -> ViewHandle {
    std::shared_ptr<ComponentWrapper> w = LookupInstance(id);
    if (!w || !w->component) return 0;
    ComponentImpl& c = *w->component;
    c.Observe(hostcall::kControllerCreateView);
    framework::EditorProvider* provider = c.offers.editor;
    if (!provider) return 0;

    auto bridge = std::make_shared<EditorViewBridge>();
    bridge->component = &c;
    framework::EditorHooks hooks;
    // The bridge will own the view, and the view's context receives these hooks. Shared references
    // in them could form a cycle that keeps both alive, so they hold weak ones and answer
    // ErrNotImplemented, or do nothing, once the bridge is gone.
    std::weak_ptr<EditorViewBridge> weak = bridge;
    hooks.resize = [weak](framework::EditorSize s) -> Error {
      auto b = weak.lock();
      if (!b) return hoststream::ErrNotImplemented;
      return b->RequestResize(s);
    };
    hooks.startTimer = [weak](std::chrono::nanoseconds interval,
                              framework::TickFunc tick) -> Result<framework::StopFunc> {
      auto b = weak.lock();
      if (!b) return std::unexpected(hoststream::ErrNotImplemented);
      return b->StartTimer(interval, std::move(tick));
    };
    hooks.watchFd = [weak](int fd, framework::TickFunc ready) -> Result<framework::StopFunc> {
      auto b = weak.lock();
      if (!b) return std::unexpected(hoststream::ErrNotImplemented);
      return b->WatchFd(fd, std::move(ready));
    };
    // Captures a plain pointer, so this hook does not keep the instance alive and must not be
    // called after the instance is gone.
    hooks.markDirty = [wrapper = w.get()] { return wrapper->MarkEditorDirty(); };
    hooks.sized = [weak](framework::EditorSize s) {
      auto b = weak.lock();
      // The sums are formed in 64 bits so that left + width cannot overflow: with left 100, a
      // width of 2147483647 is ignored and the old rectangle stays.
      if (!b || s.width < 1 || s.height < 1 ||
          int64_t{b->rect.left} + s.width > std::numeric_limits<int32_t>::max() ||
          int64_t{b->rect.top} + s.height > std::numeric_limits<int32_t>::max()) {
        return;
      }
      // getSize reports what the host's embedder made of the window.
      b->rect.right = b->rect.left + s.width;
      b->rect.bottom = b->rect.top + s.height;
    };
    framework::EditorContext ctx(std::make_shared<InstanceEditorParameters>(w.get()),
                                 std::move(hooks));

    std::unique_ptr<framework::EditorView> view = provider->CreateEditor(std::move(ctx));
    if (!view) return 0;
    const framework::EditorSize s = view->InitialSize();
    if (s.width < 1 || s.height < 1) return 0;
    bridge->rect = {0, 0, s.width, s.height};
    // These three are optional abilities of the same view object, null when the editor does not
    // implement them. They are taken before the view moves into the bridge and do not own it.
    bridge->input = dynamic_cast<framework::EditorInput*>(view.get());
    bridge->resizable = dynamic_cast<framework::ResizableEditor*>(view.get());
    bridge->scalable = dynamic_cast<framework::ScalableEditor*>(view.get());
    // Only ever set to 1 here, never to 0, so the caller has to initialise the flag.
    if (bridge->scalable && scalable) *scalable = 1;
    bridge->view = std::move(view);
    bridge->native = plugView;
    bridge->calls = calls;
    // Registering comes last, so the earlier exits return 0 without leaving a handle behind.
    return viewhandles::Register(std::move(bridge));
  });
}

Steinberg_tresult PlugViewSupportsPlatform(ViewHandle h, const char* type) {
  return WithView("PlugViewSupportsPlatform", h, kFalse, [&](EditorViewBridge& b) {
    if (!type) return kFalse;
    return b.view->SupportsPlatform(type) ? kOk : kFalse;
  });
}

Steinberg_tresult PlugViewAttach(ViewHandle h, uintptr_t parent, const char* type) {
  return WithView("PlugViewAttach", h, kFalse, [&](EditorViewBridge& b) {
    if (parent == 0 || !type) return kInvalid;
    b.component->Observe(hostcall::kViewAttached);
    // Only a detached view can be attached, which also refuses a nested attach made while the
    // editor's own Attach is still running.
    if (b.attachment != EditorAttachment::kDetached || !b.view->SupportsPlatform(type)) {
      return kFalse;
    }
    b.attachment = EditorAttachment::kAttaching;
    if (Error err = b.view->Attach(type, parent)) {
      // The editor may have started timers through its hooks before Attach failed. They are
      // stopped, and the state returns to kDetached so the host can try again.
      b.StopTimers();
      b.attachment = EditorAttachment::kDetached;
      return kFalse;
    }
    b.attachment = EditorAttachment::kAttached;
    return kOk;
  });
}

Steinberg_tresult PlugViewRemove(ViewHandle h) {
  return WithView("PlugViewRemove", h, kFalse, [&](EditorViewBridge& b) {
    b.component->Observe(hostcall::kViewRemoved);
    return RemoveEditor(b) ? kOk : kFalse;
  });
}

Steinberg_tresult PlugViewGetSize(ViewHandle h, Steinberg_ViewRect* rect) {
  return WithView("PlugViewGetSize", h, kFalse, [&](EditorViewBridge& b) {
    if (!rect) return kInvalid;
    *rect = b.rect;
    return kOk;
  });
}

Steinberg_tresult PlugViewResize(ViewHandle h, Steinberg_ViewRect* rect) {
  return WithView("PlugViewResize", h, kFalse, [&](EditorViewBridge& b) {
    if (!rect) return kInvalid;
    int64_t width, height;
    if (!Extent(*rect, width, height) || width <= 0 || height <= 0) return kInvalid;
    // Copied before the editor runs, so the rectangle stored afterwards is the one that was
    // measured, even if the host's memory changes during the call.
    const Steinberg_ViewRect given = *rect;
    if (Error err = b.view->Resize({static_cast<int32_t>(width), static_cast<int32_t>(height)})) {
      return kFalse;
    }
    // Stored only after the editor accepted the size, and it overrides what the sized hook may
    // have written meanwhile. For {10, 20, 810, 620} the editor gets 800 by 600, and getSize then
    // reports the full rectangle, position included.
    b.rect = given;
    return kOk;
  });
}

Steinberg_tresult PlugViewCanResize(ViewHandle h) {
  return WithView("PlugViewCanResize", h, kFalse,
                  [&](EditorViewBridge& b) { return b.resizable ? kOk : kFalse; });
}

Steinberg_tresult PlugViewConstrainSize(ViewHandle h, Steinberg_ViewRect* rect) {
  return WithView("PlugViewConstrainSize", h, kFalse, [&](EditorViewBridge& b) {
    if (!rect) return kInvalid;
    int64_t width, height;
    if (!Extent(*rect, width, height)) return kInvalid;
    if (!b.resizable) return kFalse;
    const framework::EditorSize c =
        b.resizable->ConstrainSize({static_cast<int32_t>(width), static_cast<int32_t>(height)});
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The editor's answer is checked before the host's rectangle is touched, so a refusal leaves
    // it as it was.
    if (c.width < 1 || c.height < 1 || int64_t{rect->left} + c.width > kMax ||
        int64_t{rect->top} + c.height > kMax) {
      return kFalse;
    }
    // The top-left corner stays and only the far edges move: left 10 with a constrained width of
    // 640 gives right 650. The bridge's own rectangle does not change, since this only answers a
    // proposal.
    rect->right = rect->left + c.width;
    rect->bottom = rect->top + c.height;
    return kOk;
  });
}

Steinberg_tresult PlugViewKey(ViewHandle h, char16_t key, int16_t keyCode, int16_t modifiers,
                              bool down) {
  return WithView("PlugViewKey", h, kFalse, [&](EditorViewBridge& b) {
    if (!Attached(b) || !b.input) return kFalse;
    // kOk means the editor used the key; kFalse lets the host know that it did not.
    return b.input->OnKey({static_cast<uint16_t>(key), keyCode, modifiers}, down) ? kOk : kFalse;
  });
}

Steinberg_tresult PlugViewWheel(ViewHandle h, float distance) {
  return WithView("PlugViewWheel", h, kFalse, [&](EditorViewBridge& b) {
    if (!Attached(b) || !b.input) return kFalse;
    return b.input->OnWheel(distance) ? kOk : kFalse;
  });
}

Steinberg_tresult PlugViewFocus(ViewHandle h, bool focused) {
  return WithView("PlugViewFocus", h, kFalse, [&](EditorViewBridge& b) {
    if (!Attached(b) || !b.input) return kFalse;
    b.input->OnFocus(focused);
    // OnFocus gives no answer, so delivering the change counts as success.
    return kOk;
  });
}

Steinberg_tresult PlugViewScale(ViewHandle h, float factor) {
  return WithView("PlugViewScale", h, kFalse, [&](EditorViewBridge& b) {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors;
    // infinity needs the second test.
    if (!(factor > 0) || !std::isfinite(factor)) return kInvalid;
    if (!b.scalable) return kFalse;
    if (Error err = b.scalable->SetScaleFactor(factor)) return kFalse;
    // Hosts size their window from getSize before they attach: a detached
    // view reports the size the new scale gives it. An attached one asked
    // the host, whose onSize brings the new size.
    if (b.attachment == EditorAttachment::kDetached && b.view) {
      // InitialSize is asked again after the new factor is set. If it now gives 800 by 600, the
      // edges become left + 800 and top + 600; a size below 1 or one that overflows keeps the old
      // rectangle, and the call still returns kOk.
      const framework::EditorSize s = b.view->InitialSize();
      if (s.width >= 1 && s.height >= 1 &&
          int64_t{b.rect.left} + s.width <= std::numeric_limits<int32_t>::max() &&
          int64_t{b.rect.top} + s.height <= std::numeric_limits<int32_t>::max()) {
        b.rect.right = b.rect.left + s.width;
        b.rect.bottom = b.rect.top + s.height;
      }
    }
    return kOk;
  });
}

void PlugViewDestroy(ViewHandle h) {
  CallInVoid("PlugViewDestroy", [&] {
    std::shared_ptr<EditorViewBridge> b = viewhandles::Bridge(h);
    // Cleared before the removal, so that nothing the editor does while being removed finds the
    // host's view object through the bridge.
    b->native = nullptr;
    // Deleted even if the editor's removal faults, so nothing is left behind.
    struct Forget {
      ViewHandle h;
      ~Forget() { viewhandles::Delete(h); }
    } forget{h};
    // Does nothing if the host already removed the view. On leaving the scope, forget is destroyed
    // before b, so the handle is deleted while this reference still keeps the bridge alive.
    RemoveEditor(*b);
  });
}

void PlugViewTimerTick(uintptr_t tick) {
  CallInVoid("PlugViewTimerTick", [&] {
    // The shared reference keeps the function alive while it runs, even if the tick stops its own
    // timer.
    std::shared_ptr<framework::TickFunc> f = viewhandles::Tick(tick);
    (*f)();
  });
}

}  // namespace velkin::instance
