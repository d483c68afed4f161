// A host that rescans loads and unloads the bundle many times: each round
// opens the module without RTLD_NODELETE, makes and starts an instance of
// every class, releases them and closes the module. The ctest entry
// "module_unload_leaks" runs this binary under valgrind and fails on any
// definitely lost byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"

namespace velkin::host {
namespace {

constexpr int kRounds = 100;

TEST(ModuleUnload, LoadInstantiateEveryClassAndUnload) {
  int instances = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto module = Module::Open(VORTALIS_BUNDLE_PATH, Module::Residency::kUnload);
    ASSERT_TRUE(module) << module.error().Message();
    auto factory = (*module)->GetFactory();
    ASSERT_TRUE(factory) << factory.error().Message();
    auto classes = factory->Classes();
    ASSERT_TRUE(classes) << classes.error().Message();
    ASSERT_EQ(classes->size(), 5u);
    for (const ClassInfo& c : *classes) {
      auto component =
          factory->CreateInstance<Steinberg_Vst_IComponent>(c.cid, Steinberg_Vst_IComponent_iid);
      ASSERT_TRUE(component) << component.error().Message();
      auto& v = component->Vtbl();
      ASSERT_EQ(v.initialize(component->Get(), nullptr), Steinberg_kResultOk);
      auto audio =
          component->Query<Steinberg_Vst_IAudioProcessor>(Steinberg_Vst_IAudioProcessor_iid);
      ASSERT_TRUE(audio);
      Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kRealtime,
                                       Steinberg_Vst_SymbolicSampleSizes_kSample32, 256, 48000};
      EXPECT_EQ(audio.Vtbl().setupProcessing(audio.Get(), &setup), Steinberg_kResultOk);
      EXPECT_EQ(v.setActive(component->Get(), 1), Steinberg_kResultOk);
      EXPECT_EQ(v.setActive(component->Get(), 0), Steinberg_kResultOk);
      EXPECT_EQ(v.terminate(component->Get()), Steinberg_kResultOk);
      ++instances;
    }
  }
  EXPECT_EQ(instances, 5 * kRounds);
}

}  // namespace
}  // namespace velkin::host
