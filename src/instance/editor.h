// The instance layer of an editor: the bridge object behind each plug-view
// object, the view handle table, the editor's context (parameter edits,
// resize requests, host timers) and its parameter access.
//
// [main thread] Everything here; the bridge takes no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "framework/editor/editor.h"
#include "instance/view_callins.h"

namespace velkin::instance {

class ComponentImpl;
struct ComponentWrapper;

//   attachment   attach accepted    view Attach ok / fails   remove
//   detached     -> attaching        -                        refused
//   attaching    refused             -> attached / detached   refused
//   attached     refused             -                        -> removing -> detached
// Timers may be started while attaching or attached, never otherwise.
enum class EditorAttachment : uint8_t {
  kDetached = 0,
  kAttaching = 1,
  kAttached = 2,
  kRemoving = 3,
};

struct EditorTimer {
  framework::StopFunc stop;  // unregisters the host timer; may be empty
};

struct EditorViewBridge : std::enable_shared_from_this<EditorViewBridge> {
  std::unique_ptr<framework::EditorView> view;
  // The view's optional extensions, resolved once when it was made.
  framework::EditorInput* input = nullptr;
  framework::ResizableEditor* resizable = nullptr;
  framework::ScalableEditor* scalable = nullptr;
  ComponentImpl* component = nullptr;  // kept alive by the C object's controller reference
  void* native = nullptr;              // the C PlugView; null once it is destroyed
  const PlugViewHostCalls* calls = nullptr;
  Steinberg_ViewRect rect{};
  EditorAttachment attachment = EditorAttachment::kDetached;
  std::vector<std::shared_ptr<EditorTimer>> timers;

  // The context's hooks.
  [[nodiscard]] Error RequestResize(framework::EditorSize size);
  [[nodiscard]] Result<framework::StopFunc> StartTimer(std::chrono::nanoseconds interval,
                                                       framework::TickFunc tick);
  // Calls ready on this thread whenever fd is readable, through the host's
  // run loop, until the returned function runs; kept with the timers.
  [[nodiscard]] Result<framework::StopFunc> WatchFd(int fd, framework::TickFunc ready);
  // Stops every live timer and watch (remove, failed attach, destruction).
  void StopTimers();
  // Keeps a registration whose stop unregisters it from the host; the
  // function returned stops it once, unless StopTimers came first.
  framework::StopFunc Keep(framework::StopFunc stop);
};

// The editor's parameter access: the instance's parameters with the host's
// begin/perform/end edit notifications.
class InstanceEditorParameters final : public framework::EditorParameters {
 public:
  explicit InstanceEditorParameters(ComponentWrapper* wrapper) : wrapper_(wrapper) {}
  std::optional<double> Normalized(uint32_t id) override;
  [[nodiscard]] Error BeginEdit(uint32_t id) override;
  [[nodiscard]] Error PerformEdit(uint32_t id, double normalized) override;
  [[nodiscard]] Error EndEdit(uint32_t id) override;

 private:
  ComponentWrapper* wrapper_;
};

// The process-wide view handle table: non-zero handles for editor bridges
// and timer tick functions. Looking up a handle that is not there throws
// std::out_of_range (a fault of the calling call-in).
namespace viewhandles {
ViewHandle Register(std::shared_ptr<EditorViewBridge> bridge);
uintptr_t Register(std::shared_ptr<framework::TickFunc> tick);
std::shared_ptr<EditorViewBridge> Bridge(ViewHandle h);
std::shared_ptr<framework::TickFunc> Tick(uintptr_t h);
void Delete(uintptr_t h);
// Live handles, for tests that check nothing is left behind.
size_t Count();
}  // namespace viewhandles

// The host interval of a timer: nanoseconds rounded up to whole milliseconds.
uint64_t TimerMilliseconds(std::chrono::nanoseconds interval);

// Exactly what the host's setParamNormalized does (controller_callins.cpp).
[[nodiscard]] Error SetParamNormalizedAsController(ComponentImpl& c, uint32_t id, double value);

}  // namespace velkin::instance
