// The phaser's five editions as registered classes, and the product the
// module registers when it loads.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "framework/contracts/plugin.h"
#include "product/product.h"
#include "vortalis/processor/edition.h"

namespace vortalis {

// One registered class: an edition with its class ID string and display
// name. Stateless; every processor it creates is independent.
class PhaserPlugin : public velkin::framework::Plugin {
 public:
  PhaserPlugin(Edition mode, std::string id, std::string name);

  // [any thread] ID and Name of the record; Version "1.0.0"; Category "Fx|Modulation";
  // Vendor "Tallowmere Audio Example" for the 2008 edition, "Tallowmere Audio
  // Project" for the others. Only the ID and the name reach the host.
  velkin::framework::Info GetInfo() const override;
  // [main thread] A new processor for the record's edition.
  std::unique_ptr<velkin::framework::Processor> CreateProcessor() const override;

  Edition mode;
  std::string id;
  std::string name;
};

// [any thread] The five records in edition order 0..4, which is also registration order.
const std::array<PhaserPlugin, 5>& PhaserPlugins();

// [any thread] The display name of the first record with this edition; empty if none.
std::string ClassName(Edition e);

// [any thread] What the module's start-up registers: product "Vortalis", vendor
// "Tallowmere Audio Project", the maker's URL, no e-mail, the five records.
velkin::product::Product Product();

}  // namespace vortalis
