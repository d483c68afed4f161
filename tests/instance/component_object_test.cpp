// The component object: its faces, the interface query, the shared count,
// the final release, the instance registry and the fault barrier.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "component_support.h"
#include "hoststream/stream.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {
namespace {

using ComponentObject = ComponentTest;

// Pairs the accessor for one face with the interface ID that asks for it, so a test can loop over
// the faces and name the one that failed.
struct Face {
  const char* name;
  // A pointer to a const member function, called as (inst.*from.get)(). The table holds no
  // instance, so the same rows serve every instance a test creates.
  void* (Instance::*get)() const;
  const char* iid;
};
const Face faces[] = {
    {"IComponent", &Instance::component, Steinberg_Vst_IComponent_iid},
    {"IAudioProcessor", &Instance::audio, Steinberg_Vst_IAudioProcessor_iid},
    {"IEditController", &Instance::controller, Steinberg_Vst_IEditController_iid},
};

// Calls through the face's own vtable and passes the face itself as the object. The cast works
// because each interface struct starts with its vtable pointer, and each table starts with the
// FUnknown slots. A successful query adds a reference that the caller has to release.
Steinberg_tresult query(void* face, const char* iid, void** obj) {
  auto* unknown = static_cast<Steinberg_FUnknown*>(face);
  return unknown->lpVtbl->queryInterface(face, iid, obj);
}
// Returns the count left after the call. Zero means the instance is gone and the face pointer must
// not be used again.
uint32_t release(void* face) {
  auto* unknown = static_cast<Steinberg_FUnknown*>(face);
  return unknown->lpVtbl->release(face);
}

TEST_F(ComponentObject, EveryFaceAnswersEveryOfferedInterface) {
  Instance inst = createOwned();
  struct Want {
    const char* name;
    const char* iid;
    void* face;
  };
  // The first three rows expect the same pointer: the component face also stands for FUnknown and
  // IPluginBase. A host that compares FUnknown pointers to decide identity therefore gets one
  // answer whichever face it asks.
  const Want wants[] = {
      {"FUnknown", Steinberg_FUnknown_iid, inst.component()},
      {"IPluginBase", Steinberg_IPluginBase_iid, inst.component()},
      {"IComponent", Steinberg_Vst_IComponent_iid, inst.component()},
      {"IAudioProcessor", Steinberg_Vst_IAudioProcessor_iid, inst.audio()},
      {"IEditController", Steinberg_Vst_IEditController_iid, inst.controller()},
  };
  ASSERT_EQ(inst.refs(), 1u);
  for (const Face& from : faces) {
    for (const Want& w : wants) {
      void* obj = nullptr;
      const uint32_t before = inst.refs();
      // Three faces times five interfaces gives fifteen queries. ASSERT stops here because the
      // release below would otherwise go through a null pointer.
      ASSERT_EQ(query((inst.*from.get)(), w.iid, &obj), Steinberg_kResultOk)
          << from.name << " -> " << w.name;
      EXPECT_EQ(obj, w.face) << from.name << " -> " << w.name;
      // Each round moves the count from 1 to 2 and back to 1, so one leaked reference shows up in
      // the row that caused it rather than only at the end.
      EXPECT_EQ(inst.refs(), before + 1) << from.name << " -> " << w.name;
      EXPECT_EQ(release(obj), before) << from.name << " -> " << w.name;
    }
  }
  EXPECT_EQ(inst.refs(), 1u);
}

TEST_F(ComponentObject, RefusedInterfacesStoreNullAndKeepTheCount) {
  Instance inst = createOwned();
  // The scripted processor has neither a program list nor a MIDI mapper.
  const char* refused[] = {Steinberg_Vst_IUnitInfo_iid, Steinberg_Vst_IMidiMapping_iid,
                           Steinberg_Vst_IEditController2_iid, Steinberg_IPluginFactory_iid,
                           Steinberg_Vst_IConnectionPoint_iid};
  for (const Face& from : faces) {
    for (const char* iid : refused) {
      // Starts as a non-null dummy so that a refusal which leaves the out pointer untouched is
      // told apart from one that stores null.
      void* obj = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(query((inst.*from.get)(), iid, &obj), Steinberg_kNoInterface) << from.name;
      EXPECT_EQ(obj, nullptr) << from.name;
    }
  }
  EXPECT_EQ(inst.refs(), 1u);
}

TEST_F(ComponentObject, FacesShareOneCount) {
  Instance inst = createOwned();
  // The count starts at 1 from creation and climbs to 5 through four different faces, then falls
  // in another order. Each face has to see the changes made through the others. The last reference
  // is left for the fixture to drop.
  EXPECT_EQ(inst.a().addRef(inst.audio()), 2u);
  EXPECT_EQ(inst.e().addRef(inst.controller()), 3u);
  // The MIDI mapping and program faces are reached through the object's fields, since a query for
  // them is refused for this processor. Their reference slots still act on the shared count.
  EXPECT_EQ(inst.object->midiMapping.iface->addRef(&inst.object->midiMapping), 4u);
  EXPECT_EQ(inst.object->programs.iface->addRef(&inst.object->programs), 5u);
  EXPECT_EQ(inst.c().release(inst.component()), 4u);
  EXPECT_EQ(inst.object->programs.iface->release(&inst.object->programs), 3u);
  EXPECT_EQ(inst.object->midiMapping.iface->release(&inst.object->midiMapping), 2u);
  EXPECT_EQ(inst.a().release(inst.audio()), 1u);
}

TEST_F(ComponentObject, LayoutOfTheCObject) {
  Instance inst = createOwned();
  bridge::Component* c = inst.object;
  // Each embedded face carries a pointer back to the component, which lets a call that receives
  // only the face's address find the whole object.
  EXPECT_EQ(c->audioProcessor.component, c);
  EXPECT_EQ(c->editController.component, c);
  EXPECT_EQ(c->midiMapping.component, c);
  // The program face keeps the owner as the FUnknown pointer that creation returned, along with
  // its own copy of the ID, so both must agree with the component.
  EXPECT_EQ(c->programs.owner, inst.unknown);
  EXPECT_EQ(c->programs.componentID, c->componentID);
  EXPECT_EQ(c->programs.iface, &bridge::kUnitInfoVtbl);
}

TEST_F(ComponentObject, SlotsTheInterfaceLayerAnswersAlone) {
  Instance inst = createOwned();
  char classID[16];
  // A known fill pattern makes a write to the buffer visible, which the result code alone would
  // not show.
  std::memset(classID, 0x5A, sizeof classID);
  EXPECT_EQ(inst.c().getControllerClassId(inst.component(), classID), Steinberg_kNotImplemented);
  for (char b : classID) ASSERT_EQ(b, 0x5A) << "class ID written";
  Steinberg_Vst_RoutingInfo in{}, out{};
  EXPECT_EQ(inst.c().getRoutingInfo(inst.component(), &in, &out), Steinberg_kNotImplemented);
  EXPECT_EQ(inst.e().initialize(inst.controller(), nullptr), Steinberg_kResultOk);
  EXPECT_EQ(inst.e().terminate(inst.controller()), Steinberg_kResultOk);
  // Neither reached the processor: initialize and terminate belong to the component.
  EXPECT_TRUE(script->initializes.empty());
  EXPECT_EQ(script->terminates, 0);
}

TEST_F(ComponentObject, LastReleaseThroughAnyFaceDestroysTheInstance) {
  for (const Face& through : faces) {
    // Uses create, not createOwned, because this test drops the last reference itself and the
    // fixture would otherwise release a destroyed object.
    Instance inst = create();
    // Saved now because the ID is read out of the object, which no longer exists after the last
    // release.
    const InstanceID id = inst.id();
    ASSERT_EQ(script->alive.load(), 1) << through.name;
    void* face = nullptr;
    // Keep only a reference taken through this face.
    ASSERT_EQ(query(inst.component(), through.iid, &face), Steinberg_kResultOk);
    // The query raised the count to 2, so dropping the creation reference leaves 1, held only by
    // the face under test.
    EXPECT_EQ(inst.c().release(inst.component()), 1u);
    EXPECT_NE(LookupInstance(id), nullptr);
    EXPECT_EQ(release(face), 0u) << through.name;
    EXPECT_EQ(LookupInstance(id), nullptr) << through.name;
    EXPECT_EQ(script->alive.load(), 0) << through.name << ": processor not destroyed";
    // The host never called terminate here, so this one call comes from the final release.
    EXPECT_EQ(script->terminates, 1) << through.name;
    // The script is shared by all three rounds, so the counter goes back to zero before the next
    // face.
    script->terminates = 0;
  }
}

TEST_F(ComponentObject, FinalReleaseTerminatesOnce) {
  Instance inst = create();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().release(inst.component()), 0u);
  EXPECT_EQ(script->terminates, 1);

