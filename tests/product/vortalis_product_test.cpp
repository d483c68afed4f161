// The phaser's class records and the product it registers.
#include <gtest/gtest.h>

#include <set>

#include "product/product.h"
#include "vortalis/processor/processor.h"
#include "vortalis/vst3/product.h"

namespace vortalis {
namespace {

namespace framework = velkin::framework;

// Compares the table with the expected records index by index, so a class that is added, dropped
// or moved fails here as well as one whose text changes. The ids are built from the prefix macro,
// which lets a build with another prefix still pass.
TEST(PhaserClasses, RecordsInEditionOrder) {
  struct Want {
    Edition mode;
    std::string id;
    const char* name;
    const char* vendor;
  };
  const std::string prefix = VORTALIS_CLASS_PREFIX;
  const Want want[] = {
      {kArchive, prefix + "vortalis", "Vortalis", "Tallowmere Audio Project"},
      {kRetainedGUI, prefix + "vortalis.retained-gui", "Vortalis (Retained GUI)",
       "Tallowmere Audio Project"},
      {kRetainedHost, prefix + "vortalis.retained-headless", "Vortalis (Retained Headless)",
       "Tallowmere Audio Project"},
      {kArchive2008, prefix + "vortalis.2008", "Vortalis (2008)", "Tallowmere Audio Example"},
      {kStudio, prefix + "vortalis.studio", "Vortalis (Studio)", "Tallowmere Audio Project"},
  };
  const auto& table = PhaserPlugins();
  // The sizes must match before the loop, because the loop runs over want and indexes table with
  // the same i.
  ASSERT_EQ(table.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(table[i].mode, want[i].mode) << i;
    framework::Info info = table[i].GetInfo();
    EXPECT_EQ(info.id, want[i].id) << i;
    EXPECT_EQ(info.name, want[i].name) << i;
    EXPECT_EQ(info.version, "1.0.0") << i;
    EXPECT_EQ(info.vendor, want[i].vendor) << i;
    EXPECT_EQ(info.category, "Fx|Modulation") << i;
    // A false result is the passing one here, as it is for Register further down.
    EXPECT_FALSE(framework::ValidateUID(info)) << i;
  }
}

TEST(PhaserClasses, PrefixEndsWithADot) {
  std::string prefix = VORTALIS_CLASS_PREFIX;
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(prefix.back(), '.');
}

TEST(PhaserClasses, ClassNameByEdition) {
  struct Case {
    Edition e;
    const char* want;
  };
  // The last two rows cast raw numbers that belong to no class in the table and expect an empty
  // string, so ClassName has to answer such values too.
  const Case cases[] = {
      {kArchive, "Vortalis"},
      {kRetainedGUI, "Vortalis (Retained GUI)"},
      {kRetainedHost, "Vortalis (Retained Headless)"},
      {kArchive2008, "Vortalis (2008)"},
      {kStudio, "Vortalis (Studio)"},
      {static_cast<Edition>(5), ""},
      {static_cast<Edition>(255), ""},
  };
  // The cast to int makes a failing row print its number.
  for (const auto& c : cases) EXPECT_EQ(ClassName(c.e), c.want) << int(c.e);
}

TEST(PhaserClasses, EachCreateIsANewProcessorOfItsEdition) {
  for (const PhaserPlugin& p : PhaserPlugins()) {
    auto a = p.CreateProcessor();
    auto b = p.CreateProcessor();
    ASSERT_TRUE(a && b) << p.name;
    // Both the processors and their parameter registries must differ by address, otherwise a
    // change in one instance would show up in the other.
    EXPECT_NE(a.get(), b.get()) << p.name;
    EXPECT_NE(&a->GetParameters(), &b->GetParameters()) << p.name;
    // Only the released editions carry the factory program list.
    bool programs = dynamic_cast<framework::FactoryProgramProvider*>(a.get()) != nullptr;
    // True for kArchive, kRetainedGUI and kRetainedHost. The interface found by the cast and the
    // pointer in Offers() must agree, so an edition cannot announce programs through one and lack
    // them in the other.
    EXPECT_EQ(programs, p.mode != kArchive2008 && p.mode != kStudio) << p.name;
    EXPECT_EQ(a->Offers().factoryPrograms != nullptr, programs) << p.name;
    auto* phaser = dynamic_cast<Processor*>(a.get());
    // Stops before Mode() is called through a null pointer when the object is of another type.
    ASSERT_NE(phaser, nullptr) << p.name;
    EXPECT_EQ(phaser->Mode(), p.mode) << p.name;
  }
}

TEST(PhaserProduct, WhatTheModuleRegisters) {
  velkin::product::Product p = Product();
  EXPECT_EQ(p.name, "Vortalis");
  EXPECT_EQ(p.factory.vendor, "Tallowmere Audio Project");
  EXPECT_EQ(p.factory.url, VORTALIS_MAKER_URL);
  EXPECT_EQ(p.factory.email, "");
  // Guards the indexing below. The classes must come in the order of PhaserPlugins().
  ASSERT_EQ(p.classes.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(p.classes[i]);
    EXPECT_EQ(p.classes[i]->GetInfo().name, PhaserPlugins()[i].name) << i;
  }
}

TEST(PhaserProduct, RegistersFiveDistinctClasses) {
  // Registration is state of the whole process, so the test clears it first, in case something was
  // registered before, and again at the end for the tests that follow.
  velkin::product::ResetForTesting();
  ASSERT_FALSE(velkin::product::Register(Product()));
  const velkin::product::ClassList* list = velkin::product::Classes();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 5u);
  std::set<framework::UID> cids;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*list)[i].name, PhaserPlugins()[i].name);
    // Recomputes the class id from the text id, which ties the registered id to the string:
    // changing a string changes the id a host sees.
    EXPECT_EQ((*list)[i].cid, framework::GenerateDeterministicUID(PhaserPlugins()[i].id));
    cids.insert((*list)[i].cid);
  }
  // The set drops duplicates, so its size is 5 just when the five ids differ.
  EXPECT_EQ(cids.size(), 5u);
  EXPECT_EQ(velkin::product::CurrentFactoryInfo(),
            (velkin::product::FactoryInfo{"Tallowmere Audio Project", VORTALIS_MAKER_URL, ""}));
  velkin::product::ResetForTesting();
}

}  // namespace
}  // namespace vortalis
