// The process call through the component object's C faces: instance lookup,
// the fault barrier, calls from threads other than the one that set the
// instance up, and controller calls racing the audio thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/component.h"
#include "bridge/factory.h"
#include "instance/factory.h"
#include "process_support.h"
#include "product/product.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {
namespace {

constexpr Steinberg_tresult kOk = Steinberg_kResultOk;
constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;

// Every processor it creates writes to the one shared log, so a test can still read the log after
// the instance is gone.
class RecorderPlugin : public framework::Plugin {
 public:
  explicit RecorderPlugin(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  framework::Info GetInfo() const override {
    framework::Info info;
    info.id = "org.test.process";
    info.name = "Rec";
    return info;
  }
  std::unique_ptr<framework::Processor> CreateProcessor() const override {
    return std::make_unique<Recorder>(log_, stereoBuses());
  }

 private:
  std::shared_ptr<Log> log_;
};

// One instance as a host holds it: through its C faces.
class Instance {
 public:
  Instance() {
    // The class ID is derived from the same string that RecorderPlugin reports, and the fixture
    // must have registered that plug-in before an Instance is built.
    const framework::UID cid = framework::GenerateDeterministicUID("org.test.process");
    unknown_ = bridge::CreateComponent(reinterpret_cast<const char*>(cid.data()));
    EXPECT_NE(unknown_, nullptr);
    // The pointer handed out is the address of the component object, whose first face serves as
    // the unknown.
    obj_ = reinterpret_cast<bridge::Component*>(unknown_);
  }
  ~Instance() { Release(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void Release() {
    // The table pointer is read before the argument is evaluated, so exchange can clear unknown_
    // within the same call. The destructor then finds null and doesn't release a second time.
    if (unknown_) unknown_->lpVtbl->release(std::exchange(unknown_, nullptr));
  }
  InstanceID ID() const { return obj_->componentID; }
  void* Component() const { return obj_; }
  // A C face expects its own address as the first argument, so the audio and controller calls get
  // the address of their member, not of the object.
  void* Audio() const { return &obj_->audioProcessor; }
  void* Controller() const { return &obj_->editController; }
  const Steinberg_Vst_IComponentVtbl& C() const { return *obj_->lpVtbl; }
  const Steinberg_Vst_IAudioProcessorVtbl& A() const { return *obj_->audioProcessor.lpVtbl; }
  const Steinberg_Vst_IEditControllerVtbl& E() const { return *obj_->editController.lpVtbl; }

  // initialize, setupProcessing, setActive and setProcessing as a host does.
  void Start(double rate = 48000, int32_t block = 512) {
    // A failed ASSERT returns from Start only; the calling test carries on.
    ASSERT_EQ(C().initialize(Component(), nullptr), kOk);
    Steinberg_Vst_ProcessSetup setup{};
    setup.processMode = 0;
    setup.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    setup.maxSamplesPerBlock = block;
    setup.sampleRate = rate;
    ASSERT_EQ(A().setupProcessing(Audio(), &setup), kOk);
    ASSERT_EQ(C().setActive(Component(), 1), kOk);
    ASSERT_EQ(A().setProcessing(Audio(), 1), kOk);
  }
  Steinberg_tresult Process(Steinberg_Vst_ProcessData* data) const {
    return A().process(Audio(), data);
  }

 private:
  Steinberg_FUnknown* unknown_ = nullptr;
  bridge::Component* obj_ = nullptr;
};

class ProcessCallIn : public ::testing::Test {
 protected:
  void SetUp() override {
    product::ResetForTesting();
    // A fresh log per test restarts the call index at 0, which throwOnCall counts from.
    log = std::make_shared<Log>();
    ASSERT_OK(product::RegisterClasses({std::make_shared<RecorderPlugin>(log)}));
  }
  void TearDown() override { product::ResetForTesting(); }

  std::shared_ptr<Log> log;
};

TEST_F(ProcessCallIn, AnswersFalseWithoutInstanceOrData) {
  HostBlock b({2}, {2}, 32);
  // ID 0 belongs to no instance, so the lookup must fail even though the block is valid.
  EXPECT_EQ(AudioProcess(0, &b.data), kFalse);
  Instance inst;
  inst.Start();
  EXPECT_EQ(inst.Process(nullptr), kFalse);
  EXPECT_EQ(inst.Process(&b.data), kOk);
  // Copied while the object still exists, since obj_ must not be followed after Release.
  const InstanceID id = inst.ID();
  inst.Release();
  const int calls = log->processCalls;
  EXPECT_EQ(AudioProcess(id, &b.data), kFalse) << "a stale ID reaches nothing";
  EXPECT_EQ(log->processCalls, calls);
}

TEST_F(ProcessCallIn, AFaultIsLoggedAndTheNextCallWorks) {
  Instance inst;
  inst.Start();
  HostBlock b({2}, {2}, 64);
  auto changes = host::ParameterChanges::New();
  // A change at sample 32 of 64 splits the block into two chunks, ProcessAudio calls 0 and 1.
  ASSERT_TRUE(changes->Add(gainID, 32, 1.0));
  b.data.inputParameterChanges = changes->Changes();
  log->throwOnCall = 1;  // the second chunk

  ::testing::internal::CaptureStderr();
  const Steinberg_tresult r = inst.Process(&b.data);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The exception must end at the call-in and come back to the host as a plain result.
  EXPECT_EQ(r, kFalse);
  EXPECT_THAT(err,
              ::testing::StartsWith("velkin: panic in AudioProcess: recorder: scripted fault\n"));

  b.data.inputParameterChanges = nullptr;
  // Zeroed so that samples left over from the faulted call can't satisfy the gain check below.
  b.markOutputs(0);
  log->seen.clear();
  // The recorder counts a call before it throws, so this one has index 2 and the scripted fault
  // doesn't fire again.
  EXPECT_EQ(inst.Process(&b.data), kOk);
  ASSERT_EQ(log->seen.size(), 1u);
  // Without a parameter change the block isn't split, so one chunk covers all 64 samples.
  EXPECT_EQ(log->seen[0].numSamples, 64);
  EXPECT_EQ(log->seen[0].output.size(), 2u);
  EXPECT_EQ(b.out[0][1][7], b.in[0][1][7] * 2.0f) << "the gain applied before the fault stays";
}

// Renders three blocks with automation; returns channel 0 of each block.
std::vector<float> render(const Instance& inst) {
  std::vector<float> out;
  auto changes = host::ParameterChanges::New();
  for (int blk = 0; blk < 3; ++blk) {
    // HostBlock computes its input from sample, channel and bus indexes alone, so every block and
    // both renders get the same input.
    HostBlock b({2}, {2}, 256);
    changes->Clear();
    // The three blocks change the gain to 0.25, 0.5 and 0.75 at samples 17, 34 and 51, and each
    // block starts with the gain the previous one left.
    EXPECT_TRUE(changes->Add(gainID, 17 * (blk + 1), 0.25 * (blk + 1)));
    b.data.inputParameterChanges = changes->Changes();
    EXPECT_EQ(inst.Process(&b.data), kOk);
    out.insert(out.end(), b.out[0][0].begin(), b.out[0][0].end());
  }
  return out;
}

TEST_F(ProcessCallIn, ProcessesFromAThreadThatDidNotSetUp) {
  Instance here, there;
  here.Start();
  there.Start();
  // Finished before the thread starts: both instances write to the same log, which has no lock.
  const std::vector<float> want = render(here);
  std::vector<float> got;
  std::thread audio([&] { got = render(there); });
  audio.join();
  // Three blocks of 256 samples.
  ASSERT_EQ(got.size(), 768u);
  EXPECT_EQ(got, want);
  HostBlock ref({2}, {2}, 256);
  // The gain is still 0 up to sample 16 and becomes 0.25 exactly at 17, so the factor steps from 1
  // to 1.25 between these two samples.
  EXPECT_EQ(got[16], ref.in[0][0][16] * 1.0f);
  EXPECT_EQ(got[17], ref.in[0][0][17] * 1.25f);
}

// Controller edits and bus switching on one thread while another runs the
// process call: run under ThreadSanitizer, any shared state that is not an
// atomic or behind the registry's and queues' own locks is reported.
TEST_F(ProcessCallIn, ConcurrentControllerEditsAndBusActivation) {
  Instance inst;
  inst.Start();
  constexpr int blocks = 1500;
  std::atomic<bool> done{false};
  // Both threads add to this count, so it must be atomic.
  std::atomic<int> failures{0};

  std::thread audio([&] {
    // The block and its host objects belong to the audio thread alone; what the two threads share
    // is the instance.
    HostBlock b({2}, {2}, 128);
    auto changes = host::ParameterChanges::New();
    auto events = host::EventList::New();
    for (int i = 0; i < blocks; ++i) {
      changes->Clear();
      events->Clear();
      changes->Add(gainID, i % 128, (i % 10) / 10.0);
      events->Add(host::EventList::NoteOn(i % 128, 0, 60, 0.5f));
      b.data.inputParameterChanges = changes->Changes();
      b.data.inputEvents = events->List();
      // Counted instead of asserted, so one failure doesn't stop the loop before it sets `done`.
      if (inst.Process(&b.data) != kOk) failures.fetch_add(1);
    }
    done.store(true);
  });

  int edits = 0;
  while (!done.load()) {
    const double v = (edits % 7) / 7.0;
    if (inst.E().setParamNormalized(inst.Controller(), mixID, v) != kOk) failures.fetch_add(1);
    // The value depends on timing and is ignored; the point is to read the gain while automation
    // on the other thread writes it.
    inst.E().getParamNormalized(inst.Controller(), gainID);
    // Odd edits switch the output bus on and even ones switch it off while blocks are being
    // rendered.
    if (inst.C().activateBus(inst.Component(), Steinberg_Vst_MediaTypes_kAudio,
                             Steinberg_Vst_BusDirections_kOutput, 0, edits % 2) != kOk) {
      failures.fetch_add(1);
    }
    ++edits;
  }
  // The log is plain data written by the audio thread, so nothing may read it before this join.
  audio.join();
  // The last edit may have left the bus off, so it is switched on again for the final block.
  ASSERT_EQ(inst.C().activateBus(inst.Component(), Steinberg_Vst_MediaTypes_kAudio,
                                 Steinberg_Vst_BusDirections_kOutput, 0, 1),
            kOk);
  ASSERT_EQ(inst.E().setParamNormalized(inst.Controller(), mixID, 0.5), kOk);

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(edits, 0);
  // The recorder counts a call on entry and stores its record at the end, so equal numbers mean
  // that no call broke off midway. Both can exceed 1500, because a change inside a block splits
  // it.
  EXPECT_EQ(log->processCalls, int(log->seen.size()));
  for (const Seen& s : log->seen) {
    // A bus is seen whole or not at all, whatever the switch did meanwhile.
    EXPECT_TRUE(s.output.size() == 0 || s.output.size() == 2) << s.output.size();
    EXPECT_TRUE(s.busViewsMatch);
  }
  log->seen.clear();
  HostBlock b({2}, {2}, 128);
  EXPECT_EQ(inst.Process(&b.data), kOk);
  ASSERT_EQ(log->seen.size(), 1u);
  EXPECT_EQ(log->seen[0].output.size(), 2u);
  // The mix set through the controller after the join must reach the next process call.
  EXPECT_EQ(log->seen[0].mix, 0.5);
}

}  // namespace
}  // namespace velkin::instance::testing