  Instance again = create();
  // The running total is 1 from the first instance. This explicit call makes it 2, and the release
  // that follows must leave it there.
  EXPECT_EQ(again.c().terminate(again.component()), Steinberg_kResultOk);
  EXPECT_EQ(again.c().release(again.component()), 0u);
  EXPECT_EQ(script->terminates, 2) << "the release after a successful terminate adds none";
}

TEST_F(ComponentObject, FailedTerminateIsRetriedAtFinalReleaseAndLogged) {
  Instance inst = create();
  // Two failures cover both attempts: the explicit terminate takes the counter from 2 to 1 and the
  // one made by the final release from 1 to 0. A third attempt would succeed, and the count of 2
  // below shows there is none.
  int failures = 2;
  script->terminate = [&] { return failures-- > 0 ? Error::New("device busy") : Error{}; };
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultFalse);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inst.c().release(inst.component()), 0u);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "velkin: terminate component on final release: device busy\n");
  EXPECT_EQ(script->terminates, 2);
  EXPECT_EQ(script->alive.load(), 0) << "the release completes anyway";
}

TEST_F(ComponentObject, StaleIDAnswersAsNoInstance) {
  Instance inst = create();
  const InstanceID id = inst.id();
  ASSERT_EQ(ComponentInitialize(id, nullptr), Steinberg_kResultOk);
  EXPECT_EQ(ComponentGetBusCount(id, 0, 0), 1);
  EXPECT_EQ(inst.c().release(inst.component()), 0u);

  // Three kinds of unknown ID: one whose instance was released, zero, and one far beyond the last
  // handed out.
  for (InstanceID stale : {id, InstanceID{0}, id + 1000}) {
    EXPECT_EQ(ComponentInitialize(stale, nullptr), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentTerminate(stale), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentSetIoMode(stale, 0), Steinberg_kResultFalse);
    // The answer depends on the return type: calls that return a result code say kResultFalse,
    // while counts, latency and tail say 0.
    EXPECT_EQ(ComponentGetBusCount(stale, 0, 0), 0);
    Steinberg_Vst_BusInfo info{};
    EXPECT_EQ(ComponentGetBusInfo(stale, 0, 0, 0, &info), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentActivateBus(stale, 0, 0, 0, true), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentSetActive(stale, true), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentSetState(stale, nullptr), Steinberg_kResultFalse);
    EXPECT_EQ(ComponentGetState(stale, nullptr), Steinberg_kResultFalse);
    Steinberg_Vst_SpeakerArrangement arr = 3;
    EXPECT_EQ(AudioSetBusArrangements(stale, &arr, 1, &arr, 1), Steinberg_kResultFalse);
    EXPECT_EQ(AudioGetBusArrangement(stale, 0, 0, &arr), Steinberg_kResultFalse);
    EXPECT_EQ(AudioCanProcessSampleSize(stale, 0), Steinberg_kResultFalse);
    EXPECT_EQ(AudioGetLatencySamples(stale), 0u);
    EXPECT_EQ(AudioGetTailSamples(stale), 0u);
    Steinberg_Vst_ProcessSetup setup{0, 0, 512, 48000};
    EXPECT_EQ(AudioSetupProcessing(stale, &setup), Steinberg_kResultFalse);
    EXPECT_EQ(AudioSetProcessing(stale, true), Steinberg_kResultFalse);
    Steinberg_Vst_ProcessData data{};
    EXPECT_EQ(AudioProcess(stale, &data), Steinberg_kResultFalse);
    EXPECT_EQ(EditControllerGetParameterCount(stale), 0);
    // Conversions hand the input back unchanged, 0.25 for 0.25 and 0.75 for 0.75, while reading a
    // parameter has no input to return and gives 0.0.
    EXPECT_EQ(EditControllerNormalizedParamToPlain(stale, 0, 0.25), 0.25);
    EXPECT_EQ(EditControllerPlainParamToNormalized(stale, 0, 0.75), 0.75);
    EXPECT_EQ(EditControllerGetParamNormalized(stale, 0), 0.0);
    EXPECT_EQ(EditControllerSetParamNormalized(stale, 0, 0.5), Steinberg_kResultFalse);
    EXPECT_EQ(EditControllerSetComponentHandler(stale, nullptr), Steinberg_kResultFalse);
    EXPECT_EQ(FactoryProgramListCount(stale), 0);
    EXPECT_EQ(HasMIDIControllerMapping(stale), 0);
    ReleaseComponent(stale);  // nothing, and no fault
  }
  EXPECT_TRUE(script->activations.empty());
  // The single entry comes from the ComponentInitialize made while the instance was alive, so none
  // of the stale calls reached the processor.
  EXPECT_EQ(script->initializes.size(), 1u);
}

