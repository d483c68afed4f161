// Instances of the built module as a host holds them: every class, every
// face, the shared count, and the lifecycle calls in the orders strict hosts
// and conformance checkers use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "vst3/vst3.h"

namespace velkin::host {
namespace {

// The build has to define this macro as the path of the built bundle; without it the tests do not
// compile.
const std::string bundlePath = VORTALIS_BUNDLE_PATH;

// Any face of an instance: every face starts with FUnknown's three slots.
struct Face {
  // A plain pointer, not an owner. Copying a Face leaves the count alone, so each reference gained
  // from create, query or addRef has to be released by hand exactly once.
  void* p = nullptr;
  // An interface pointer leads to an object whose first word points to its function table, hence
  // the double dereference. p must not be null.
  const Steinberg_FUnknownVtbl& t() const { return **static_cast<Steinberg_FUnknownVtbl**>(p); }
  Steinberg_tresult query(const char* iid, void** obj) const {
    return t().queryInterface(p, iid, obj);
  }
  uint32_t addRef() const { return t().addRef(p); }
  uint32_t release() const { return t().release(p); }
  // The shared count, read without changing it.
  uint32_t count() const {
    // addRef returns the new count, so with one reference held it gives 2, n becomes 1, and the
    // release restores 1. The caller must hold a reference, or that release would destroy the
    // object.
    uint32_t n = addRef() - 1;
    release();
    return n;
  }
};

class ComponentModule : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture. A failed ASSERT here makes GoogleTest skip the test
  // body, so the tests can use module, factory and cids unchecked.
  void SetUp() override {
    auto m = Module::Open(bundlePath);
    ASSERT_TRUE(m) << m.error().Message();
    module = *m;
    auto f = module->GetFactory();
    ASSERT_TRUE(f) << f.error().Message();
    factory.emplace(std::move(*f));
    auto classes = factory->Classes();
    ASSERT_TRUE(classes);
    // Tests address classes by their position in the factory's list, so adding or reordering
    // classes means revisiting the fixed indexes and the per-class table below.
    ASSERT_EQ(classes->size(), 5u);
    for (const ClassInfo& c : *classes) cids.push_back(c.cid);
  }

  // A new instance of class i through interface iid: the face, one reference.
  Face create(size_t i, const char* iid = Steinberg_Vst_IComponent_iid) {
    void* obj = nullptr;
    // ASSERT needs a function returning void, so a failed creation is only recorded here and the
    // caller still gets a Face. Tests that must not go on with a null pointer check p themselves.
    EXPECT_EQ(factory->CreateInstanceRaw(cids[i], iid, &obj), Steinberg_kResultOk) << i;
    return Face{obj};
  }

  // Members are destroyed in reverse order, so the factory goes while this reference still holds
  // the module.
  std::shared_ptr<Module> module;
  std::optional<Factory> factory;
  std::vector<ClassID> cids;
};

struct Iface {
  const char* name;
  const char* iid;
};
// The order counts: the first three belong to one inheritance chain and share an address, while
// the last two have addresses of their own. The home checks below rely on these positions.
const Iface offered[] = {
    {"FUnknown", Steinberg_FUnknown_iid},
    {"IPluginBase", Steinberg_IPluginBase_iid},
    {"IComponent", Steinberg_Vst_IComponent_iid},
    {"IAudioProcessor", Steinberg_Vst_IAudioProcessor_iid},
    {"IEditController", Steinberg_Vst_IEditController_iid},
};

TEST_F(ComponentModule, EveryFaceOfEveryClassAnswersWithTheSameObject) {
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Face component = create(cls);
    ASSERT_TRUE(component.p);
    ASSERT_EQ(component.count(), 1u) << cls;
    // Where each interface lives on this object.
    std::vector<void*> home;
    for (const Iface& i : offered) {
      void* obj = nullptr;
      // Each successful query adds a reference, and it is kept until the end of the class's round
      // so that the addresses in home stay valid.
      ASSERT_EQ(component.query(i.iid, &obj), Steinberg_kResultOk) << cls << " " << i.name;
      home.push_back(obj);
    }
    EXPECT_EQ(home[0], component.p);
    EXPECT_EQ(home[1], component.p);
    EXPECT_EQ(home[2], component.p);
    EXPECT_NE(home[3], component.p);
    EXPECT_NE(home[4], component.p);
    EXPECT_NE(home[3], home[4]);
    // One reference from create plus five from the queries above.
    EXPECT_EQ(component.count(), 6u);

    // Tries all 25 pairs, from each face to each interface, a face to itself included. The count
    // goes from 6 to 7 and back to 6 each time, and the address must match the one found through
    // the component.
    for (size_t from = 0; from < std::size(offered); ++from) {
      Face f{home[from]};
      for (size_t to = 0; to < std::size(offered); ++to) {
        const uint32_t before = f.count();
        void* obj = nullptr;
        ASSERT_EQ(f.query(offered[to].iid, &obj), Steinberg_kResultOk)
            << cls << ": " << offered[from].name << " -> " << offered[to].name;
        EXPECT_EQ(obj, home[to]) << cls << ": " << offered[from].name << " -> " << offered[to].name;
        EXPECT_EQ(f.count(), before + 1) << "one reference per query";
        EXPECT_EQ(Face{obj}.release(), before);
      }
    }
    // Gives back the five references in home, which leaves the one from create, so the last
    // release must return 0.
    for (size_t i = 0; i < home.size(); ++i) Face{home[i]}.release();
    EXPECT_EQ(component.release(), 0u) << cls;
  }
}

