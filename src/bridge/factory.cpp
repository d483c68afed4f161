#include "bridge/factory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "bridge/component.h"
#include "instance/factory.h"

namespace velkin::bridge {

namespace {

// The C object handed to the host. Allocated with the C allocator.
struct PluginFactory {
  const Steinberg_IPluginFactoryVtbl* vtbl;
  std::atomic<uint32_t> refCount;
};
static_assert(offsetof(PluginFactory, vtbl) == 0, "the table pointer is the interface pointer");

// globalFactory and the decision to free it change together under factoryMu:
// GetPluginFactory may otherwise add a reference to an object whose count has
// just reached zero on another thread and that is about to be freed.
std::mutex factoryMu;
PluginFactory* globalFactory = nullptr;

PluginFactory* Self(void* thisInterface) {
  return static_cast<PluginFactory*>(thisInterface);
}

bool SameID(const char* a, const char* b) {
  return std::memcmp(a, b, 16) == 0;
}

extern "C" {

Steinberg_tresult factory_queryInterface(void* thisInterface, const Steinberg_TUID iid,
                                         void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (!iid) {
    *obj = nullptr;
    return Steinberg_kInvalidArgument;
  }
  if (SameID(iid, Steinberg_FUnknown_iid) || SameID(iid, Steinberg_IPluginFactory_iid)) {
    Self(thisInterface)->refCount.fetch_add(1, std::memory_order_relaxed);
    *obj = thisInterface;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 factory_addRef(void* thisInterface) {
  return Self(thisInterface)->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

Steinberg_uint32 factory_release(void* thisInterface) {
  PluginFactory* f = Self(thisInterface);
  std::lock_guard lock(factoryMu);
  uint32_t left = f->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  if (globalFactory == f) globalFactory = nullptr;
  f->~PluginFactory();
  std::free(f);
  return 0;
}

Steinberg_tresult factory_getFactoryInfo(void*, Steinberg_PFactoryInfo* info) {
  if (!info) return Steinberg_kInvalidArgument;
  instance::GetFactoryInfo(info->vendor, info->url, info->email, info->flags);
  return Steinberg_kResultOk;
}

Steinberg_int32 factory_countClasses(void*) {
  return instance::CountClasses();
}

Steinberg_tresult factory_getClassInfo(void*, Steinberg_int32 index, Steinberg_PClassInfo* info) {
  if (!info) return Steinberg_kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  return instance::GetClassInfo(index, info->cid, info->cardinality, info->category, info->name);
}

Steinberg_tresult factory_createInstance(void*, Steinberg_FIDString cid, Steinberg_FIDString iid,
                                         void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return Steinberg_kInvalidArgument;
  Steinberg_FUnknown* component = CreateComponent(cid);
  if (!component) return Steinberg_kNoInterface;
  // The query adds the reference the host keeps; dropping creation's own
  // reference then leaves the instance on that one, or destroys it when the
  // component does not offer iid.
  Steinberg_tresult r = component->lpVtbl->queryInterface(component, iid, obj);
  component->lpVtbl->release(component);
  if (r != Steinberg_kResultOk) {
    *obj = nullptr;
    return Steinberg_kNoInterface;
  }
  return Steinberg_kResultOk;
}

}  // extern "C"

constexpr Steinberg_IPluginFactoryVtbl kFactoryVtbl = {
    factory_queryInterface, factory_addRef,       factory_release,        factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo, factory_createInstance,
};

}  // namespace

Steinberg_FUnknown* CreateComponent(const char* cid) noexcept {
  const instance::InstanceID id = instance::CreateInstance(cid);
  if (id == 0) return nullptr;
  Steinberg_FUnknown* component = NewComponent(id);
  if (!component) instance::ReleaseComponent(id);
  return component;
}

Steinberg_IPluginFactory* GetPluginFactory() noexcept {
  try {
    std::lock_guard lock(factoryMu);
    if (globalFactory) {
      globalFactory->refCount.fetch_add(1, std::memory_order_relaxed);
    } else {
      void* mem = std::malloc(sizeof(PluginFactory));
      if (!mem) return nullptr;
      globalFactory = new (mem) PluginFactory{&kFactoryVtbl, 1};
    }
    return reinterpret_cast<Steinberg_IPluginFactory*>(globalFactory);
  } catch (...) {
    return nullptr;  // the mutex could not be taken
  }
}

}  // namespace velkin::bridge