TEST_F(ComponentObject, IDsGrowAndAreNeverReused) {
  Instance a = create();
  Instance b = create();
  const InstanceID idB = b.id();
  EXPECT_EQ(idB, a.id() + 1);
  EXPECT_EQ(b.c().release(b.component()), 0u);
  EXPECT_EQ(a.c().release(a.component()), 0u);
  Instance c = create();
  // Both earlier IDs are free by now, yet the next one still continues from the highest. An ID
  // kept too long can therefore never reach a newer instance.
  EXPECT_EQ(c.id(), idB + 1);
  EXPECT_EQ(c.c().release(c.component()), 0u);
}

TEST_F(ComponentObject, ClassWithoutProcessorGivesNoInstance) {
  class empty : public framework::Plugin {
   public:
    framework::Info GetInfo() const override {
      framework::Info info;
      info.id = "org.test.empty";
      info.name = "E";
      return info;
    }
    std::unique_ptr<framework::Processor> CreateProcessor() const override { return nullptr; }
  };
  // Registers its own class directly, because create would register the scripted one and expects a
  // non-null component.
  ASSERT_OK(product::RegisterClasses({std::make_shared<empty>()}));
  // The string must equal the ID given in GetInfo, since the class is looked up by the UID derived
  // from it.
  auto uid = framework::GenerateDeterministicUID("org.test.empty");
  EXPECT_EQ(bridge::CreateComponent(reinterpret_cast<const char*>(uid.data())), nullptr);
}