TEST_F(ComponentModule, UnitInfoForTheReleasedEditionsOnly) {
  // Indexed by class position in the factory's list: the first three offer unit info, the last two
  // do not.
  const bool wantUnitInfo[] = {true, true, true, false, false};
  ASSERT_EQ(cids.size(), std::size(wantUnitInfo));
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Face component = create(cls);
    // Starts as a junk non-null value, so the null check below proves that a refused query cleared
    // the pointer rather than left it alone.
    void* obj = reinterpret_cast<void*>(0x1);
    Steinberg_tresult r = component.query(Steinberg_Vst_IUnitInfo_iid, &obj);
    if (wantUnitInfo[cls]) {
      ASSERT_EQ(r, Steinberg_kResultOk) << cls;
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(component.count(), 2u);
      // The unit-info face reaches the same object.
      void* back = nullptr;
      ASSERT_EQ(Face{obj}.query(Steinberg_Vst_IComponent_iid, &back), Steinberg_kResultOk);
      EXPECT_EQ(back, component.p);
      // The query back to the component took a third reference; this returns the count to 2 before
      // the unit-info face is used.
      Face{back}.release();
      auto* units = static_cast<Steinberg_Vst_IUnitInfo*>(obj);
      EXPECT_EQ(units->lpVtbl->getProgramListCount(units), 1);
      Face{obj}.release();
    } else {
      EXPECT_EQ(r, Steinberg_kNoInterface) << cls;
      EXPECT_EQ(obj, nullptr) << cls;
      EXPECT_EQ(component.count(), 1u);
    }
    EXPECT_EQ(component.release(), 0u);
  }
}

TEST_F(ComponentModule, NoMidiMappingAndNoOtherInterfaces) {
  const char* refused[] = {
      Steinberg_Vst_IMidiMapping_iid,     Steinberg_Vst_IEditController2_iid,
      Steinberg_Vst_IConnectionPoint_iid, Steinberg_Vst_IProcessContextRequirements_iid,
      Steinberg_IPluginFactory_iid,       Steinberg_IBStream_iid};
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Face component = create(cls);
    void* audio = nullptr;
    ASSERT_EQ(component.query(Steinberg_Vst_IAudioProcessor_iid, &audio), Steinberg_kResultOk);
    for (const char* iid : refused) {
      // Both faces are asked, since each has its own function table. The copies in this list take
      // no references.
      for (Face f : {component, Face{audio}}) {
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(f.query(iid, &obj), Steinberg_kNoInterface) << cls;
        EXPECT_EQ(obj, nullptr) << cls;
      }
    }
    // Twelve refusals, six interfaces on two faces, must leave just the component and audio
    // references.
    EXPECT_EQ(component.count(), 2u);
    EXPECT_EQ(Face{audio}.release(), 1u);
    EXPECT_EQ(component.release(), 0u);
  }
}

