#include "product/product.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "base/format.h"

namespace velkin::product {

namespace {

// Lists and factory records, once published, must outlive every reader that
// may still hold a pointer to them; the host gives no point in time after
// which none does. Replaced ones are kept here (reachable, so leak checkers
// stay quiet) instead of being freed.
struct Retired {
  std::mutex mu;
  std::vector<std::unique_ptr<const ClassList>> lists;
  std::vector<std::unique_ptr<const FactoryInfo>> infos;
};

Retired& retired() {
  static auto* r = new Retired;  // never destroyed: readers may run during exit
  return *r;
}

// Both pointers are constant-initialised, so registration from another
// library's static initializer finds them ready whatever the init order.
std::atomic<const ClassList*> factoryClasses{nullptr};
std::atomic<const FactoryInfo*> factoryInfo{nullptr};  // null: the defaults

const FactoryInfo& defaults() {
  static const auto* d = new FactoryInfo(DefaultFactoryInfo());
  return *d;
}

template <typename T>
void publish(std::atomic<const T*>& slot, std::unique_ptr<const T> next,
             std::vector<std::unique_ptr<const T>>& keep) {
  auto& r = retired();
  std::lock_guard lock(r.mu);
  const T* raw = next.get();
  keep.push_back(std::move(next));
  slot.store(raw, std::memory_order_release);
}

}  // namespace

FactoryInfo DefaultFactoryInfo() {
  return FactoryInfo{
      .Vendor = "Velkin",
      .URL = "https://velkin.dev",
      .Email = "plugins@velkin.dev",
  };
}

Error Register(const Product& product) {
  if (product.Classes.empty()) return {};
  if (product.Factory != FactoryInfo{}) SetFactoryInfo(product.Factory);
  if (Error err = RegisterClasses(product.Classes)) {
    return Errorf("%s: %w", product.Name, err);
  }
  return {};
}

void MustRegister(const Product& product) {
  if (Error err = Register(product)) throw std::logic_error(err.Message());
}

void SetFactoryInfo(const FactoryInfo& info) {
  publish(factoryInfo, std::make_unique<const FactoryInfo>(info), retired().infos);
}

const FactoryInfo& CurrentFactoryInfo() {
  const FactoryInfo* info = factoryInfo.load(std::memory_order_acquire);
  return info ? *info : defaults();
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
        return Errorf("register class %d: duplicate class ID for %q", i, info.ID);
      }
    }
    list->push_back(FactoryClass{.plugin = plugin, .cid = cid, .name = info.Name});
  }
  publish<ClassList>(factoryClasses, std::move(list), retired().lists);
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
