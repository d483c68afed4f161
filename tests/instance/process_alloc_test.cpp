// No allocation in steady-state process calls at the instance layer, with
// the paths the phaser never takes: note input and output, program changes
// and a pending controller selection. Replaces the global allocation
// functions of this binary, so it is a binary of its own.
#include <gtest/gtest.h>

#include "framework/param/param.h"
#include "hostobjects/changes.h"
#include "hostobjects/event_list.h"
#include "instance/component.h"
#include "instance/programs.h"
#include "support/expect_ok.h"
#include "support/heap_window.h"

namespace velkin::instance {
namespace {

using window = velkin::testing::HeapWindow;

// Gain on the main bus; every input note comes back as an output note.
class echo : public framework::Processor,
             public framework::AutomationParameterProcessor,
             public framework::FactoryProgramProvider {
 public:
  echo()
      : buses_(bus::NewBuilder()
                   .WithStereoInput("In")
                   .WithStereoOutput("Out")
                   .WithEventBus(bus::kDirectionOutput, "Notes", 16, bus::kTypeMain, true)
                   .MustBuild()) {
    EXPECT_OK(params_.Add({param::New(0, "Gain").Build(), param::New(1, "Mix").Build()}));
    // Reserved up front to the input event capacity, so that collecting events in ProcessAudio
    // doesn't have to grow the vector.
    scratch_.reserve(process::kInputEventCapacity);
  }
  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return {}; }
  Error SetActive(bool) override { return {}; }
  void ProcessAudio(process::Context& ctx) override {
    // The audio is scaled by 1 + normalized gain, so a gain of 0 passes the input through
    // unchanged.
    const float g = static_cast<float>(1 + params_.Find(0)->GetNormalized());
    for (size_t c = 0; c < std::min(ctx.input.size(), ctx.output.size()); ++c) {
      for (size_t i = 0; i < ctx.output[c].size(); ++i) ctx.output[c][i] = ctx.input[c][i] * g;
    }
    std::vector<midi::Event>& scratch = scratch_;
    // clear keeps the reserved capacity, so the same storage serves every call.
    scratch.clear();
    ctx.AppendInputEvents(scratch);
    for (const midi::Event& e : scratch) ctx.AddOutputEvent(e);
    ++calls;
  }
  // Counting is enough here: the test only needs proof that automation reached the processor.
  void AutomationParameterChanged(uint32_t, double) override { ++automated; }
  framework::FactoryProgramList FactoryPrograms() override {
    // Parameter 9 is neither of the two registered in the constructor; the test selects programs
    // by sending changes to that ID.
    return {.id = 0, .name = "Programs", .parameterId = 9, .names = {"A", "B"}, .defaultIndex = 0};
  }
  void ApplyFactoryProgram(int32_t) override { ++programs; }

  long calls = 0, automated = 0, programs = 0;

 private:
  bus::Configuration buses_;
  param::Registry params_;
  std::vector<midi::Event> scratch_;
};

// Checks the counter itself. If it missed allocations, the test below would see zero and pass
// without proving anything.
TEST(AllocationCounter, SeesAllocations) {
  long seen;
  {
    window w;
    // Through a volatile pointer: a visible new/delete pair may be elided.
    int* volatile p = new int(3);
    delete p;
    seen = w.Count();
  }
  // The window counts the new and the delete, hence 2 for one object.
  EXPECT_EQ(seen, 2);
}

TEST(ProcessAllocations, NoneWithNotesProgramsAndChunks) {
  auto owned = std::make_unique<echo>();
  // Ownership moves into `impl` on the next line; this reference stays valid for as long as `impl`
  // keeps the processor.
  echo& proc = *owned;
  ComponentImpl impl(std::move(owned));
  auto list = NewFactoryPrograms(proc, &proc.GetParameters());
  // Both levels are checked: that a result exists, and that the pointer in it is not null.
  ASSERT_TRUE(list && *list);
  impl.programs = std::move(*list);
  ASSERT_OK(impl.Initialize());
  ProcessSetup setup{
      .processMode = 0, .symbolicSampleSize = 0, .maxSamplesPerBlock = 256, .sampleRate = 48000};
  ASSERT_OK(impl.SetupProcessing(&setup));
  ASSERT_OK(impl.SetActive(true));
  ASSERT_OK(impl.SetProcessing(true));

  // Each buffer holds 256 samples, the maxSamplesPerBlock given above and the longest block
  // rendered below.
  std::vector<float> inL(256, 0.25f), inR(256, -0.25f), outL(256), outR(256);
  float* ins[2] = {inL.data(), inR.data()};
  float* outs[2] = {outL.data(), outR.data()};
  Steinberg_Vst_AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = ins;
  outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outs;
  // The host objects are created before the window opens, so their own storage isn't counted.
  auto changes = host::ParameterChanges::New(8, 64);
  auto events = host::EventList::New(64);
  auto output = host::EventList::New(256);
  Steinberg_Vst_ProcessContext transport{};
  transport.state = Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying |
                    Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid |
                    Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid;
  transport.tempo = 100;
  Steinberg_Vst_ProcessData data{};
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes->Changes();
  data.inputEvents = events->List();
  data.outputEvents = output->List();
  data.processContext = &transport;

  // Builds block i from arithmetic on i, so every run sees the same sequence. The containers are
  // cleared and refilled, not recreated.
  auto block = [&](int i) {
    changes->Clear();
    events->Clear();
    output->Clear();
    for (int k = 0; k < 6; ++k) {
      // Changes alternate between parameters 0 and 1, with values from 0 to 1 in steps of 0.25.
      // Offsets aren't limited to the block length: block 8 has 169 samples, and its change k = 2
      // sits at (104 + 82) % 256 = 186.
      changes->Add(uint32_t(k % 2), int32_t((i * 13 + k * 41) % 256), (i + k) % 5 / 4.0);
    }
    // The value flips between 0 and 1 with each block, so the program selection keeps changing.
    changes->Add(9, int32_t(i % 256), (i % 2) * 1.0);  // the program parameter
    for (int k = 0; k < 24; ++k) {
      events->Add(host::EventList::NoteOn(int32_t((i + k * 11) % 256), int16_t(k % 16), 60, 0.5f));
    }
    // Lengths run from 1 to 256, never zero and never beyond the buffers; block 8 gives 1 + 424 %
    // 256 = 169.
    data.numSamples = 1 + (i * 53) % 256;
    return impl.Process(&data);
  };
  // Eight blocks run before counting starts, so allocations made only on first use stay outside
  // the window.
  for (int i = 0; i < 8; ++i) ASSERT_FALSE(block(i));

  long seen;
  // Failures are added up in an int and checked after the window, because a failing assertion
  // would itself allocate for its message.
  int failures = 0;
  {
    window w;
    for (int i = 8; i < 400; ++i) {
      // A controller selection left for the audio thread, now and then.
      if (i % 50 == 0) failures += bool(impl.programs->SelectFromController((i / 50 % 2) * 1.0));
      failures += bool(block(i));
    }
    seen = w.Count();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(seen, 0);
  // These counts show that the automation and program paths really ran; without them a zero
  // allocation count could come from work that never happened.
  EXPECT_GT(proc.automated, 0);
  EXPECT_GT(proc.programs, 0);
  // The list is cleared at the start of each block, so this counts the notes of the last block
  // alone.
  EXPECT_GT(output->Count(), 0) << "notes reached the host";
}

}  // namespace
}  // namespace velkin::instance