TEST_F(ComponentModule, CreatedThroughAnyInterfaceAndReleasedThroughAnyFace) {
  const char* through[] = {Steinberg_Vst_IComponent_iid, Steinberg_Vst_IAudioProcessor_iid,
                           Steinberg_Vst_IEditController_iid, Steinberg_FUnknown_iid};
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    for (const char* iid : through) {
      Face made = create(cls, iid);
      ASSERT_TRUE(made.p);
      EXPECT_EQ(made.count(), 1u) << "the instance lives on the host's one reference";
      // Hold the object only through its controller face, then let go there.
      void* controller = nullptr;
      // This query raises the count to 2. The release through the first face leaves 1, and the one
      // through the controller face must end the object.
      ASSERT_EQ(made.query(Steinberg_Vst_IEditController_iid, &controller), Steinberg_kResultOk);
      EXPECT_EQ(made.release(), 1u);
      EXPECT_EQ(Face{controller}.release(), 0u);
    }
  }
  // An interface the component does not offer leaves no instance behind.
  void* obj = reinterpret_cast<void*>(0x1);
  // Class 3 is one of those without unit info. The factory must pass on the refusal and null the
  // pointer.
  EXPECT_EQ(factory->CreateInstanceRaw(cids[3], Steinberg_Vst_IUnitInfo_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(ComponentModule, InterfaceLayerSlots) {
  Face component = create(0);
  auto* c = static_cast<Steinberg_Vst_IComponent*>(component.p);
  char classID[16];
  // Fills the buffer with a known byte to show that the refused call does not write to its start.
  std::memset(classID, 0x11, sizeof classID);
  EXPECT_EQ(c->lpVtbl->getControllerClassId(c, classID), Steinberg_kNotImplemented);
  EXPECT_EQ(classID[0], 0x11);
  void* ctl = nullptr;
  ASSERT_EQ(component.query(Steinberg_Vst_IEditController_iid, &ctl), Steinberg_kResultOk);
  auto* e = static_cast<Steinberg_Vst_IEditController*>(ctl);
  // Initializes and terminates through the controller face alone; the component face of this
  // instance is never initialized.
  EXPECT_EQ(e->lpVtbl->initialize(e, nullptr), Steinberg_kResultOk);
  EXPECT_EQ(e->lpVtbl->terminate(e), Steinberg_kResultOk);
  Face{ctl}.release();
  component.release();
}

// The component and audio faces of one instance, released at the end.
struct Plugin {
  // Holds the reference made by create. c is the same pointer and adds none, while a has its own
  // reference from the query, so a Plugin must not be copied.
  Face face;
  Steinberg_Vst_IComponent* c = nullptr;
  Steinberg_Vst_IAudioProcessor* a = nullptr;

  explicit Plugin(Face f) : face(f), c(static_cast<Steinberg_Vst_IComponent*>(f.p)) {
    void* obj = nullptr;
    EXPECT_EQ(f.query(Steinberg_Vst_IAudioProcessor_iid, &obj), Steinberg_kResultOk);
    a = static_cast<Steinberg_Vst_IAudioProcessor*>(obj);
  }
  ~Plugin() {
    if (a) a->lpVtbl->release(a);
    // The audio reference is already gone, so anything but 0 means the test or the plugin kept a
    // reference too many.
    EXPECT_EQ(face.release(), 0u);
  }
  Steinberg_tresult setup(double rate, int32_t block, int32_t size = 0) {
    // Filled by position as mode, sample size, maximum block, rate, which is not the order of the
    // parameters. Size 0 stands for 32-bit samples.
    Steinberg_Vst_ProcessSetup s{Steinberg_Vst_ProcessModes_kRealtime, size, block, rate};
    return a->lpVtbl->setupProcessing(a, &s);
  }
  Steinberg_tresult active(bool on) { return c->lpVtbl->setActive(c, on); }
  Steinberg_tresult processing(bool on) { return a->lpVtbl->setProcessing(a, on); }
};

TEST_F(ComponentModule, BusesAsAHostEnumeratesThem) {
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Plugin p(create(cls));
    ASSERT_EQ(p.c->lpVtbl->initialize(p.c, nullptr), Steinberg_kResultOk);
    // The arguments are media type, then direction: 0 is audio and 1 events, 0 is input and 1
    // output. So there is one audio bus each way and no event bus.
    EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 0, 0), 1);
    EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 0, 1), 1);
    EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 1, 0), 0);
    EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 1, 1), 0);
    const char16_t* names[] = {u"Stereo In", u"Stereo Out"};
    for (int32_t dir = 0; dir < 2; ++dir) {
      Steinberg_Vst_BusInfo info{};
      ASSERT_EQ(p.c->lpVtbl->getBusInfo(p.c, 0, dir, 0, &info), Steinberg_kResultOk);
      EXPECT_EQ(info.mediaType, 0);
      EXPECT_EQ(info.direction, dir);
      EXPECT_EQ(info.channelCount, 2);
      EXPECT_EQ(std::u16string(info.name), names[dir]);
      EXPECT_EQ(info.busType, 0);
      EXPECT_EQ(info.flags, 1u);
      Steinberg_Vst_SpeakerArrangement arr = 0;
      ASSERT_EQ(p.a->lpVtbl->getBusArrangement(p.a, dir, 0, &arr), Steinberg_kResultOk);
      // 3 is the left speaker bit, 1, plus the right speaker bit, 2.
      EXPECT_EQ(arr, 3u);
    }
    Steinberg_Vst_BusInfo info{};
    // Index 1 is one past the only input bus.
    EXPECT_EQ(p.c->lpVtbl->getBusInfo(p.c, 0, 0, 1, &info), Steinberg_kResultFalse);
    Steinberg_Vst_SpeakerArrangement stereo = 3, mono = 0x80000;
    EXPECT_EQ(p.a->lpVtbl->setBusArrangements(p.a, &stereo, 1, &stereo, 1), Steinberg_kResultOk);
    EXPECT_EQ(p.a->lpVtbl->setBusArrangements(p.a, &mono, 1, &mono, 1), Steinberg_kResultFalse);
    EXPECT_EQ(p.a->lpVtbl->setBusArrangements(p.a, &stereo, 1, &mono, 1), Steinberg_kResultFalse);
    // The array pointer is valid here, so the refusal has to come from the negative count.
    EXPECT_EQ(p.a->lpVtbl->setBusArrangements(p.a, &stereo, -1, &stereo, 1),
              Steinberg_kResultFalse);
    EXPECT_EQ(p.a->lpVtbl->setBusArrangements(p.a, nullptr, 0, &stereo, 1), Steinberg_kResultFalse);
    EXPECT_EQ(p.a->lpVtbl->canProcessSampleSize(p.a, 0), Steinberg_kResultOk);
    // Size 1 asks for 64-bit samples, which the plugin turns down.
    EXPECT_EQ(p.a->lpVtbl->canProcessSampleSize(p.a, 1), Steinberg_kResultFalse);
    EXPECT_EQ(p.a->lpVtbl->getLatencySamples(p.a), 0u);
    EXPECT_EQ(p.c->lpVtbl->activateBus(p.c, 0, 1, 0, 1), Steinberg_kResultOk);
    // The same call for an event bus fails, in line with the event bus count of 0.
    EXPECT_EQ(p.c->lpVtbl->activateBus(p.c, 1, 0, 0, 1), Steinberg_kResultFalse);
    EXPECT_EQ(p.c->lpVtbl->setIoMode(p.c, 0), Steinberg_kResultOk);
    EXPECT_EQ(p.c->lpVtbl->terminate(p.c), Steinberg_kResultOk);
  }
}

