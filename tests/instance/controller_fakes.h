// Processors with chosen capabilities, registered as classes of their own, so
// the controller, state and program call-ins are driven through real
// instances (factory → component object → call-ins) as a host drives them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/io.h"
#include "bridge/component.h"
#include "bridge/factory.h"
#include "framework/bus/bus.h"
#include "framework/contracts/base_processor.h"
#include "framework/param/param.h"
#include "instance/callins.h"
#include "instance/factory.h"
#include "instance/registry.h"
#include "product/product.h"
#include "support/expect_ok.h"
#include "vst3/vst3.h"

namespace velkin::instance::testing {

// Parameters of every fake: a linear gain, a three-way choice, and one whose
// texts exercise the 128-unit copy rule.
inline constexpr uint32_t gainID = 10, modeID = 11, longID = 12;
inline constexpr uint32_t programParamID = 20;

struct observed {
  std::string method;
  std::array<int64_t, 3> ints{};
  double value = 0;
};

class fakeBase : public framework::BaseProcessor,
                 public framework::ControllerParameterProcessor,
                 public framework::HostCallObserver {
 public:
  explicit fakeBase(std::optional<bus::Configuration> buses = std::nullopt)
      : BaseProcessor(std::move(buses)) {
    auto gain = param::New(gainID, "Gain").Unit("dB").Range(-60, 12).Default(0).UnitID(3).Build();
    auto mode = param::Choice(modeID, "Mode", {{0, "Soft", {}}, {1, "Medium", {}}, {2, "Hard", {}}})
                    .Default(1)
                    .Build();
    // 126 letters and a character outside the basic plane: its surrogate
    // pair would straddle the last unit of a 128-unit field.
    auto text = param::New(longID, std::string(126, 'n') + "\xF0\x9F\x8E\xB8")
                    .ShortName(std::string(130, 's'))
                    .Build();
    if (Parameters().Add({gain, mode, text})) throw std::logic_error("fake parameters");
  }

  void ProcessAudio(process::Context&) override {}

  void ControllerParameterChanged(uint32_t id, double normalized) override {
    changed.emplace_back(id, normalized);
  }
  void ObserveHostCall(const framework::HostCall& call) override {
    std::lock_guard lock(mu);
    calls.push_back({std::string(call.method), call.ints, call.real});
  }
  std::vector<observed> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

  std::vector<std::pair<uint32_t, double>> changed;
  std::mutex mu;
  std::vector<observed> calls;
};

// Custom state of four bytes that sets the processor's latency, and a latency
// notifier: a state load can change the latency.
class statefulFake : public fakeBase,
                     public framework::StatefulProcessor,
                     public framework::LatencyChangeProcessor {
 public:
  int32_t GetLatencySamples() override { return latency; }
  Error SaveCustomState(io::Writer& w) override {
    return io::WriteU32(w, static_cast<uint32_t>(latency));
  }
  Error LoadCustomState(io::Reader& r) override {
    Result<uint32_t> v = io::ReadU32(r);
    if (!v) return v.error();
    if (*v > 100000) return Error::New("fake: latency out of range");
    latency = static_cast<int32_t>(*v);
    return {};
  }
  void SetLatencyChangeNotifier(std::function<void()> notify) override {
    notifier = std::move(notify);
  }

  int32_t latency = 0;
  std::function<void()> notifier;
};

class editorFake : public fakeBase, public framework::EditorStateProvider {
 public:
  Error LoadEditorState(io::Reader& r) override {
    Result<std::vector<uint8_t>> all = io::ReadAll(r);
    if (!all) return all.error();
    if (all->empty()) return Error::New("fake: empty editor state");
    editor = std::move(*all);
    return {};
  }
  Error SaveEditorState(io::Writer& w) override { return w.Write(editor); }

  std::vector<uint8_t> editor{'e', 'd'};
};

class programFake : public fakeBase, public framework::FactoryProgramProvider {
 public:
  // What the next instance's FactoryPrograms returns.
  static framework::FactoryProgramList& nextList() {
    static framework::FactoryProgramList list;
    return list;
  }
  static framework::FactoryProgramList defaultList() {
    return {.id = 4,
            .name = "Factory Programs",
            .parameterId = programParamID,
            .names = {"Init", "Warm", "Bright"},
            .defaultIndex = 0};
  }

