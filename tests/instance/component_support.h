// A configurable processor and class for driving the component object and
// its call-ins directly, without the phaser.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/component.h"
#include "bridge/factory.h"
#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/param/param.h"
#include "instance/callins.h"
#include "instance/component.h"
#include "instance/factory.h"
#include "instance/registry.h"
#include "product/product.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {

// What a test processor saw and how it answers; shared between the test and
// every processor its class creates.
struct Script {
  // Answers.
  std::function<Error(double, int32_t)> initialize;  // none: success
  std::function<Error(bool)> setActive;              // none: success
  std::function<Error()> terminate;                  // none: success
  std::function<Error(bool)> setProcessing;          // none: success
  // Read from the script on each query, as are the tail and the event capacity, so a test can
  // change them while a processor is alive.
  int32_t latency = 0;
  int32_t tail = 0;
  int32_t outputEventCapacity = 0;
  // Copied when a processor is constructed. A change made after that affects only processors
  // created later.
  bus::Configuration buses = bus::NewEffectStereo();

  // Observations (UI thread only).
  std::vector<std::pair<double, int32_t>> initializes;
  std::vector<bool> activations;
  // Counts attempts, including those that fail or throw. Only the capable processor raises it.
  int terminates = 0;
  std::vector<bool> processingStates;
  std::vector<framework::HostCall> calls;
  // Raised by the processor's constructor and lowered by its destructor, so 0 means that every
  // processor created has been destroyed.
  std::atomic<int> alive{0};
};

class ScriptedProcessor : public framework::Processor {
 public:
  // The buses are read through s_, not s, which the move has emptied. This relies on s_ being
  // declared before buses_, because members are initialized in declaration order.
  explicit ScriptedProcessor(std::shared_ptr<Script> s) : s_(std::move(s)), buses_(s_->buses) {
    ++s_->alive;
    EXPECT_OK(params_.Add({param::New(0, "Gain").Build(), param::New(1, "Mix").Build()}));
  }
  ~ScriptedProcessor() override { --s_->alive; }

  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  int32_t GetLatencySamples() override { return s_->latency; }
  int32_t GetTailSamples() override { return s_->tail; }
  Error Initialize(double rate, int32_t block) override {
    // Recorded before the hook runs, so a call that fails or throws still leaves its entry.
    s_->initializes.emplace_back(rate, block);
    return s_->initialize ? s_->initialize(rate, block) : Error{};
  }
  Error SetActive(bool active) override {
    s_->activations.push_back(active);
    return s_->setActive ? s_->setActive(active) : Error{};
  }
  void ProcessAudio(process::Context&) override {}

 protected:
  // Protected so that the capable variant can reach the same script.
  std::shared_ptr<Script> s_;

 private:
  bus::Configuration buses_;
  param::Registry params_;
};

// The same with every optional capability this part of the bridge consults.
class CapableProcessor : public ScriptedProcessor,
                         public framework::TerminatingProcessor,
                         public framework::ProcessingStateProcessor,
                         public framework::OutputEventCapacityProvider,
                         public framework::HostCallObserver {
 public:
  using ScriptedProcessor::ScriptedProcessor;
  Error Terminate() override {
    ++s_->terminates;
    return s_->terminate ? s_->terminate() : Error{};
  }
  Error SetProcessing(bool on) override {
    s_->processingStates.push_back(on);
    return s_->setProcessing ? s_->setProcessing(on) : Error{};
  }
  int32_t OutputEventCapacity(int32_t) override { return s_->outputEventCapacity; }
  void ObserveHostCall(const framework::HostCall& call) override { s_->calls.push_back(call); }
};

