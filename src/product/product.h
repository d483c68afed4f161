// Product registration: the factory information and the class registry that
// the module's factory serves.
//
// A product registers once, from a static initializer while the library
// loads, before the host can call any entry point. The class list is
// published whole through one atomic pointer; readers (the factory call-ins,
// on the host's UI thread) load it once per call and never lock. Published
// lists and factory records are never freed while the module lives, so a
// pointer a reader loaded stays valid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/contracts/plugin.h"

namespace velkin::product {

// What the factory reports about the maker.
struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;

  bool operator==(const FactoryInfo&) const = default;
};

// The factory information in force until a product sets its own.
FactoryInfo DefaultFactoryInfo();

using PluginRef = std::shared_ptr<const framework::Plugin>;

// A product's registration request.
struct Product {
  std::string name;  // prefixes registration errors
  FactoryInfo factory;
  std::vector<PluginRef> classes;
};

// One registered class.
struct FactoryClass {
  PluginRef plugin;  // owned by the registry for the life of the module
  framework::UID cid;
  std::string name;
};
using ClassList = std::vector<FactoryClass>;

// Registers a product's factory information and classes. A product with no
// classes changes nothing. Errors: "%s: %w" with the product name around the
// error of RegisterClasses; factory information set before a failing class
// registration stays in effect.
Error Register(const Product& product);

// Register, treating an error as a fatal programming fault: throws
// std::logic_error whose what() is the error text (during library load that
// ends the process).
void MustRegister(const Product& product);

// Replaces the current factory information as a whole.
void SetFactoryInfo(const FactoryInfo& info);

// The factory information in force.
const FactoryInfo& CurrentFactoryInfo();

// Validates the plug-ins, derives their class IDs and publishes them as the
// new class list. Errors (nothing is published on any of them):
//   "register classes: at least one plugin is required"
//   "register class %d: plugin is nil"
//   "register class %d: %w"  (the ValidateUID error)
//   "register class %d: duplicate class ID for %q"
Error RegisterClasses(const std::vector<PluginRef>& plugins);

// The published class list, or null before any registration. Lock-free.
const ClassList* Classes();

// Tests only: back to the state before any registration (no class list,
// default factory information). Earlier lists stay allocated.
void ResetForTesting();

}  // namespace velkin::product
