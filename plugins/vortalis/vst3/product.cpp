#include "vortalis/vst3/product.h"

#include "vortalis/processor/processor.h"

// Build settings: the reverse-domain prefix of the class IDs (ending in a
// dot) and the maker's web address. The class UIDs follow from the IDs.
#ifndef VORTALIS_CLASS_PREFIX
#error "VORTALIS_CLASS_PREFIX must be defined by the build"
#endif
#ifndef VORTALIS_MAKER_URL
#error "VORTALIS_MAKER_URL must be defined by the build"
#endif

namespace vortalis {

namespace {
constexpr const char* kVendor = "Tallowmere Audio Project";
constexpr const char* kVendor2008 = "Tallowmere Audio Example";
}  // namespace

PhaserPlugin::PhaserPlugin(Edition mode, std::string id, std::string name)
    : mode(mode), id(std::move(id)), name(std::move(name)) {}

velkin::framework::Info PhaserPlugin::GetInfo() const {
  return velkin::framework::Info{
      .id = id,
      .name = name,
      .version = "1.0.0",
      .vendor = mode == kArchive2008 ? kVendor2008 : kVendor,
      .category = "Fx|Modulation",
  };
}

std::unique_ptr<velkin::framework::Processor> PhaserPlugin::CreateProcessor() const {
  return vortalis::CreateProcessor(mode);
}

const std::array<PhaserPlugin, 5>& PhaserPlugins() {
  // Built on first use: registration runs from another file's static
  // initializer, before this file's globals would be guaranteed to exist.
  static const std::array<PhaserPlugin, 5> table = {
      PhaserPlugin(kArchive, VORTALIS_CLASS_PREFIX "vortalis", "Vortalis"),
      PhaserPlugin(kRetainedGUI, VORTALIS_CLASS_PREFIX "vortalis.retained-gui",
                   "Vortalis (Retained GUI)"),
      PhaserPlugin(kRetainedHost, VORTALIS_CLASS_PREFIX "vortalis.retained-headless",
                   "Vortalis (Retained Headless)"),
      PhaserPlugin(kArchive2008, VORTALIS_CLASS_PREFIX "vortalis.2008", "Vortalis (2008)"),
      PhaserPlugin(kStudio, VORTALIS_CLASS_PREFIX "vortalis.studio", "Vortalis (Studio)"),
  };
  return table;
}

std::string ClassName(Edition e) {
  for (const PhaserPlugin& p : PhaserPlugins()) {
    if (p.mode == e) return p.name;
  }
  return "";
}

velkin::product::Product Product() {
  velkin::product::Product p{
      .name = "Vortalis",
      .factory = {.vendor = kVendor, .url = VORTALIS_MAKER_URL, .email = ""},
      .classes = {},
  };
  for (const PhaserPlugin& plugin : PhaserPlugins()) {
    p.classes.push_back(std::make_shared<PhaserPlugin>(plugin));
  }
  return p;
}

}  // namespace vortalis