TEST_F(ComponentModule, ActivateBusBeforeInitializeIsRefused) {
  Plugin p(create(1));
  // Even switching a bus off is refused before initialize.
  EXPECT_EQ(p.c->lpVtbl->activateBus(p.c, 0, 1, 0, 0), Steinberg_kResultFalse);
  EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 0, 1), 1) << "the queries still work";
}

TEST_F(ComponentModule, StrictHostSampleRates) {
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Plugin p(create(cls));
    ASSERT_EQ(p.c->lpVtbl->initialize(p.c, nullptr), Steinberg_kResultOk);
    // One instance runs through all the rates, odd ones included, so each setup has to work on top
    // of what the previous rate left behind.
    for (double rate : {1234.5678, 22050.0, 384000.0, 44100.0}) {
      EXPECT_EQ(p.setup(rate, 512), Steinberg_kResultOk) << cls << " @ " << rate;
      EXPECT_EQ(p.active(true), Steinberg_kResultOk);
      EXPECT_EQ(p.processing(true), Steinberg_kResultOk);
      EXPECT_EQ(p.processing(false), Steinberg_kResultOk);
      EXPECT_EQ(p.active(false), Steinberg_kResultOk);
    }
    // The phaser refuses rates it cannot run at; the setup before stays.
    EXPECT_EQ(p.setup(0.0, 512), Steinberg_kResultFalse) << cls;
    EXPECT_EQ(p.setup(44100, 0), Steinberg_kResultOk) << "block 0 keeps the previous maximum";
    EXPECT_EQ(p.a->lpVtbl->setupProcessing(p.a, nullptr), Steinberg_kResultFalse);
    EXPECT_EQ(p.c->lpVtbl->terminate(p.c), Steinberg_kResultOk);
  }
}

