/*
 * Describes the plug-in's classes to the host and builds instances of them from the product's
 * class list. The queries copy one class's record or the vendor details into fixed-size fields.
 * Creation finds the class by its ID, makes a processor, wraps it in a component and wrapper that
 * point at each other, and registers the wrapper last, so a failure on the way leaves no instance
 * behind. Each entry point runs its body through a call-in barrier.
 */
#include "instance/factory.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/format.h"
#include "instance/barrier.h"
#include "instance/component.h"
#include "instance/host_text.h"
#include "instance/programs.h"
#include "instance/registry.h"
#include "product/product.h"

namespace velkin::instance {

namespace {

constexpr std::string_view kAudioModuleClass = "Audio Module Class";

// Returns a pointer into the product's own list, or null when there is no list or no match. The
// caller's cid must hold as many bytes as a class ID, as it is not treated as a terminated string.
const product::FactoryClass* FindClass(const char* cid) {
  const product::ClassList* classes = product::Classes();
  if (!classes) return nullptr;
  for (const product::FactoryClass& c : *classes) {
    // Byte-wise: the host hands back the bytes it was given, no byte-order games.
    if (std::memcmp(c.cid.data(), cid, c.cid.size()) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

void GetFactoryInfo(char (&vendor)[64], char (&url)[256], char (&email)[128], int32_t& flags) {
  CallInVoid("GetFactoryInfo", [&] {
    const product::FactoryInfo& info = product::CurrentFactoryInfo();
    CopyChar8(info.vendor, vendor);
    CopyChar8(info.url, url);
    CopyChar8(info.email, email);
    flags = Steinberg_PFactoryInfo_FactoryFlags_kUnicode;
  });
}

int32_t CountClasses() {
  return CallIn("CountClasses", int32_t{0}, [] {
    const product::ClassList* classes = product::Classes();
    return classes ? static_cast<int32_t>(classes->size()) : int32_t{0};
  });
}

Steinberg_tresult GetClassInfo(int32_t index, char (&cid)[16], int32_t& cardinality,
                               char (&category)[32], char (&name)[64]) {
  return CallIn("GetClassInfo", Steinberg_tresult{Steinberg_kResultFalse}, [&] {
    const product::ClassList* classes = product::Classes();
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) {
      return Steinberg_tresult{Steinberg_kResultFalse};
    }
    const product::FactoryClass& c = (*classes)[static_cast<size_t>(index)];
    std::memcpy(cid, c.cid.data(), sizeof cid);
    cardinality = Steinberg_PClassInfo_ClassCardinality_kManyInstances;
    CopyChar8(kAudioModuleClass, category);
    CopyChar8(c.name, name);
    return Steinberg_tresult{Steinberg_kResultOk};
  });
}

InstanceID CreateInstance(const char* cid) {
  return CallIn("CreateInstance", InstanceID{0}, [&]() -> InstanceID {
    const product::FactoryClass* c = FindClass(cid);
    if (!c) return 0;
    std::unique_ptr<framework::Processor> processor = c->plugin->CreateProcessor();
    if (!processor) return 0;

    auto impl = std::make_unique<ComponentImpl>(std::move(processor));
    framework::Processor* p = impl->processor.get();
    if (framework::FactoryProgramProvider* provider = impl->offers.factoryPrograms) {
      // Done before the wrapper exists: on an error, returning destroys impl and the processor
      // with it, and only a line on stderr remains.
      auto programs = NewFactoryPrograms(*provider, &p->GetParameters());
      if (!programs) {
        std::string line = Sprintf("velkin: %v\n", programs.error());
        std::fputs(line.c_str(), stderr);
        return 0;
      }
      impl->programs = std::move(*programs);
    }

    auto wrapper = std::make_shared<ComponentWrapper>();
    ComponentWrapper* w = wrapper.get();
    if (framework::LatencyChangeProcessor* notifier = impl->offers.latencyChange) {
      // The wrapper outlives the processor it owns, so the
      // notifier's pointer is valid for as long as it can run.
      notifier->SetLatencyChangeNotifier([w] { w->NotifyLatencyChanged(); });
    }
    // The back pointer is set before impl is moved from. It is a plain pointer because the wrapper
    // owns the component; an owning one would form a cycle.
    impl->wrapper = w;
    w->component = std::move(impl);

    // Moving the shared_ptr leaves the wrapper at the same address, so the copies of w taken above
    // stay valid.
    return RegisterInstance(std::move(wrapper));
  });
}

}  // namespace velkin::instance