  framework::FactoryProgramList FactoryPrograms() override { return nextList(); }
  void ApplyFactoryProgram(int32_t index) override { applied.push_back(index); }

  std::vector<int32_t> applied;
};

// One event input bus; controller 7 maps to Gain, 8 to an ID nobody
// registered, 9 to kNoParamId; anything else to nothing.
class midiFake : public fakeBase, public framework::MIDIControllerMapper {
 public:
  midiFake()
      : fakeBase(bus::NewBuilder()
                     .WithStereoInput("In")
                     .WithStereoOutput("Out")
                     .WithEventBus(bus::kDirectionInput, "MIDI", 16, bus::kTypeMain, true)
                     .MustBuild()) {}
  std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                   int16_t controller) override {
    asked.push_back({busIndex, channel, controller});
    switch (controller) {
      case 7:
        return gainID;
      case 8:
        return 999;
      case 9:
        return 0xFFFFFFFFu;
      default:
        return std::nullopt;
    }
  }
  std::vector<std::array<int32_t, 3>> asked;
};

// A registered class whose processors are P; the last one made is kept for
// the test to look into (instances are made on the test's thread).
template <typename P>
class fakePlugin : public framework::Plugin {
 public:
  explicit fakePlugin(std::string id) : id_(std::move(id)) {}
  framework::Info GetInfo() const override {
    return {.id = id_, .name = id_, .version = "1", .vendor = "Test", .category = "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() const override {
    auto p = std::make_unique<P>();
    last() = p.get();
    return p;
  }
  static P*& last() {
    static P* p = nullptr;
    return p;
  }

 private:
  std::string id_;
};

// One instance as the host holds it: the component object with its one
// reference, released at the end of the test.
struct object {
  Steinberg_FUnknown* unknown = nullptr;

  object() = default;
  explicit object(Steinberg_FUnknown* u) : unknown(u) {}
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  ~object() {
    if (unknown) unknown->lpVtbl->release(unknown);
  }

  InstanceID id() const { return reinterpret_cast<bridge::Component*>(unknown)->componentID; }
  template <typename T>
  T* face(const Steinberg_TUID iid, Steinberg_tresult* result = nullptr) {
    void* obj = nullptr;
    Steinberg_tresult r = unknown->lpVtbl->queryInterface(unknown, iid, &obj);
    if (result) *result = r;
    if (r != Steinberg_kResultOk) return nullptr;
    // The face keeps the object alive through the shared count; give the
    // extra reference back at once, the object's own outlives the face use.
    unknown->lpVtbl->release(unknown);
    return static_cast<T*>(obj);
  }
  Steinberg_Vst_IEditController* controller() {
    return face<Steinberg_Vst_IEditController>(Steinberg_Vst_IEditController_iid);
  }
  Steinberg_Vst_IComponent* component() {
    return reinterpret_cast<Steinberg_Vst_IComponent*>(unknown);
  }
  ComponentWrapper& wrapper() { return *LookupInstance(id()); }
};

// Registers the fake classes afresh for each test.
class CallInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    product::ResetForTesting();
    programFake::nextList() = programFake::defaultList();
    ASSERT_OK(product::RegisterClasses({
        std::make_shared<fakePlugin<fakeBase>>("test.plain"),
        std::make_shared<fakePlugin<statefulFake>>("test.stateful"),
        std::make_shared<fakePlugin<editorFake>>("test.editor"),
        std::make_shared<fakePlugin<programFake>>("test.programs"),
        std::make_shared<fakePlugin<midiFake>>("test.midi"),
    }));
  }
  void TearDown() override { product::ResetForTesting(); }

  static Steinberg_FUnknown* make(const std::string& classID) {
    for (const product::FactoryClass& c : *product::Classes()) {
      if (c.plugin->GetInfo().id == classID) {
        return bridge::CreateComponent(reinterpret_cast<const char*>(c.cid.data()));
      }
    }
    return nullptr;
  }
};

}  // namespace velkin::instance::testing
