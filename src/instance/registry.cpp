#include "instance/registry.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format.h"

namespace velkin::instance {

namespace {

using Table = std::vector<std::shared_ptr<ComponentWrapper>>;

std::atomic<const Table*> componentTable{nullptr};
std::mutex componentsMu;
InstanceID nextID = 1;  // guarded by componentsMu

// Reclaiming a replaced table: a reader counts itself in the counter of the
// epoch it saw, then loads the table. A writer publishes the new table,
// flips the epoch and waits until the old epoch's readers have left; readers
// arriving after the flip can only load the new table. The recheck after
// counting closes the window in which a reader saw the epoch before an
// earlier flip but counted itself after that writer stopped waiting.
// Readers never wait; the writer waits only for a few loads.
std::atomic<uint32_t> readerEpoch{0};
std::atomic<int64_t> readers[2];

// The last table is freed with the module's other static data, when the
// module is unloaded (or the process ends); by then the host has released
// every instance, so it holds none.
struct TableOwner {
  ~TableOwner() { delete componentTable.exchange(nullptr, std::memory_order_acq_rel); }
} tableOwner;

void Publish(Table* next) {
  const Table* old = componentTable.exchange(next, std::memory_order_seq_cst);
  uint32_t e = readerEpoch.load(std::memory_order_seq_cst);
  readerEpoch.store(e ^ 1u, std::memory_order_seq_cst);
  while (readers[e].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  delete old;
}

}  // namespace

InstanceID RegisterInstance(std::shared_ptr<ComponentWrapper> wrapper) {
  std::lock_guard lock(componentsMu);
  const InstanceID id = nextID;
  const Table* cur = componentTable.load(std::memory_order_seq_cst);
  auto next = std::make_unique<Table>(cur ? *cur : Table{});
  if (next->size() < id + 1) next->resize(id + 1);
  wrapper->id = id;
  (*next)[id] = std::move(wrapper);
  ++nextID;
  Publish(next.release());
  return id;
}

std::shared_ptr<ComponentWrapper> UnregisterInstance(InstanceID id) {
  std::lock_guard lock(componentsMu);
  const Table* cur = componentTable.load(std::memory_order_seq_cst);
  if (!cur || id == 0 || id >= cur->size() || !(*cur)[id]) return nullptr;
  auto next = std::make_unique<Table>(*cur);
  std::shared_ptr<ComponentWrapper> w = std::move((*next)[id]);
  Publish(next.release());
  return w;
}

std::shared_ptr<ComponentWrapper> LookupInstance(InstanceID id) noexcept {
  if (id == 0) return nullptr;
  uint32_t e;
  for (;;) {
    e = readerEpoch.load(std::memory_order_seq_cst);
    readers[e].fetch_add(1, std::memory_order_seq_cst);
    if (readerEpoch.load(std::memory_order_seq_cst) == e) break;
    readers[e].fetch_sub(1, std::memory_order_seq_cst);
  }
  std::shared_ptr<ComponentWrapper> w;
  const Table* t = componentTable.load(std::memory_order_seq_cst);
  if (t && id < t->size()) w = (*t)[id];
  readers[e].fetch_sub(1, std::memory_order_seq_cst);
  return w;
}

ComponentWrapper::~ComponentWrapper() {
  // The final release drops the handler; this covers a wrapper that never
  // got that far (creation failed after the handler could have been set).
  ReleaseHandler();
  // The processor's latency notifier points back here: let the processor go
  // while the rest of the wrapper (the handler lock) still exists.
  component.reset();
}

void ComponentWrapper::ReleaseHandler() {
  Steinberg_Vst_IComponentHandler* h;
  {
    std::unique_lock lock(handlerMu);
    h = std::exchange(componentHandler, nullptr);
  }
  if (h) h->lpVtbl->release(h);
}

void ReleaseComponent(InstanceID id) {
  CallInVoid("ReleaseComponent", [&] {
    if (id == 0) return;
    std::shared_ptr<ComponentWrapper> w = UnregisterInstance(id);
    if (!w) return;
    // From here no call-in can reach the instance.
    if (Error err = w->component->Terminate()) {
      std::string line = Sprintf("velkin: terminate component on final release: %v\n", err);
      std::fputs(line.c_str(), stderr);
    }
    w->ReleaseHandler();
  });
}

}  // namespace velkin::instance
