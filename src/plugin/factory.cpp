/*
 * Tells the host which classes the product offers and builds an instance for a class id. The
 * queries read the product's class list, and the id bytes that GetClassInfo gives out are what
 * CreateInstance looks up. Creation works from the inside out: processor, componentImpl, optional
 * programs, wrapper, registered id, bridge handle. Ownership moves outward at each of these steps,
 * so an early return before registration frees what was built.
 */
#include "plugin/factory.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/format.h"
#include "bridge/component.h"
#include "plugin/barrier.h"
#include "plugin/component.h"
#include "plugin/helpers.h"
#include "plugin/programs.h"
#include "plugin/wrapper.h"
#include "product/product.h"

namespace velkin::plugin {

namespace {

constexpr std::string_view audioModuleClass = "Audio Module Class";

// Returns a pointer into the product's list, not a copy, or null if there is no list or no match.
// cid is raw bytes, not a terminated string, and must be at least as long as a class id.
const product::FactoryClass* findClass(const char* cid) {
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
    CopyChar8(info.Vendor, vendor);
    CopyChar8(info.URL, url);
    CopyChar8(info.Email, email);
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
    // The null test has to come before size(). With two classes, indexes 0 and 1 pass and 2 is
    // refused, leaving the outputs untouched.
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) {
      return Steinberg_tresult{Steinberg_kResultFalse};
    }
    const product::FactoryClass& c = (*classes)[static_cast<size_t>(index)];
    // cid is a reference to an array, so sizeof gives its full 16 bytes rather than the size of a
    // pointer.
    std::memcpy(cid, c.cid.data(), sizeof cid);
    cardinality = Steinberg_PClassInfo_ClassCardinality_kManyInstances;
    CopyChar8(audioModuleClass, category);
    CopyChar8(c.name, name);
    return Steinberg_tresult{Steinberg_kResultOk};
  });
}

Steinberg_FUnknown* CreateInstance(const char* cid) {
  return CallIn("CreateInstance", static_cast<Steinberg_FUnknown*>(nullptr),
                [&]() -> Steinberg_FUnknown* {
                  const product::FactoryClass* c = findClass(cid);
                  if (!c) return nullptr;
                  std::unique_ptr<framework::Processor> processor = c->plugin->CreateProcessor();
                  if (!processor) return nullptr;

                  auto impl = std::make_unique<componentImpl>(std::move(processor));
                  // Stays valid when impl is moved below, since that moves the owning pointer and
                  // not the processor.
                  framework::Processor* p = impl->processor.get();
                  // Programs are optional: without this interface impl->programs stays null, which
                  // componentImpl::SetProcessing checks for. If making them fails, no instance is
                  // created at all.
                  if (auto* provider = dynamic_cast<framework::FactoryProgramProvider*>(p)) {
                    auto programs = newFactoryPrograms(*provider, &p->GetParameters());
                    if (!programs) {
                      std::string line = Sprintf("velkin: %v\n", programs.error());
                      std::fputs(line.c_str(), stderr);
                      return nullptr;
                    }
                    impl->programs = std::move(*programs);
                  }

                  auto wrapper = std::make_shared<componentWrapper>();
                  componentWrapper* w = wrapper.get();
                  if (auto* notifier = dynamic_cast<framework::LatencyChangeProcessor*>(p)) {
                    // The wrapper outlives the processor it owns, so the
                    // notifier's pointer is valid for as long as it can run.
                    notifier->SetLatencyChangeNotifier([w] { w->notifyLatencyChanged(); });
                  }
                  // A plain back pointer, because the wrapper owns impl. It must be set before the
                  // next line, which empties impl.
                  impl->wrapper = w;
                  w->component = std::move(impl);

                  // Registered once the component is in place, because the bridge is given nothing
                  // but the id.
                  const InstanceID id = RegisterInstance(std::move(wrapper));
                  Steinberg_FUnknown* handle = bridge::NewComponent(id);
                  if (!handle) {
                    // Undoes the registration, so a failed creation leaves no entry behind under
                    // this id.
                    UnregisterInstance(id);
                    return nullptr;
                  }
                  // Set last because the handle exists only after the bridge has made it; w is
                  // used since wrapper was moved away.
                  w->handle = handle;
                  return handle;
                });
}

}  // namespace velkin::plugin