class ScriptedPlugin : public framework::Plugin {
 public:
  // The flag decides which processor type the class creates, and so whether the bridge finds the
  // optional interfaces.
  ScriptedPlugin(std::string id, std::shared_ptr<Script> s, bool capable)
      : id_(std::move(id)), s_(std::move(s)), capable_(capable) {}
  framework::Info GetInfo() const override {
    framework::Info info;
    info.id = id_;
    info.name = id_;
    return info;
  }
  // Each call makes a new processor, but all of them share one script, so observations from
  // several instances add up there.
  std::unique_ptr<framework::Processor> CreateProcessor() const override {
    if (capable_) return std::make_unique<CapableProcessor>(s_);
    return std::make_unique<ScriptedProcessor>(s_);
  }

 private:
  std::string id_;
  std::shared_ptr<Script> s_;
  bool capable_;
};

// The faces of one instance, held through the component face's reference.
struct Instance {
  // Holds the same address as object, seen as FUnknown. Copying this struct adds no reference, so
  // copies all stand for the one that creation returned.
  Steinberg_FUnknown* unknown = nullptr;
  bridge::Component* object = nullptr;

  // Reads the live object, so a test that needs the ID after the last release has to save it
  // first.
  InstanceID id() const { return object->componentID; }
  void* component() const { return object; }
  // The audio and controller faces are members inside the component, so their addresses differ
  // from the component's own.
  void* audio() const { return &object->audioProcessor; }
  void* controller() const { return &object->editController; }
  const Steinberg_Vst_IComponentVtbl& c() const { return *object->lpVtbl; }
  const Steinberg_Vst_IAudioProcessorVtbl& a() const { return *object->audioProcessor.lpVtbl; }
  const Steinberg_Vst_IEditControllerVtbl& e() const { return *object->editController.lpVtbl; }
  uint32_t refs() const { return object->refCount.load(); }
  // The instance layer behind the ID (white-box checks).
  ComponentImpl& impl() const { return *LookupInstance(id())->component; }
};

// Gives each test a fresh script and an empty product registration. Instances from create belong
// to the test, which must release them itself; those from createOwned are released in TearDown.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    product::ResetForTesting();
    script = std::make_shared<Script>();
  }
  void TearDown() override {
    for (Instance& i : live) {
      // Entries already released through releaseOwned have a null pointer and are skipped.
      if (i.unknown) i.unknown->lpVtbl->release(i.unknown);
    }
    live.clear();
    product::ResetForTesting();
  }

  // Registers the scripted class (once) and creates an instance of it.
  Instance create(bool capable = true) {
    // Registration happens on the first call only, so that call's capable flag holds for the whole
    // test and a different value passed later has no effect.
    if (!registered) {
      auto plugin = std::make_shared<ScriptedPlugin>("org.test.scripted", script, capable);
      EXPECT_OK(product::RegisterClasses({plugin}));
      cid = framework::GenerateDeterministicUID("org.test.scripted");
      registered = true;
    }
    Steinberg_FUnknown* u = bridge::CreateComponent(reinterpret_cast<const char*>(cid.data()));
    EXPECT_NE(u, nullptr);
    Instance i{u, reinterpret_cast<bridge::Component*>(u)};
    return i;
  }
  // Creates an instance the fixture releases at the end.
  Instance createOwned(bool capable = true) {
    // The list and the caller hold copies of the same pointers and share one reference. A test
    // must leave the count at 1 for TearDown to drop.
    live.push_back(create(capable));
    return live.back();
  }
  // Releases an owned instance now.
  uint32_t releaseOwned(const Instance& inst) {
    for (Instance& i : live) {
      if (i.unknown == inst.unknown) {
        // Cleared before the release so that TearDown does not release the same reference again.
        i.unknown = nullptr;
        return inst.unknown->lpVtbl->release(inst.unknown);
      }
    }
    // The 0 returned next looks like a final release, so the failure is recorded here to tell the
    // two apart.
    ADD_FAILURE() << "not an owned instance";
    return 0;
  }

  std::shared_ptr<Script> script;
  framework::UID cid{};
  bool registered = false;
  std::vector<Instance> live;
};

}  // namespace velkin::instance::testing
