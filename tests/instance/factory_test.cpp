// Factory call-ins against the class registry.
#include "bridge/factory.h"
#include "instance/factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "product/product.h"
#include "support/expect_ok.h"

namespace velkin::instance {
namespace {

// Supplies class metadata alone. Its vendor "Other" differs from the vendors in the product cases
// below, so a class vendor reported as the factory's would fail the comparison.
class namedPlugin : public framework::Plugin {
 public:
  namedPlugin(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  framework::Info GetInfo() const override {
    return {.id = id_, .name = name_, .version = "9.9", .vendor = "Other", .category = "Fx"};
  }
  // No processor is ever made, so tests that need a working instance can't use this plug-in.
  std::unique_ptr<framework::Processor> CreateProcessor() const override { return nullptr; }

 private:
  std::string id_, name_;
};

product::PluginRef plug(std::string id, std::string name) {
  return std::make_shared<namedPlugin>(std::move(id), std::move(name));
}

// The fields add up to 16 + 4 + 32 + 64 = 116 bytes with no padding between them, which lets a
// whole record be compared with memcmp.
struct classRecord {
  char cid[16];
  int32_t cardinality;
  char category[32];
  char name[64];
};

class FactoryCallIns : public ::testing::Test {
 protected:
  // Registrations outlive a single test, so they are cleared both before and after each one;
  // otherwise the class counts would depend on test order.
  void SetUp() override { product::ResetForTesting(); }
  void TearDown() override { product::ResetForTesting(); }

  Steinberg_tresult classInfo(int32_t index, classRecord& r) {
    // Zeroed before the call, so a refused index must leave the record all zero.
    std::memset(&r, 0, sizeof r);
    return GetClassInfo(index, r.cid, r.cardinality, r.category, r.name);
  }
};

TEST_F(FactoryCallIns, BeforeRegistration) {
  EXPECT_EQ(CountClasses(), 0);
  classRecord r;
  EXPECT_EQ(classInfo(0, r), Steinberg_kResultFalse);
  classRecord zero{};
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
  const char anyID[16] = {1, 2, 3};
  EXPECT_EQ(bridge::CreateComponent(anyID), nullptr);
}

TEST_F(FactoryCallIns, ClassRecords) {
  ASSERT_OK(product::RegisterClasses({plug("org.t.one", "One"), plug("org.t.two", "Two")}));
  EXPECT_EQ(CountClasses(), 2);
  const char* names[] = {"One", "Two"};
  const char* ids[] = {"org.t.one", "org.t.two"};
  for (int32_t i = 0; i < 2; ++i) {
    classRecord r;
    ASSERT_EQ(classInfo(i, r), Steinberg_kResultOk);
    // The class ID depends on the plug-in's ID string alone, so the test can compute it without
    // asking the registry.
    auto uid = framework::GenerateDeterministicUID(ids[i]);
    EXPECT_EQ(std::memcmp(r.cid, uid.data(), 16), 0) << i;
    EXPECT_EQ(r.cardinality, 2147483647);
    char category[32] = "Audio Module Class";  // zero-filled to 32
    // memcmp also covers the bytes after the terminator, which a string comparison would ignore.
    EXPECT_EQ(std::memcmp(r.category, category, 32), 0);
    EXPECT_STREQ(r.name, names[i]);
  }
  // With two classes registered, 2 is the first index past the end.
  for (int32_t bad : {-1, 2, 1000, INT32_MIN}) {
    classRecord r;
    EXPECT_EQ(classInfo(bad, r), Steinberg_kResultFalse) << bad;
    EXPECT_EQ(r.cardinality, 0) << bad;
    EXPECT_EQ(r.name[0], '\0') << bad;
  }
}

TEST_F(FactoryCallIns, ClassNamesFollowTheChar8Rule) {
  const std::string seventy(70, 'n');
  // 62 letters and a two-byte character make 64 bytes, but only 63 fit before the terminator.
  // Keeping half a character would break the UTF-8, so the whole character is dropped and bytes 62
  // and 63 are zero.
  const std::string straddle = std::string(62, 's') + "\xC3\xA9";
  ASSERT_OK(product::RegisterClasses({plug("org.t.long", seventy), plug("org.t.utf", straddle)}));
  classRecord r;
  ASSERT_EQ(classInfo(0, r), Steinberg_kResultOk);
  // The explicit length 64 takes in the terminator and whatever follows it.
  EXPECT_EQ(std::string(r.name, 64), std::string(63, 'n') + '\0');
  ASSERT_EQ(classInfo(1, r), Steinberg_kResultOk);
  EXPECT_EQ(std::string(r.name, 64), std::string(62, 's') + std::string(2, '\0'));
}

TEST_F(FactoryCallIns, FactoryInfo) {
  struct Case {
    const char* name;
    bool registerProduct;
    product::FactoryInfo given;
    product::FactoryInfo want;
  };
  // In the first row nothing is registered, so `given` goes unused and the built-in defaults must
  // come back. In the last row an empty e-mail must not be replaced by the default one.
  const Case cases[] = {
      {"defaults", false, {}, product::DefaultFactoryInfo()},
      {"product values",
       true,
       {"Maker", "https://maker", "m@maker"},
       {"Maker", "https://maker", "m@maker"}},
      {"empty e-mail reported empty",
       true,
       {"Maker", "https://maker", ""},
       {"Maker", "https://maker", ""}},
  };
  for (const auto& c : cases) {
    // SetUp runs once for the whole test, so each row has to clear the product of the row before.
    product::ResetForTesting();
    if (c.registerProduct) {
      // An Error converts to true on failure, so false means the registration succeeded.
      ASSERT_FALSE(
          product::Register({.name = "P", .factory = c.given, .classes = {plug("org.p", "P")}}));
    }
    char vendor[64], url[256], email[128];
    // The fill holds no zero byte, so the string reads below depend on GetFactoryInfo writing the
    // terminators.
    std::memset(vendor, 'x', sizeof vendor);
    std::memset(url, 'x', sizeof url);
    std::memset(email, 'x', sizeof email);
    int32_t flags = -1;
    GetFactoryInfo(vendor, url, email, flags);
    EXPECT_EQ(flags, 16) << c.name;
    EXPECT_EQ(std::string(vendor), c.want.vendor) << c.name;
    EXPECT_EQ(std::string(url), c.want.url) << c.name;
    EXPECT_EQ(std::string(email), c.want.email) << c.name;
    // The last byte is far beyond the short texts, so a zero here shows that the fill was
    // overwritten to the end of the field.
    EXPECT_EQ(email[127], '\0') << c.name;
    EXPECT_EQ(url[255], '\0') << c.name;
  }
}

TEST_F(FactoryCallIns, UnknownClassGivesNoInstance) {
  ASSERT_OK(product::RegisterClasses({plug("org.t.one", "One")}));
  // A well-formed ID made from a string that was never registered, so the lookup itself has to
  // fail.
  auto uid = framework::GenerateDeterministicUID("org.t.other");
  EXPECT_EQ(bridge::CreateComponent(reinterpret_cast<const char*>(uid.data())), nullptr);
}

}  // namespace
}  // namespace velkin::instance