TEST_F(ComponentObject, FaultInSetActiveIsLoggedOnceAndTheInstanceStaysUsable) {
  Instance inst = createOwned();
  int calls = 0;
  script->setActive = [&](bool) -> Error {
    // Only the first call throws, so the second can show that the instance still works.
    if (calls++ == 0) throw std::runtime_error("amplifier on fire");
    return {};
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultFalse);
  std::string log = ::testing::internal::GetCapturedStderr();
  const std::string head = "velkin: panic in ComponentSetActive: amplifier on fire\n";
  // rfind with position 0 is a prefix test. Further text may follow the first line, which is why
  // the whole log is not compared.
  EXPECT_EQ(log.rfind(head, 0), 0u) << log;
  EXPECT_EQ(log.back(), '\n');
  size_t entries = 0;
  // Counts log entries by their prefix, restarting one character past each hit, so a second report
  // of the same exception would raise the count to 2.
  for (size_t at = log.find("velkin: "); at != std::string::npos; at = log.find("velkin: ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 1u) << log;

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().getBusCount(inst.component(), 0, 1), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The processor records the flag before it runs the hook, so the call that threw is listed too.
  EXPECT_EQ(script->activations, (std::vector<bool>{true, true}));
}

TEST_F(ComponentObject, FaultsAnswerTheFaultValueOfTheirCallIn) {
  Instance inst = createOwned();
  script->initialize = [](double, int32_t) -> Error { throw std::logic_error("x"); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ComponentInitialize(inst.id(), nullptr), Steinberg_kResultFalse);
  Steinberg_Vst_ProcessSetup setup{0, 0, 64, 44100};
  // Setting up processing also reaches the processor's Initialize, so the same hook throws under a
  // second call-in name.
  EXPECT_EQ(AudioSetupProcessing(inst.id(), &setup), Steinberg_kResultFalse);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("velkin: panic in ComponentInitialize: x\n"), std::string::npos) << log;
  EXPECT_NE(log.find("velkin: panic in AudioSetupProcessing: x\n"), std::string::npos) << log;
  // The instance layer's fallback for a fault that is not a std::exception.
  script->initialize = [](double, int32_t) -> Error { throw 42; };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ComponentInitialize(inst.id(), nullptr), Steinberg_kResultFalse);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("velkin: panic in ComponentInitialize: unknown exception\n", 0), 0u) << log;
}

// Lookups on one thread (as a process call makes them) while instances are
// created and released on another: a lookup finds a live instance or none,
// never a freed table.
TEST_F(ComponentObject, LookupsRaceCreationAndRelease) {
  // This instance lives through the whole race, so its ID has a valid answer at every moment the
  // reader asks.
  Instance keeper = createOwned();
  const InstanceID id = keeper.id();
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::atomic<bool> started{false};
  std::thread reader([&] {
    started = true;
    while (!stop.load()) {
      if (LookupInstance(id)) ++found;
    }
  });
  // On a loaded machine the reader may not be scheduled before the writer finishes; the race
  // only exists once it runs.
  while (!started.load()) std::this_thread::yield();
  // Each round adds an entry to the registry and removes it again while the reader keeps looking
  // up.
  for (int i = 0; i < 300; ++i) {
    Instance tmp = create();
    tmp.c().release(tmp.component());
  }
  // The kept instance must be seen while others come and go (a lookup that lost it would spin
  // here until the test times out).
  while (found.load() == 0) std::this_thread::yield();
  stop = true;
  // The thread captures the locals by reference, so it has to end before they go out of scope.
  reader.join();
  EXPECT_NE(LookupInstance(id), nullptr);
}

}  // namespace
}  // namespace velkin::instance::testing
