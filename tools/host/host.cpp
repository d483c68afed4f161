/*
 * Turns a bundle path into a loaded module and typed factory calls. Module::Open derives the
 * binary's path, loads it, resolves three entry points and runs ModuleEntry; GetFactory then wraps
 * the module's factory together with a share of the module itself. Calls go through the factory's
 * function table, and results other than kResultOk become Errors, except in CreateInstanceRaw,
 * which passes the result through. SharedFactory keeps one such factory per bundle path in a
 * process-wide map.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/format.h"

namespace velkin::host {

// "/p/Foo.vst3/" loses its trailing slash, gives the name "Foo" and yields
// "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string ModulePath(const std::string& bundlePath) {
  std::string bundle = bundlePath;
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  // With no slash in the path, find_last_of returns npos and npos + 1 wraps to 0, so the whole
  // string is the name.
  std::string name = bundle.substr(bundle.find_last_of('/') + 1);
  const std::string ext = ".vst3";
  // Strictly longer, so a directory called just ".vst3" keeps its name instead of ending up with
  // an empty one.
  if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

Result<std::shared_ptr<Module>> Module::Open(const std::string& bundlePath, Residency residency) {
  std::string path = ModulePath(bundlePath);
  // RTLD_LOCAL: the module's symbols must not leak into (or be satisfied by)
  // those of other modules, as in a host that loads many plug-ins.
  // RTLD_NODELETE: the module stays mapped for the rest of the process, so
  // opening it again finds the same image. Every real unload of a module
  // that carries its own C++ runtime strands that runtime's exception
  // memory pool, which would make each test that opens the bundle a leak.
  // Residency::kUnload leaves that to the module, as a rescanning host does.
  const int keep = residency == Residency::kKeep ? RTLD_NODELETE : 0;
  // RTLD_NOW resolves undefined functions here, so a module lacking one fails with a message now
  // and not in the middle of a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* msg = dlerror();
    return std::unexpected(Errorf("host: load %q: %s", path, msg ? msg : "unknown error"));
  }
  // The constructor is private, which rules out make_shared. From here on an early return destroys
  // the module, and its destructor closes the handle.
  auto module = std::shared_ptr<Module>(new Module);
  module->path_ = path;
  module->handle_ = handle;

  void* getFactory = dlsym(handle, "GetPluginFactory");
  void* entry = dlsym(handle, "ModuleEntry");
  void* exit = dlsym(handle, "ModuleExit");
  const char* missing = !getFactory ? "GetPluginFactory"
                        : !entry    ? "ModuleEntry"
                        : !exit     ? "ModuleExit"
                                    : nullptr;
  if (missing) return std::unexpected(Errorf("host: %q: no symbol %s", path, missing));
  module->getFactory_ = reinterpret_cast<Steinberg_GetFactoryProc>(getFactory);
  auto moduleEntry = reinterpret_cast<Steinberg_ModuleEntryProc>(entry);
  // On failure exit_ is still null, so the destructor closes the library without calling
  // ModuleExit.
  if (!moduleEntry(handle)) return std::unexpected(Errorf("host: %q: ModuleEntry failed", path));
  // Only now is ModuleExit owed to the module.
  module->exit_ = reinterpret_cast<Steinberg_ModuleExitProc>(exit);
  return module;
}

Module::~Module() {
  // ModuleExit is code inside the library, so it must run before dlclose can unmap it.
  if (exit_) exit_();
  if (handle_) dlclose(handle_);
}

Result<Factory> Module::GetFactory() {
  Steinberg_IPluginFactory* f = GetPluginFactory();
  if (!f) return std::unexpected(Errorf("host: %q: GetPluginFactory returned null", path_));
  // Adopt takes over the reference GetPluginFactory returned, without adding one. shared_from_this
  // needs a Module already held by a shared_ptr, as Open returns it.
  return Factory(shared_from_this(), Ref<Steinberg_IPluginFactory>::Adopt(f));
}

// The search stops at size, so a field filled to its last byte with no terminator is still read
// within bounds and returned whole.
std::string FieldText(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

// module_ is declared before factory_, so on destruction the factory reference is released first,
// while the module's code is still loaded.
Factory::Factory(std::shared_ptr<Module> module, Ref<Steinberg_IPluginFactory> factory)
    : module_(std::move(module)), factory_(std::move(factory)) {}

Result<FactoryInfo> Factory::Info() const {
  FactoryInfo info;
  Steinberg_tresult r = factory_.Vtbl().getFactoryInfo(factory_.Get(), &info.raw);
  if (r != Steinberg_kResultOk) {
    return std::unexpected(Errorf("host: getFactoryInfo: result %d", r));
  }
  info.vendor = FieldText(info.raw.vendor, sizeof info.raw.vendor);
  info.url = FieldText(info.raw.url, sizeof info.raw.url);
  info.email = FieldText(info.raw.email, sizeof info.raw.email);
  info.flags = info.raw.flags;
  return info;
}

int32_t Factory::CountClasses() const {
  return factory_.Vtbl().countClasses(factory_.Get());
}

Result<ClassInfo> Factory::GetClassInfo(int32_t index) const {
  ClassInfo info;
  Steinberg_tresult r = factory_.Vtbl().getClassInfo(factory_.Get(), index, &info.raw);
  if (r != Steinberg_kResultOk) {
    return std::unexpected(Errorf("host: getClassInfo %d: result %d", index, r));
  }
  std::memcpy(info.cid.data(), info.raw.cid, info.cid.size());
  info.cardinality = info.raw.cardinality;
  info.category = FieldText(info.raw.category, sizeof info.raw.category);
  info.name = FieldText(info.raw.name, sizeof info.raw.name);
  return info;
}

// All or nothing: the first class that fails discards those already read and returns its error. A
// count of zero or less gives an empty list.
Result<std::vector<ClassInfo>> Factory::Classes() const {
  std::vector<ClassInfo> out;
  int32_t n = CountClasses();
  for (int32_t i = 0; i < n; ++i) {
    auto info = GetClassInfo(i);
    if (!info) return std::unexpected(info.error());
    out.push_back(*std::move(info));
  }
  return out;
}

Steinberg_tresult Factory::CreateInstanceRaw(const ClassID& cid, const Steinberg_TUID iid,
                                             void** obj) const {
  return factory_.Vtbl().createInstance(factory_.Get(), reinterpret_cast<const char*>(cid.data()),
                                        iid, obj);
}

Error Factory::CreateError(Steinberg_tresult r) {
  return Errorf("host: createInstance: result %d", r);
}

Factory& SharedFactory(const std::string& bundlePath) {
  static std::mutex mu;
  static std::map<std::string, Factory> factories;
  // Held through the load as well, so two threads asking for a new bundle at once open it once;
  // the second finds the first one's entry.
  std::lock_guard lock(mu);
  if (auto it = factories.find(bundlePath); it != factories.end()) return it->second;
  auto module = Module::Open(bundlePath);
  // Nothing is stored on failure, so a later call with the same path tries again.
  if (!module) throw std::runtime_error(module.error().Message());
  auto factory = (*module)->GetFactory();
  if (!factory) throw std::runtime_error(factory.error().Message());
  // Map nodes don't move, so the returned reference stays valid as other bundles are added. The
  // stored Factory keeps the module alive after the local pointer goes.
  return factories.emplace(bundlePath, std::move(*factory)).first->second;
}

}  // namespace velkin::host
