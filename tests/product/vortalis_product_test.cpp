// The phaser's class records and the product it registers.
#include <gtest/gtest.h>

#include <set>

#include "product/product.h"
#include "vortalis/processor.h"
#include "vortalis/product.h"

namespace vortalis {
namespace {

namespace framework = velkin::framework;

TEST(PhaserClasses, RecordsInEditionOrder) {
  struct Want {
    edition mode;
    std::string id;
    const char* name;
    const char* vendor;
  };
  const std::string prefix = VORTALIS_CLASS_PREFIX;
  const Want want[] = {
      {archive, prefix + "vortalis", "Vortalis", "Tallowmere Audio Project"},
      {retainedGUI, prefix + "vortalis.retained-gui", "Vortalis (Retained GUI)",
       "Tallowmere Audio Project"},
      {retainedHost, prefix + "vortalis.retained-headless", "Vortalis (Retained Headless)",
       "Tallowmere Audio Project"},
      {archive2008, prefix + "vortalis.2008", "Vortalis (2008)", "Tallowmere Audio Example"},
  };
  const auto& table = phaserPlugins();
  ASSERT_EQ(table.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].mode, want[i].mode) << i;
    framework::Info info = table[i].GetInfo();
    EXPECT_EQ(info.id, want[i].id) << i;
    EXPECT_EQ(info.name, want[i].name) << i;
    EXPECT_EQ(info.version, "1.0.0") << i;
    EXPECT_EQ(info.vendor, want[i].vendor) << i;
    EXPECT_EQ(info.category, "Fx|Modulation") << i;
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
    edition e;
    const char* want;
  };
  const Case cases[] = {
      {archive, "Vortalis"},
      {retainedGUI, "Vortalis (Retained GUI)"},
      {retainedHost, "Vortalis (Retained Headless)"},
      {archive2008, "Vortalis (2008)"},
      {static_cast<edition>(4), ""},
      {static_cast<edition>(255), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(className(c.e), c.want) << int(c.e);
}

TEST(PhaserClasses, EachCreateIsANewProcessorOfItsEdition) {
  for (const phaserPlugin& p : phaserPlugins()) {
    auto a = p.CreateProcessor();
    auto b = p.CreateProcessor();
    ASSERT_TRUE(a && b) << p.name;
    EXPECT_NE(a.get(), b.get()) << p.name;
    EXPECT_NE(&a->GetParameters(), &b->GetParameters()) << p.name;
    // Only the released editions carry the factory program list.
    bool programs = dynamic_cast<framework::FactoryProgramProvider*>(a.get()) != nullptr;
    EXPECT_EQ(programs, p.mode != archive2008) << p.name;
    processor* phaser = phaserOf(a.get());
    ASSERT_NE(phaser, nullptr) << p.name;
  }
}

TEST(PhaserProduct, WhatTheModuleRegisters) {
  velkin::product::Product p = Product();
  EXPECT_EQ(p.name, "Vortalis");
  EXPECT_EQ(p.factory.vendor, "Tallowmere Audio Project");
  EXPECT_EQ(p.factory.url, VORTALIS_MAKER_URL);
  EXPECT_EQ(p.factory.email, "");
  ASSERT_EQ(p.classes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(p.classes[i]);
    EXPECT_EQ(p.classes[i]->GetInfo().name, phaserPlugins()[i].name) << i;
  }
}

TEST(PhaserProduct, RegistersFourDistinctClasses) {
  velkin::product::ResetForTesting();
  ASSERT_FALSE(velkin::product::Register(Product()));
  const velkin::product::ClassList* list = velkin::product::Classes();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 4u);
  std::set<framework::UID> cids;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*list)[i].name, phaserPlugins()[i].name);
    EXPECT_EQ((*list)[i].cid, framework::GenerateDeterministicUID(phaserPlugins()[i].id));
    cids.insert((*list)[i].cid);
  }
  EXPECT_EQ(cids.size(), 4u);
  EXPECT_EQ(velkin::product::CurrentFactoryInfo(),
            (velkin::product::FactoryInfo{"Tallowmere Audio Project", VORTALIS_MAKER_URL, ""}));
  velkin::product::ResetForTesting();
}

}  // namespace
}  // namespace vortalis
