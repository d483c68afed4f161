// The factory's C object: reference counting, interface queries and the
// argument checks of its slots, driven through its function table.
#include "bridge/factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "product/product.h"
#include "support/expect_ok.h"
#include "vst3/vst3.h"

namespace velkin::bridge {
namespace {

// The least a plugin needs to be registered: an id and fixed details. The id is a parameter
// because the class ID is derived from it.
class idlePlugin : public framework::Plugin {
 public:
  explicit idlePlugin(std::string id) : id_(std::move(id)) {}
  framework::Info GetInfo() const override {
    return {.id = id_, .name = "Idle", .version = "1", .vendor = "V", .category = "Fx"};
  }
  // Having no processor is deliberate: ArgumentChecks uses it for a class that is registered but
  // yields no instance.
  std::unique_ptr<framework::Processor> CreateProcessor() const override { return nullptr; }

 private:
  std::string id_;
};

// The factory with its table, as a host holds it.
struct factoryRef {
  Steinberg_IPluginFactory* p;
  // The slots are plain C functions without an implicit this, so the object is passed again as the
  // first argument, as in f.t().release(f.p).
  const Steinberg_IPluginFactoryVtbl& t() const { return *p->lpVtbl; }
};

// Each call adds one reference that the caller has to release; the tests expect exact counts, so
// one left over would upset those that follow.
factoryRef acquire() {
  Steinberg_IPluginFactory* p = GetPluginFactory();
  EXPECT_NE(p, nullptr);
  return {p};
}

// Registered classes are held outside the factory and would outlast a test, so the registry is
// reset on both sides: before, to start without classes, and after, to leave none behind.
class FactoryObject : public ::testing::Test {
 protected:
  void SetUp() override { product::ResetForTesting(); }
  void TearDown() override { product::ResetForTesting(); }
};

TEST_F(FactoryObject, OneLiveFactoryAndAFreshOneAfterTheLastRelease) {
  factoryRef a = acquire();
  factoryRef b = acquire();
  EXPECT_EQ(a.p, b.p);
  // Two acquires and this call make 3. The releases below go through both pointers yet lower one
  // count, because a.p and b.p are the same object.
  EXPECT_EQ(a.t().addRef(a.p), 3u);
  EXPECT_EQ(a.t().release(a.p), 2u);
  EXPECT_EQ(b.t().release(b.p), 1u);
  EXPECT_EQ(a.t().release(a.p), 0u);
  // A factory whose count reached zero is never handed out again: the next
  // one starts over at one reference (its address may or may not be reused).
  factoryRef c = acquire();
  // addRef returns the new count, so 2 shows that the factory started at 1 and carried nothing
  // over.
  EXPECT_EQ(c.t().addRef(c.p), 2u);
  EXPECT_EQ(c.t().release(c.p), 1u);
  EXPECT_EQ(c.t().release(c.p), 0u);
}

TEST_F(FactoryObject, QueryInterface) {
  factoryRef f = acquire();
  struct Case {
    const char* name;
    const char* iid;
    bool offered;
  };
  const Case cases[] = {
      {"FUnknown", Steinberg_FUnknown_iid, true},
      {"IPluginFactory", Steinberg_IPluginFactory_iid, true},
      {"IPluginFactory2", Steinberg_IPluginFactory2_iid, false},
      {"IPluginFactory3", Steinberg_IPluginFactory3_iid, false},
      {"IComponent", Steinberg_Vst_IComponent_iid, false},
      {"IPluginBase", Steinberg_IPluginBase_iid, false},
  };
  for (const auto& c : cases) {
    // A marker that is not null and is not dereferenced; a refused query has to overwrite it with
    // null, so leaving the output untouched would be noticed.
    void* obj = reinterpret_cast<void*>(0x1);
    Steinberg_tresult r = f.t().queryInterface(f.p, c.iid, &obj);
    if (c.offered) {
      EXPECT_EQ(r, Steinberg_kResultOk) << c.name;
      // Both offered interfaces are answered with the factory's own pointer, which works because
      // its table begins with the three FUnknown slots.
      EXPECT_EQ(obj, f.p) << c.name;
      EXPECT_EQ(f.t().release(f.p), 1u) << c.name << ": the query added one reference";
    } else {
      EXPECT_EQ(r, Steinberg_kNoInterface) << c.name;
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
  void* obj = reinterpret_cast<void*>(0x1);
  // A missing interface ID is an error, yet the output is still cleared.
  EXPECT_EQ(f.t().queryInterface(f.p, nullptr, &obj), Steinberg_kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f.t().queryInterface(f.p, Steinberg_FUnknown_iid, nullptr), Steinberg_kInvalidArgument);
  // Reaching zero on the one release left shows that neither the refused queries nor the invalid
  // calls kept a reference.
  EXPECT_EQ(f.t().release(f.p), 0u);
}

TEST_F(FactoryObject, BeforeRegistration) {
  factoryRef f = acquire();
  EXPECT_EQ(f.t().countClasses(f.p), 0);
  Steinberg_PClassInfo info;
  // Filling the struct with 0xEE means that the comparison with a zeroed one passes only if the
  // failed call cleared all of it.
  std::memset(&info, 0xEE, sizeof info);
  EXPECT_EQ(f.t().getClassInfo(f.p, 0, &info), Steinberg_kResultFalse);
  Steinberg_PClassInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
  char cid[16] = {};
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f.t().createInstance(f.p, cid, Steinberg_Vst_IComponent_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);

  Steinberg_PFactoryInfo fi;
  // The filler contains no zero byte, so matching strings also prove that the call wrote their
  // terminators.
  std::memset(&fi, 0xEE, sizeof fi);
  EXPECT_EQ(f.t().getFactoryInfo(f.p, &fi), Steinberg_kResultOk);
  product::FactoryInfo want = product::DefaultFactoryInfo();
  EXPECT_STREQ(fi.vendor, want.vendor.c_str());
  EXPECT_STREQ(fi.url, want.url.c_str());
  EXPECT_STREQ(fi.email, want.email.c_str());
  // 16 is the kUnicode flag by itself, with no other bit set.
  EXPECT_EQ(fi.flags, 16);
  f.t().release(f.p);
}

TEST_F(FactoryObject, ArgumentChecks) {
  auto plugin = std::make_shared<idlePlugin>("org.test.idle");
  ASSERT_OK(product::RegisterClasses({plugin}));
  // The class ID is computed from the plugin's id string, so the test can work it out without
  // asking the factory. cid points into uid, which therefore has to stay alive as long as cid is
  // used.
  auto uid = framework::GenerateDeterministicUID("org.test.idle");
  const char* cid = reinterpret_cast<const char*>(uid.data());
  factoryRef f = acquire();

  EXPECT_EQ(f.t().getFactoryInfo(f.p, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(f.t().getClassInfo(f.p, 0, nullptr), Steinberg_kInvalidArgument);

  struct Case {
    const char* name;
    const char* cid;
    const char* iid;
    Steinberg_tresult want;
  };
  const char unknown[16] = {9, 9, 9};
  // Null arguments give kInvalidArgument, while an unknown class and a class without a processor
  // both give kNoInterface. In each case the output has to come back null.
  const Case cases[] = {
      {"null cid", nullptr, Steinberg_Vst_IComponent_iid, Steinberg_kInvalidArgument},
      {"null iid", cid, nullptr, Steinberg_kInvalidArgument},
      {"unregistered class", unknown, Steinberg_Vst_IComponent_iid, Steinberg_kNoInterface},
      {"class without an instance", cid, Steinberg_Vst_IComponent_iid, Steinberg_kNoInterface},
  };
  for (const auto& c : cases) {
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f.t().createInstance(f.p, c.cid, c.iid, &obj), c.want) << c.name;
    EXPECT_EQ(obj, nullptr) << c.name;
  }
  // Kept out of the table because there is no output here to inspect afterwards.
  EXPECT_EQ(f.t().createInstance(f.p, cid, Steinberg_Vst_IComponent_iid, nullptr),
            Steinberg_kInvalidArgument);
  f.t().release(f.p);
}

TEST_F(FactoryObject, ReleasingTheFactoryDoesNotTouchTheRegistry) {
  ASSERT_OK(product::RegisterClasses({std::make_shared<idlePlugin>("org.test.keep")}));
  factoryRef f = acquire();
  EXPECT_EQ(f.t().release(f.p), 0u);
  factoryRef g = acquire();
  // The first factory's count reached zero before this one was taken, so the class can only have
  // come from the registry.
  EXPECT_EQ(g.t().countClasses(g.p), 1);
  g.t().release(g.p);
}

// Hosts may take and drop the factory from several threads; a count that
// reached zero must never be revived (a sanitizer build turns a violation
// into a use-after-free report).
TEST_F(FactoryObject, ConcurrentGetAndRelease) {
  std::vector<std::thread> threads;
  // Four threads make 20000 get and release pairs in all, so the count often drops to zero just as
  // another thread asks for the factory.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 5000; ++i) {
        Steinberg_IPluginFactory* p = GetPluginFactory();
        // A failed ASSERT returns from the lambda only, ending this thread's loop while the others
        // carry on.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->lpVtbl->countClasses(p), 0);
        p->lpVtbl->release(p);
      }
    });
  }
  for (auto& t : threads) t.join();
  factoryRef f = acquire();
  // One acquire and one addRef give exactly 2; a reference leaked by the threads would make it
  // more.
  EXPECT_EQ(f.t().addRef(f.p), 2u);
  f.t().release(f.p);
  EXPECT_EQ(f.t().release(f.p), 0u);
}

}  // namespace
}  // namespace velkin::bridge
