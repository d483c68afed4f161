// The contracts between an editor and the host bridge: the view an editor
// offers (EditorView and its optional extensions), the records it speaks in,
// and the EditorContext through which it reaches the host (parameter edits,
// resize requests, periodic timers, the project's dirty flag).
//
// Nothing here names VST 3: the bridge translates its host's calls into these
// operations, and an editor (the editor kit, a panel) is written against them.
//
// [main thread] Every operation of this header runs on the host's
// user-interface thread: view calls, timer ticks and the editor's own calls
// into the context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "framework/contracts/plugin.h"

namespace velkin::framework {

// A host window type as the host names it ("X11EmbedWindowID" on Linux).
using EditorPlatform = std::string_view;

// A size in host window pixels.
struct EditorSize {
  int32_t width = 0;
  int32_t height = 0;
  friend constexpr bool operator==(const EditorSize&, const EditorSize&) = default;
};

// A key the host forwards to the view, exactly as the host passed it.
struct EditorKey {
  uint16_t character = 0;  // a UTF-16 unit
  int16_t code = 0;        // the host's virtual key code
  int16_t modifiers = 0;   // the host's modifier bits
};

// The view of an editor. Attach opens it inside the host's window `parent`
// (an X window id for "X11EmbedWindowID"); Remove closes it again.
class EditorView {
 public:
  virtual ~EditorView() = default;
  virtual bool SupportsPlatform(EditorPlatform platform) = 0;
  virtual EditorSize InitialSize() = 0;
  [[nodiscard]] virtual Error Attach(EditorPlatform platform, uintptr_t parent) = 0;
  virtual void Remove() = 0;
  [[nodiscard]] virtual Error Resize(EditorSize size) = 0;
};

// Optional on a view: input the host forwards instead of the window system.
class EditorInput {
 public:
  virtual ~EditorInput() = default;
  virtual void OnFocus(bool focused) = 0;
  virtual bool OnKey(EditorKey key, bool down) = 0;  // handled
  virtual bool OnWheel(float distance) = 0;          // handled
};

// Optional on a view: the host may resize it; each proposal is adjusted.
class ResizableEditor {
 public:
  virtual ~ResizableEditor() = default;
  virtual EditorSize ConstrainSize(EditorSize size) = 0;
};

// Optional on a view: the host's display scale reaches the content.
class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  [[nodiscard]] virtual Error SetScaleFactor(float factor) = 0;
};

// Parameter access with the host's edit gestures: a gesture is one
// BeginEdit, any number of PerformEdit, one EndEdit.
class EditorParameters {
 public:
  virtual ~EditorParameters() = default;
  // The current normalized value; none for an unknown parameter.
  virtual std::optional<double> Normalized(uint32_t id) = 0;
  [[nodiscard]] virtual Error BeginEdit(uint32_t id) = 0;
  // Clamps to [0, 1]; a non-finite value is refused.
  [[nodiscard]] virtual Error PerformEdit(uint32_t id, double normalized) = 0;
  [[nodiscard]] virtual Error EndEdit(uint32_t id) = 0;
};

// Stops a timer (or another registration); a second call does nothing.
using StopFunc = std::function<void()>;
using TickFunc = std::function<void()>;

// The host services an editor receives. A hook left empty answers
// framework::ErrNotImplemented ("not implemented").
struct EditorHooks {
  std::function<Error(EditorSize)> resize;
  std::function<Result<StopFunc>(std::chrono::nanoseconds interval, TickFunc tick)> startTimer;
  std::function<Result<StopFunc>(int fd, TickFunc ready)> watchFd;
  std::function<Error()> markDirty;
  // The view's window now has this size without the host having asked for
  // it (an embedder sized it to its own allocation); what the host reads as
  // the view's size follows.
  std::function<void(EditorSize)> sized;
};

// An editor's only way to the host. Copies share the same parameters and hooks.
class EditorContext {
 public:
  EditorContext() = default;
  EditorContext(std::shared_ptr<EditorParameters> parameters, EditorHooks hooks)
      : parameters_(std::move(parameters)), hooks_(std::move(hooks)) {}

  // Null for a context built without parameter access.
  EditorParameters* Parameters() const { return parameters_.get(); }
  const std::shared_ptr<EditorParameters>& SharedParameters() const { return parameters_; }

  // Asks the host to resize the view; the host answers with a Resize of the
  // view when it grants the request.
  [[nodiscard]] Error RequestResize(EditorSize size) const;
  // Calls tick every interval on this thread until the returned function runs.
  [[nodiscard]] Result<StopFunc> StartTimer(std::chrono::nanoseconds interval, TickFunc tick) const;
  // Calls ready on this thread whenever fd has something to read, through
  // the host's event loop, until the returned function runs.
  [[nodiscard]] Result<StopFunc> WatchFd(int fd, TickFunc ready) const;
  // Marks the host's project as changed.
  [[nodiscard]] Error MarkDirty() const;
  // Tells the bridge the size the view's window has now; nothing without a hook.
  void Sized(EditorSize size) const;

 private:
  std::shared_ptr<EditorParameters> parameters_;
  EditorHooks hooks_;
};

// The processor capability that offers an editor, EditorProvider, is
// declared with the other capabilities in framework/contracts/plugin.h.

}  // namespace velkin::framework