TEST_F(ComponentModule, RepeatedSetupAndActivationCycles) {
  Plugin p(create(2));
  ASSERT_EQ(p.c->lpVtbl->initialize(p.c, nullptr), Steinberg_kResultOk);
  const int32_t blocks[] = {512, 32, 4096, 1, 8192, 64};
  for (int round = 0; round < 200; ++round) {
    // Even rounds use 48000 with blocks of 512, 4096 or 8192, odd rounds 44100 with 32, 1 or 64.
    // The rate and the block size therefore both change on each round, and the block both grows
    // and shrinks.
    ASSERT_EQ(p.setup(round % 2 ? 44100 : 48000, blocks[round % 6]), Steinberg_kResultOk) << round;
    ASSERT_EQ(p.active(true), Steinberg_kResultOk) << round;
    ASSERT_EQ(p.processing(true), Steinberg_kResultOk) << round;
    ASSERT_EQ(p.processing(false), Steinberg_kResultOk) << round;
    ASSERT_EQ(p.active(false), Steinberg_kResultOk) << round;
  }
  // Hosts also re-run setup while active and call setActive twice in a row.
  EXPECT_EQ(p.active(true), Steinberg_kResultOk);
  EXPECT_EQ(p.active(true), Steinberg_kResultOk);
  EXPECT_EQ(p.setup(96000, 256), Steinberg_kResultOk);
  EXPECT_EQ(p.active(false), Steinberg_kResultOk);
  EXPECT_EQ(p.active(false), Steinberg_kResultOk);
  EXPECT_EQ(p.c->lpVtbl->terminate(p.c), Steinberg_kResultOk);
}

TEST_F(ComponentModule, TerminateThenInitializeTheSameObject) {
  for (size_t cls = 0; cls < cids.size(); ++cls) {
    Plugin p(create(cls));
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(p.c->lpVtbl->initialize(p.c, nullptr), Steinberg_kResultOk) << cls << "/" << round;
      ASSERT_EQ(p.setup(48000, 512), Steinberg_kResultOk);
      ASSERT_EQ(p.active(true), Steinberg_kResultOk);
      ASSERT_EQ(p.processing(true), Steinberg_kResultOk);
      ASSERT_EQ(p.processing(false), Steinberg_kResultOk);
      ASSERT_EQ(p.active(false), Steinberg_kResultOk);
      ASSERT_EQ(p.c->lpVtbl->terminate(p.c), Steinberg_kResultOk);
      // The next round initializes the object after two terminates in a row, so the extra call
      // must not spoil the restart.
      EXPECT_EQ(p.c->lpVtbl->terminate(p.c), Steinberg_kResultOk)
          << "a second terminate is harmless";
      EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 0, 0), 1);
    }
  }
}

TEST_F(ComponentModule, CallsWithoutInitializeAnswerFromTheProcessor) {
  // Some scanners query buses and set up processing without initialize.
  Plugin p(create(0));
  EXPECT_EQ(p.c->lpVtbl->getBusCount(p.c, 0, 0), 1);
  // No initialize and no terminate in this test, yet the Plugin destructor still expects the count
  // to reach 0.
  EXPECT_EQ(p.setup(48000, 512), Steinberg_kResultOk);
  EXPECT_EQ(p.active(true), Steinberg_kResultOk);
  EXPECT_EQ(p.active(false), Steinberg_kResultOk);
}

TEST_F(ComponentModule, ManyInstancesLiveIndependently) {
  std::vector<Face> all;
  // Classes are dealt out in turn, so the 32 instances give classes 0 and 1 seven each and the
  // other three six each.
  for (int i = 0; i < 32; ++i) all.push_back(create(static_cast<size_t>(i) % cids.size()));
  // Release in an interleaved order; each object keeps answering until its own release.
  for (size_t i = 0; i < all.size(); i += 2) EXPECT_EQ(all[i].release(), 0u);
  // The odd instances are initialized only now, after their neighbours are gone, and then released
  // without a terminate; the count must still reach 0.
  for (size_t i = 1; i < all.size(); i += 2) {
    auto* c = static_cast<Steinberg_Vst_IComponent*>(all[i].p);
    EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), Steinberg_kResultOk) << i;
    EXPECT_EQ(c->lpVtbl->getBusCount(c, 0, 1), 1);
    EXPECT_EQ(all[i].release(), 0u);
  }
}

}  // namespace
}  // namespace velkin::host
