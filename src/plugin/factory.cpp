#include "plugin/factory.h"

#include <cstring>
#include <string_view>

#include "plugin/barrier.h"
#include "plugin/helpers.h"
#include "product/product.h"

namespace velkin::plugin {

namespace {

constexpr std::string_view audioModuleClass = "Audio Module Class";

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
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) {
      return Steinberg_tresult{Steinberg_kResultFalse};
    }
    const product::FactoryClass& c = (*classes)[static_cast<size_t>(index)];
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
                  // The component object arrives with the instance layer; until
                  // then a registered class produces no instance.
                  return nullptr;
                });
}

}  // namespace velkin::plugin
