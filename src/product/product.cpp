#include "product/product.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/format.h"

namespace velkin::product {

namespace {

// Both pointers are constant-initialised, so registration from another
// file's static initializer finds them ready whatever the init order.
std::atomic<const ClassList*> factoryClasses{nullptr};
std::atomic<const FactoryInfo*> factoryInfo{nullptr};  // null: the defaults

// Owns every list and factory record ever published. A replaced one is not
// freed: a reader may have loaded its pointer just before the swap, and the
// host gives no point in time after which none has. All are freed when the
// module is unloaded (or the process exits), after the pointers are cleared.
struct Store {
  std::mutex mu;
  std::vector<std::unique_ptr<const ClassList>> lists;
  std::vector<std::unique_ptr<const FactoryInfo>> infos;

  ~Store() {
    factoryClasses.store(nullptr, std::memory_order_release);
    factoryInfo.store(nullptr, std::memory_order_release);
  }
};

Store& TheStore() {
  static Store s;
  return s;
}

const FactoryInfo& Defaults() {
  static const FactoryInfo d = DefaultFactoryInfo();
  return d;
}

template <typename T>
void Publish(std::atomic<const T*>& slot, std::unique_ptr<const T> next,
             std::vector<std::unique_ptr<const T>> Store::*keep) {
  Store& s = TheStore();
  std::lock_guard lock(s.mu);
  const T* raw = next.get();
  (s.*keep).push_back(std::move(next));
  slot.store(raw, std::memory_order_release);
}

}  // namespace

FactoryInfo DefaultFactoryInfo() {
  return FactoryInfo{
      .vendor = "Velkin",
      .url = "https://velkin.dev",
      .email = "plugins@velkin.dev",
  };
}

Error Register(const Product& product) {
  if (product.classes.empty()) return {};
  if (product.factory != FactoryInfo{}) SetFactoryInfo(product.factory);
  if (Error err = RegisterClasses(product.classes)) {
    return Errorf("%s: %w", product.name, err);
  }
  return {};
}

void MustRegister(const Product& product) {
  if (Error err = Register(product)) throw std::logic_error(err.Message());
}

void SetFactoryInfo(const FactoryInfo& info) {
  Publish(factoryInfo, std::make_unique<const FactoryInfo>(info), &Store::infos);
}

const FactoryInfo& CurrentFactoryInfo() {
  const FactoryInfo* info = factoryInfo.load(std::memory_order_acquire);
  return info ? *info : Defaults();
}

Error RegisterClasses(const std::vector<PluginRef>& plugins) {
  if (plugins.empty()) return Error::New("register classes: at least one plugin is required");
  auto list = std::make_unique<ClassList>();
  list->reserve(plugins.size());
  for (size_t i = 0; i < plugins.size(); ++i) {
    const PluginRef& plugin = plugins[i];
    if (!plugin) return Errorf("register class %d: plugin is nil", i);
    framework::Info info = plugin->GetInfo();
    if (Error err = framework::ValidateUID(info)) {
      return Errorf("register class %d: %w", i, err);
    }
    framework::UID cid = framework::MakeUID(info);
    for (const FactoryClass& earlier : *list) {
      if (earlier.cid == cid) {
        return Errorf("register class %d: duplicate class ID for %q", i, info.id);
      }
    }
    list->push_back(FactoryClass{.plugin = plugin, .cid = cid, .name = info.name});
  }
  Publish<ClassList>(factoryClasses, std::move(list), &Store::lists);
  return {};
}

const ClassList* Classes() {
  return factoryClasses.load(std::memory_order_acquire);
}

void ResetForTesting() {
  factoryClasses.store(nullptr, std::memory_order_release);
  factoryInfo.store(nullptr, std::memory_order_release);
}

}  // namespace velkin::product
