#include "vortalis/product.h"

#include "vortalis/processor.h"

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
constexpr const char* vendor = "Tallowmere Audio Project";
constexpr const char* vendor2008 = "Tallowmere Audio Example";
}  // namespace

phaserPlugin::phaserPlugin(edition mode, std::string id, std::string name)
    : mode(mode), id(std::move(id)), name(std::move(name)) {}

velkin::framework::Info phaserPlugin::GetInfo() const {
  return velkin::framework::Info{
      .id = id,
      .name = name,
      .version = "1.0.0",
      .vendor = mode == archive2008 ? vendor2008 : vendor,
      .category = "Fx|Modulation",
  };
}

std::unique_ptr<velkin::framework::Processor> phaserPlugin::CreateProcessor() const {
  return vortalis::CreateProcessor(mode);
}

const std::array<phaserPlugin, 4>& phaserPlugins() {
  // Built on first use: registration runs from another file's static
  // initializer, before this file's globals would be guaranteed to exist.
  static const std::array<phaserPlugin, 4> table = {
      phaserPlugin(archive, VORTALIS_CLASS_PREFIX "vortalis", "Vortalis"),
      phaserPlugin(retainedGUI, VORTALIS_CLASS_PREFIX "vortalis.retained-gui",
                   "Vortalis (Retained GUI)"),
      phaserPlugin(retainedHost, VORTALIS_CLASS_PREFIX "vortalis.retained-headless",
                   "Vortalis (Retained Headless)"),
      phaserPlugin(archive2008, VORTALIS_CLASS_PREFIX "vortalis.2008", "Vortalis (2008)"),
  };
  return table;
}

std::string className(edition e) {
  for (const phaserPlugin& p : phaserPlugins()) {
    if (p.mode == e) return p.name;
  }
  return "";
}

velkin::product::Product Product() {
  velkin::product::Product p{
      .name = "Vortalis",
      .factory = {.vendor = vendor, .url = VORTALIS_MAKER_URL, .email = ""},
      .classes = {},
  };
  for (const phaserPlugin& plugin : phaserPlugins()) {
    p.classes.push_back(std::make_shared<phaserPlugin>(plugin));
  }
  return p;
}

}  // namespace vortalis
