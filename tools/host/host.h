// A small VST 3 host: loads a bundle with dlopen, calls its entry points the
// way a host does, and wraps the plug-in factory in a C++ API. Tests and the
// command-line tools drive the real module through it.
//
// Lifetimes: a Module must outlive every object obtained from it (factories,
// instances); a Factory keeps its Module alive, instances do not.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/ref.h"
#include "vst3/vst3.h"

namespace velkin::host {

using ClassID = std::array<uint8_t, 16>;

// The path of the module binary inside a bundle directory:
// <bundle>/Contents/x86_64-linux/<name>.so, <name> being the bundle's
// directory name without ".vst3".
std::string ModulePath(const std::string& bundlePath);

class Factory;

// A loaded module. Open calls ModuleEntry; destruction calls ModuleExit and
// closes the library handle, but the image stays mapped until the process
// ends (see Open), so a module is initialised once per process.
class Module : public std::enable_shared_from_this<Module> {
 public:
  // Errors: "host: load %q: %s" (the loader's message), "host: %q: no symbol
  // %s", "host: %q: ModuleEntry failed".
  enum class Residency {
    kKeep,    // opened with RTLD_NODELETE: mapped until the process ends
    kUnload,  // dlclose may unmap it (unless the module itself asks to stay)
  };
  static Result<std::shared_ptr<Module>> Open(const std::string& bundlePath,
                                              Residency residency = Residency::kKeep);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const { return path_; }

  // The raw entry point: a factory with one reference the caller owns.
  Steinberg_IPluginFactory* GetPluginFactory() const { return getFactory_(); }
  // GetPluginFactory wrapped. Error: "host: %q: GetPluginFactory returned null".
  Result<Factory> GetFactory();

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  Steinberg_GetFactoryProc getFactory_ = nullptr;
  Steinberg_ModuleExitProc exit_ = nullptr;
};

struct FactoryInfo {
  std::string vendor, url, email;  // up to the first zero byte
  int32_t flags = 0;
  Steinberg_PFactoryInfo raw{};  // the record as the module filled it
};

struct ClassInfo {
  ClassID cid{};
  int32_t cardinality = 0;
  std::string category, name;  // up to the first zero byte
  Steinberg_PClassInfo raw{};
};

// A plug-in factory (IPluginFactory, version 1) with one reference.
class Factory {
 public:
  Factory(std::shared_ptr<Module> module, Ref<Steinberg_IPluginFactory> factory);

  // Error: "host: getFactoryInfo: result %d".
  Result<FactoryInfo> Info() const;
  int32_t CountClasses() const;
  // Error: "host: getClassInfo %d: result %d".
  Result<ClassInfo> GetClassInfo(int32_t index) const;
  // Every class in factory order.
  Result<std::vector<ClassInfo>> Classes() const;

  // createInstance for interface T; the error carries the slot's result:
  // "host: createInstance: result %d".
  template <typename T>
  Result<Ref<T>> CreateInstance(const ClassID& cid, const Steinberg_TUID iid) const {
    void* obj = nullptr;
    Steinberg_tresult r = CreateInstanceRaw(cid, iid, &obj);
    if (r != Steinberg_kResultOk) return std::unexpected(CreateError(r));
    return Ref<T>::Adopt(static_cast<T*>(obj));
  }
  // The slot itself, unchecked.
  Steinberg_tresult CreateInstanceRaw(const ClassID& cid, const Steinberg_TUID iid,
                                      void** obj) const;

  const Ref<Steinberg_IPluginFactory>& Raw() const { return factory_; }

 private:
  static Error CreateError(Steinberg_tresult r);
  std::shared_ptr<Module> module_;
  Ref<Steinberg_IPluginFactory> factory_;
};

// The text of a fixed 8-bit field up to its first zero byte (or its end).
std::string FieldText(const char* field, size_t size);

// The factory of the bundle at bundlePath, opened on first use and kept for
// the life of the process (a module initialises once per process anyway); for
// tests and benchmarks. Throws std::runtime_error when it cannot be opened.
Factory& SharedFactory(const std::string& bundlePath);

}  // namespace velkin::host
