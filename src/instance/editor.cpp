// The editor's bridge object, its context hooks and the view handle table.
#include "instance/editor.h"

#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "base/format.h"
#include "hoststream/stream.h"

namespace velkin::instance {

namespace viewhandles {
namespace {

using Entry = std::variant<std::shared_ptr<EditorViewBridge>, std::shared_ptr<framework::TickFunc>>;

// Only the host's main thread uses the table; the mutex guards hosts that run
// two editors' UI threads side by side.
struct Table {
  // Guards both the counter and the map, so drawing a number and storing its entry happen as one
  // step.
  std::mutex mu;
  uintptr_t next = 1;
  std::unordered_map<uintptr_t, Entry> entries;
};

Table& Handles() {
  static Table* t = new Table;  // never destroyed: views may outlive static destruction order
  return *t;
}

// Handles count up and are not reused after Delete; zero is skipped if the counter wraps, so
// callers can treat it as no handle.
uintptr_t Add(Entry e) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  uintptr_t h = t.next++;
  if (h == 0) h = t.next++;
  t.entries.emplace(h, std::move(e));
  return h;
}

// Throws std::out_of_range both for an unknown handle and for one of the other kind, so a timer
// handle never passes as a view. The shared_ptr is copied under the lock, so the object outlives a
// Delete that comes while the caller still uses it.
template <typename T>
std::shared_ptr<T> Get(uintptr_t h, const char* what) {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(h);
  if (it == t.entries.end()) throw std::out_of_range(Sprintf("no %s with handle %d", what, h));
  auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
  if (!p) throw std::out_of_range(Sprintf("handle %d is not a %s", h, what));
  return *p;
}

}  // namespace

ViewHandle Register(std::shared_ptr<EditorViewBridge> bridge) {
  return Add(std::move(bridge));
}
uintptr_t Register(std::shared_ptr<framework::TickFunc> tick) {
  return Add(std::move(tick));
}
std::shared_ptr<EditorViewBridge> Bridge(ViewHandle h) {
  return Get<EditorViewBridge>(h, "view");
}
std::shared_ptr<framework::TickFunc> Tick(uintptr_t h) {
  return Get<framework::TickFunc>(h, "timer");
}
void Delete(uintptr_t h) {
  Entry gone;  // released outside the lock: a bridge's editor may run code as it goes
  Table& t = Handles();
  // Must stay declared after gone: locals are destroyed in reverse order, so the mutex is unlocked
  // before the entry's last reference may drop.
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(h);
  if (it == t.entries.end()) return;
  gone = std::move(it->second);
  t.entries.erase(it);
}
size_t Count() {
  Table& t = Handles();
  std::lock_guard lock(t.mu);
  return t.entries.size();
}

}  // namespace viewhandles

uint64_t TimerMilliseconds(std::chrono::nanoseconds interval) {
  const uint64_t ns = static_cast<uint64_t>(interval.count());
  // Rounding up keeps a positive interval from becoming 0: 1 ns gives 1, 1,500,000 ns gives 2,
  // 2,000,000 ns gives 2. StartTimer rejects zero and negative intervals before the unsigned cast
  // could matter.
  return ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0);
}

// Keeps the top-left corner and moves the other two edges: a rect at 10,20 asked for 300 by 200
// becomes 10,20,310,220. The stored rect is not changed here.
Error EditorViewBridge::RequestResize(framework::EditorSize size) {
  if (!native || !calls) return hoststream::ErrNotImplemented;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Summed in 64 bits so that a large size is refused rather than overflowing: left 100 plus width
  // 2147483600 is 2147483700, above the 32-bit limit of 2147483647.
  const int64_t right = int64_t{rect.left} + size.width;
  const int64_t bottom = int64_t{rect.top} + size.height;
  if (size.width <= 0 || size.height <= 0 || right > kMax || bottom > kMax) {
    return hoststream::ErrInvalidArgument;
  }
  Steinberg_ViewRect want{rect.left, rect.top, static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)};
  // The host may release the view and drop this bridge from the table while
  // it answers; the caller's hold keeps the bridge itself alive.
  auto hold = shared_from_this();
  const Steinberg_tresult r = calls->requestResize(native, want);
  if (r != Steinberg_kResultOk) return Errorf("host resizeView returned %d", r);
  return {};
}

Result<framework::StopFunc> EditorViewBridge::StartTimer(std::chrono::nanoseconds interval,
                                                         framework::TickFunc tick) {
  if (!tick || interval <= std::chrono::nanoseconds::zero()) {
    return std::unexpected(hoststream::ErrInvalidArgument);
  }
  if (!native || !calls ||
      (attachment != EditorAttachment::kAttaching && attachment != EditorAttachment::kAttached)) {
    return std::unexpected(hoststream::ErrNotImplemented);
  }
  // Registered before the host call because the host is given the handle, not the function; a
  // refused timer must therefore take its entry out again.
  const uintptr_t h = viewhandles::Register(std::make_shared<framework::TickFunc>(std::move(tick)));
  void* timer = calls->startTimer(native, h, TimerMilliseconds(interval));
  if (!timer) {
    viewhandles::Delete(h);
    return std::unexpected(hoststream::ErrNotImplemented);
  }
  // The closure holds copies and no pointer to the bridge. The host timer is stopped first, so the
  // handle still resolves until then.
  return Keep([stopTimer = calls->stopTimer, timer, h] {
    stopTimer(timer);
    viewhandles::Delete(h);
  });
}

Result<framework::StopFunc> EditorViewBridge::WatchFd(int fd, framework::TickFunc ready) {
  if (!ready || fd < 0) return std::unexpected(hoststream::ErrInvalidArgument);
  // Both watch entries are required up front, since a watch without its counterpart could never be
  // ended.
  if (!native || !calls || !calls->watchFd || !calls->unwatchFd ||
      (attachment != EditorAttachment::kAttaching && attachment != EditorAttachment::kAttached)) {
    return std::unexpected(hoststream::ErrNotImplemented);
  }
  const uintptr_t h =
      viewhandles::Register(std::make_shared<framework::TickFunc>(std::move(ready)));
  void* watch = calls->watchFd(native, h, fd);
  if (!watch) {
    viewhandles::Delete(h);
    return std::unexpected(hoststream::ErrNotImplemented);
  }
  return Keep([unwatch = calls->unwatchFd, watch, h] {
    unwatch(watch);
    viewhandles::Delete(h);
  });
}

framework::StopFunc EditorViewBridge::Keep(framework::StopFunc stop) {
  auto t = std::make_shared<EditorTimer>();
  t->stop = std::move(stop);
  timers.push_back(t);
  // Weak references only: a view that stores this function does not keep its bridge alive, and
  // calling it after the bridge is gone does nothing.
  return framework::StopFunc([weak = weak_from_this(), wt = std::weak_ptr<EditorTimer>(t)] {
    auto self = weak.lock();
    auto t = wt.lock();
    if (!self || !t) return;
    auto it = std::find(self->timers.begin(), self->timers.end(), t);
    if (it == self->timers.end()) return;
    // Erased before stopping, so a second or nested call finds no entry and the host registration
    // is ended once.
    self->timers.erase(it);
    if (t->stop) t->stop();
  });
}

void EditorViewBridge::StopTimers() {
  std::vector<std::shared_ptr<EditorTimer>> all;
  // Swapping first empties the member list, so stop functions called during the loop find nothing
  // and cannot disturb the iteration.
  all.swap(timers);
  for (auto& t : all) {
    if (t->stop) t->stop();
  }
}

}  // namespace velkin::instance
