// Lifecycle, buses, speaker arrangements and processing setup through the
// component object's tables, as a host calls them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "component_support.h"
#include "framework/process/context.h"

namespace velkin::instance::testing {
namespace {

using bus::NewInfo;

// Two audio inputs (stereo main, mono aux off by default, long name), two
// audio outputs (stereo, three channels) and one event bus each way.
bus::Configuration richBuses() {
  // The 130-character name is longer than the 128-unit name field of the bus record, which forces
  // truncation. The bytes in "Surround" are the UTF-8 form of U+20AC, so the conversion to UTF-16
  // is exercised as well.
  return bus::Configuration(
      {NewInfo(bus::kMediaTypeAudio, bus::kDirectionInput, 2, "Stereo In", bus::kTypeMain, true),
       NewInfo(bus::kMediaTypeAudio, bus::kDirectionInput, 1, std::string(130, 's'), bus::kTypeAux,
               false),
       NewInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, 2, "Stereo Out", bus::kTypeMain, true),
       NewInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, 3, "Surround \xE2\x82\xAC",
               bus::kTypeAux, true)},
      {NewInfo(bus::kMediaTypeEvent, bus::kDirectionInput, 16, "Notes In", bus::kTypeMain, true),
       NewInfo(bus::kMediaTypeEvent, bus::kDirectionOutput, 16, "Notes Out", bus::kTypeMain,
               true)});
}

Steinberg_Vst_ProcessSetup setupOf(double rate, int32_t block) {
  // Positional initialisation: mode, sample size, maximum block size, then rate.
  return {Steinberg_Vst_ProcessModes_kRealtime, Steinberg_Vst_SymbolicSampleSizes_kSample32, block,
          rate};
}

// Fixture whose helpers go through the audio table and the implementation object. The inherited
// script steers the processor behind the component and records the calls that reach it.
class Lifecycle : public ComponentTest {
 protected:
  Steinberg_tresult setup(const Instance& i, double rate, int32_t block) {
    Steinberg_Vst_ProcessSetup s = setupOf(rate, block);
    return i.a().setupProcessing(i.audio(), &s);
  }
  // Returns a borrowed pointer to the context published at this moment. A later setup publishes
  // another one, so fetch it again after each setup, or hold a ContextLease to keep using the old
  // one.
  process::Context* ctx(const Instance& i) { return i.impl().processCtx.load(); }
};

TEST_F(Lifecycle, InitializeAt48kWithTheCurrentBlockSize) {
  Instance inst = createOwned();
  EXPECT_FALSE(inst.impl().busConfig);
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  EXPECT_TRUE(inst.impl().busConfig);
  ASSERT_EQ(setup(inst, 44100, 256), Steinberg_kResultOk);
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  using Call = std::pair<double, int32_t>;
  // The first initialize uses the defaults of 48000 and 8192. The setup initializes the processor
  // itself with 44100 and 256. The second initialize goes back to 48000 but keeps the block size
  // of 256 from the setup.
  EXPECT_EQ(script->initializes,
            (std::vector<Call>{{48000.0, 8192}, {44100.0, 256}, {48000.0, 256}}));
}

TEST_F(Lifecycle, FailedInitializeLeavesNoBusConfiguration) {
  script->initialize = [](double, int32_t) { return Error::New("no"); };
  Instance inst = createOwned();
  EXPECT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultFalse);
  EXPECT_FALSE(inst.impl().busConfig);
  // The arguments are type 0 (audio), direction 1 (output), index 0 and state 0. Activation needs
  // the stored bus configuration, which a failed initialize does not leave behind.
  EXPECT_EQ(inst.c().activateBus(inst.component(), 0, 1, 0, 0), Steinberg_kResultFalse);
  // The bus queries fall back to the processor's buses.
  EXPECT_EQ(inst.c().getBusCount(inst.component(), 0, 1), 1);
}

TEST_F(Lifecycle, TerminateReachesTheProcessorOnceThenInitializeAgain) {
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  // The repeated call succeeds without reaching the processor, so a host may terminate twice.
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  EXPECT_EQ(script->terminates, 1);
  // A host may bring a terminated component back; it works from there.
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  ASSERT_EQ(setup(inst, 48000, 512), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultOk);
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 1), Steinberg_kResultOk);
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 0), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().setActive(inst.component(), 0), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  EXPECT_EQ(script->terminates, 1) << "the processor terminates at most once per instance";
  // Two come from the initialize calls and one from the setup in between.
  EXPECT_EQ(script->initializes.size(), 3u);
}

TEST_F(Lifecycle, FailedTerminateCanBeRetried) {
  Instance inst = createOwned();
  int failures = 1;
  // The counter drops on each call, so the first attempt fails and the second succeeds. The third
  // is answered without asking the processor, which is why two terminations are recorded. A failed
  // attempt must therefore not mark the instance as terminated.
  script->terminate = [&] { return failures-- > 0 ? Error::New("busy") : Error{}; };
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultFalse);
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  EXPECT_EQ(script->terminates, 2);
}

TEST_F(Lifecycle, WithoutCapabilitiesTerminateAndSetProcessingSucceed) {
  // This processor offers neither terminate nor setProcessing. Both calls still succeed and the
  // instance keeps its own processing flag, but the script records nothing.
  Instance inst = createOwned(/*capable=*/false);
  EXPECT_EQ(inst.c().terminate(inst.component()), Steinberg_kResultOk);
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 1), Steinberg_kResultOk);
  EXPECT_TRUE(inst.impl().processing.load());
  EXPECT_EQ(script->terminates, 0);
  EXPECT_TRUE(script->processingStates.empty());
}

TEST_F(Lifecycle, SetIoModeAlwaysSucceeds) {
  Instance inst = createOwned();
  // The value -7 shows that the answer does not depend on the mode being a known one.
  for (int32_t mode : {0, 1, 2, -7}) {
    EXPECT_EQ(inst.c().setIoMode(inst.component(), mode), Steinberg_kResultOk) << mode;
  }
}

TEST_F(Lifecycle, BusCounts) {
  script->buses = richBuses();
  Instance inst = createOwned();
  struct Case {
    int32_t type, dir, want;
  };
  // The second row holds unknown media types and directions, which count as 0 buses rather than
  // failing.
  const Case cases[] = {{0, 0, 2}, {0, 1, 2},  {1, 0, 1}, {1, 1, 1},
                        {2, 0, 0}, {-1, 1, 0}, {0, 2, 0}, {1, -1, 0}};
  // Asks the same questions before and after initialize, because the answer comes from the
  // processor's own buses until a configuration is stored.
  for (bool initialized : {false, true}) {
    if (initialized) {
      ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
    }
    for (const Case& c : cases) {
      EXPECT_EQ(inst.c().getBusCount(inst.component(), c.type, c.dir), c.want)
          << c.type << "/" << c.dir << " initialized=" << initialized;
    }
  }
}

TEST_F(Lifecycle, BusInfoRecords) {
  script->buses = richBuses();
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  struct Case {
    int32_t type, dir, index;
    int32_t channels;
    std::u16string name;
    int32_t busType;
    uint32_t flags;
  };
  // The 130-character name is expected back as 127 units, leaving the last of the 128 for the
  // terminator.
  const Case cases[] = {
      {0, 0, 0, 2, u"Stereo In", 0, 1},  {0, 0, 1, 1, std::u16string(127, u's'), 1, 0},
      {0, 1, 0, 2, u"Stereo Out", 0, 1}, {0, 1, 1, 3, u"Surround \u20AC", 1, 1},
      {1, 0, 0, 16, u"Notes In", 0, 1},  {1, 1, 0, 16, u"Notes Out", 0, 1},
  };
  for (const Case& c : cases) {
    Steinberg_Vst_BusInfo info;
    // Filled with a pattern rather than zeros, so a missing terminator or a write beyond it
    // becomes visible.
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(inst.c().getBusInfo(inst.component(), c.type, c.dir, c.index, &info),
              Steinberg_kResultOk)
        << c.type << "/" << c.dir << "/" << c.index;
    EXPECT_EQ(info.mediaType, c.type);
    EXPECT_EQ(info.direction, c.dir);
    EXPECT_EQ(info.channelCount, c.channels);
    EXPECT_EQ(std::u16string(info.name), c.name);
    EXPECT_EQ(info.name[c.name.size()], 0);
    // For "Stereo In" the terminator is at index 9 and index 10 must still hold the pattern. The
    // 127-unit name fills the array, so the guard keeps the check from reading index 128.
    if (c.name.size() + 1 < 128) {
      EXPECT_EQ(info.name[c.name.size() + 1], 0x7777) << "untouched";
    }
    EXPECT_EQ(info.busType, c.busType);
    EXPECT_EQ(info.flags, c.flags);
  }
  // Activation does not change the declared flag.
  ASSERT_EQ(inst.c().activateBus(inst.component(), 0, 0, 1, 1), Steinberg_kResultOk);
  Steinberg_Vst_BusInfo info{};
  ASSERT_EQ(inst.c().getBusInfo(inst.component(), 0, 0, 1, &info), Steinberg_kResultOk);
  EXPECT_EQ(info.flags, 0u);

  // One index past the end, a negative index, a second event output that does not exist, and an
  // unknown media type.
  for (auto [type, dir, index] : {std::tuple{0, 0, 2}, {0, 0, -1}, {1, 1, 1}, {2, 0, 0}}) {
    EXPECT_EQ(inst.c().getBusInfo(inst.component(), type, dir, index, &info),
              Steinberg_kResultFalse)
        << type << "/" << dir << "/" << index;
  }
}

TEST_F(Lifecycle, ActivateBusNeedsInitializeAndReachesTheSharedFlag) {
  script->buses = richBuses();
  Instance inst = createOwned();
  EXPECT_EQ(inst.c().activateBus(inst.component(), 0, 1, 0, 0), Steinberg_kResultFalse);
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  ASSERT_EQ(setup(inst, 48000, 512), Steinberg_kResultOk);
  // Borrowed from the current context. No further setup runs in this test, so the pointer stays
  // valid to the end.
  process::MultiBusContext* buses = ctx(inst)->buses;
  ASSERT_NE(buses, nullptr);
  EXPECT_TRUE(buses->outputBuses[0].busInfo.Active());
  EXPECT_EQ(inst.c().activateBus(inst.component(), 0, 1, 0, 0), Steinberg_kResultOk);
  // What the next process call reads: the live flag behind the bus views.
  EXPECT_FALSE(buses->outputBuses[0].busInfo.Active());
  // The chunk views share the same flag, so one activateBus call reaches both sets of views
  // without another setup.
  EXPECT_FALSE(inst.impl().chunkOutputBuses[0].busInfo.Active());
  EXPECT_EQ(inst.c().activateBus(inst.component(), 0, 1, 0, 7), Steinberg_kResultOk);
  EXPECT_TRUE(buses->outputBuses[0].busInfo.Active()) << "any non-zero byte is true";
  // Type 1 is the event kind, so this switches off the note output and leaves the audio bus
  // active.
  EXPECT_EQ(inst.c().activateBus(inst.component(), 1, 1, 0, 0), Steinberg_kResultOk);
  EXPECT_FALSE(inst.impl().noteOutputBus->Active());
  // Index 2 is one past the last audio output, and the next line uses an unknown media type. Both
  // are refused.
  EXPECT_EQ(inst.c().activateBus(inst.component(), 0, 1, 2, 1), Steinberg_kResultFalse);
  EXPECT_EQ(inst.c().activateBus(inst.component(), 3, 1, 0, 1), Steinberg_kResultFalse);
}

TEST_F(Lifecycle, SpeakerArrangementByChannelCount) {
  struct Case {
    int32_t channels;
    uint64_t want;
  };
  // Each value has as many bits set as there are channels, up to 64: 51 is binary 110011, four
  // speakers. Nine channels take the nine lowest bits, 511, and 63 channels the lowest 63. From 64
  // on every bit is set, a case that needs its own branch because shifting a 64-bit one by 64 is
  // undefined.
  const Case cases[] = {{1, 524288},
                        {2, 3},
                        {3, 7},
                        {4, 51},
                        {5, 55},
                        {6, 63},
                        {7, 1591},
                        {8, 1599},
                        {9, 511},
                        {0, 0},
                        {63, (1ull << 63) - 1},
                        {64, ~0ull},
                        {70, ~0ull}};
  // One output bus per case, in the same order, so a bus index is also the index of its case.
  std::vector<bus::Info> outs;
  for (const Case& c : cases) {
    outs.push_back(
        NewInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, c.channels, "b", bus::kTypeAux, true));
  }
  script->buses = bus::Configuration(std::move(outs), {});
  Instance inst = createOwned();
  for (size_t i = 0; i < std::size(cases); ++i) {
    Steinberg_Vst_SpeakerArrangement arr = 12345;
    ASSERT_EQ(inst.a().getBusArrangement(inst.audio(), 1, static_cast<int32_t>(i), &arr),
              Steinberg_kResultOk);
    EXPECT_EQ(arr, cases[i].want) << cases[i].channels << " channels";
  }
  Steinberg_Vst_SpeakerArrangement arr = 12345;
  EXPECT_EQ(inst.a().getBusArrangement(inst.audio(), 0, 0, &arr), Steinberg_kResultFalse);
  EXPECT_EQ(inst.a().getBusArrangement(inst.audio(), 1, std::size(cases), &arr),
            Steinberg_kResultFalse);
  // Failed queries must leave the caller's value alone. The first asked for an input where there
  // is none, the second for an output one past the end.
  EXPECT_EQ(arr, 12345u);
}

TEST_F(Lifecycle, SetBusArrangementsAcceptsOnlyTheOwnLayout) {
  script->buses = richBuses();
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  using Arr = Steinberg_Vst_SpeakerArrangement;
  struct Case {
    const char* name;
    std::vector<Arr> in, out;
    // Passed separately from the lists so that negative counts can be tried. They have to be
    // rejected before the lists are read.
    int32_t nIn, nOut;  // counts passed (may differ from the lists)
    bool nullIn = false, nullOut = false;
    Steinberg_tresult want;
  };
  // The layout from richBuses: stereo (3) and mono (524288) in, stereo (3) and three channels (7)
  // out.
  const std::vector<Arr> in = {3, 524288}, out = {3, 7};
  const Case cases[] = {
      {"own", in, out, 2, 2, false, false, Steinberg_kResultOk},
      {"input changed", {3, 3}, out, 2, 2, false, false, Steinberg_kResultFalse},
      {"output changed", in, {3, 15}, 2, 2, false, false, Steinberg_kResultFalse},
      {"one input too many", {3, 524288, 3}, out, 3, 2, false, false, Steinberg_kResultFalse},
      {"one output missing", in, {3}, 2, 1, false, false, Steinberg_kResultFalse},
      {"negative input count", in, out, -1, 2, false, false, Steinberg_kResultFalse},
      {"negative output count", in, out, 2, -2, false, false, Steinberg_kResultFalse},
      {"null inputs", in, out, 2, 2, true, false, Steinberg_kResultFalse},
      {"null outputs", in, out, 2, 2, false, true, Steinberg_kResultFalse},
      {"swapped", out, in, 2, 2, false, false, Steinberg_kResultFalse},
  };
  for (const Case& c : cases) {
    // Copies, because the call takes mutable pointers while the case's own lists are const.
    std::vector<Arr> i = c.in, o = c.out;
    EXPECT_EQ(inst.a().setBusArrangements(inst.audio(), c.nullIn ? nullptr : i.data(), c.nIn,
                                          c.nullOut ? nullptr : o.data(), c.nOut),
              c.want)
        << c.name;
  }
  // Nothing changed whatever was asked.
  Arr arr = 0;
  ASSERT_EQ(inst.a().getBusArrangement(inst.audio(), 0, 1, &arr), Steinberg_kResultOk);
  EXPECT_EQ(arr, 524288u);
  EXPECT_EQ(inst.c().getBusCount(inst.component(), 0, 0), 2);
}

TEST_F(Lifecycle, ZeroCountsMatchAPluginWithoutAudioBuses) {
  script->buses = bus::Configuration(
      {}, {NewInfo(bus::kMediaTypeEvent, bus::kDirectionOutput, 1, "N", bus::kTypeMain, true)});
  Instance inst = createOwned();
  Steinberg_Vst_SpeakerArrangement junk = 3;
  // A count of 0 means an empty list whatever the pointer.
  EXPECT_EQ(inst.a().setBusArrangements(inst.audio(), nullptr, 0, &junk, 0), Steinberg_kResultOk);
  // One input is offered to a component that has none, so the counts differ and the layout is
  // refused.
  EXPECT_EQ(inst.a().setBusArrangements(inst.audio(), &junk, 1, nullptr, 0),
            Steinberg_kResultFalse);
}

TEST_F(Lifecycle, OnlyThirtyTwoBitSamples) {
  Instance inst = createOwned();
  EXPECT_EQ(inst.a().canProcessSampleSize(inst.audio(), 0), Steinberg_kResultOk);
  // Size 1 is the 64-bit format; 2 and -1 are not defined sizes.
  for (int32_t size : {1, 2, -1}) {
    EXPECT_EQ(inst.a().canProcessSampleSize(inst.audio(), size), Steinberg_kResultFalse) << size;
  }
}

TEST_F(Lifecycle, LatencyAndTailAsUnsigned) {
  script->latency = 512;
  // As an unsigned 32-bit number, -1 becomes 4294967295, the value VST3 uses for an infinite tail.
  script->tail = -1;
  Instance inst = createOwned();
  EXPECT_EQ(inst.a().getLatencySamples(inst.audio()), 512u);
  EXPECT_EQ(inst.a().getTailSamples(inst.audio()), 4294967295u);
  // The tail is changed after creation and seen at once, so it is asked from the processor on each
  // call rather than cached.
  script->tail = 44100;
  EXPECT_EQ(inst.a().getTailSamples(inst.audio()), 44100u);
}

TEST_F(Lifecycle, SetupStoresTheRateExactlyAndRebuildsTheContext) {
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  struct Case {
    double rate;
    int32_t block;
    int32_t wantBlock;     // the maximum block size in force afterwards
    int32_t wantCapacity;  // the change table of the new context
  };
  // The order matters: blocks of 0 and -5 keep the size in force, which is the 32768 set by the
  // case before them. The change table follows the block size between 128 and 16384, so blocks of
  // 100 and 1 get 128, 512 gets 512 and 32768 gets 16384.
  const Case cases[] = {
      {1234.5678, 100, 100, 128}, {22050, 512, 512, 512},    {384000, 32768, 32768, 16384},
      {48000, 0, 32768, 16384},   {44100, -5, 32768, 16384}, {96000, 1, 1, 128},
  };
  for (const Case& c : cases) {
    process::Context* before = ctx(inst);
    ASSERT_EQ(setup(inst, c.rate, c.block), Steinberg_kResultOk) << c.rate;
    process::Context* after = ctx(inst);
    EXPECT_NE(after, before) << "a setup always publishes a new context";
    // Compares the bit patterns, so even the smallest rounding of a rate such as 1234.5678 on its
    // way through would fail.
    EXPECT_EQ(std::bit_cast<uint64_t>(inst.impl().SampleRate()), std::bit_cast<uint64_t>(c.rate));
    EXPECT_EQ(inst.impl().maxBlockSize, c.wantBlock);
    EXPECT_EQ(after->ParameterChangeCapacity(), c.wantCapacity) << c.rate;
    EXPECT_EQ(after->MaxBlockSize(), c.wantBlock);
    EXPECT_EQ(after->Parameters(), &inst.impl().processor->GetParameters());
    // The processor is given the block size in force, not the raw argument: for a block of 0 it
    // sees 32768.
    EXPECT_EQ(script->initializes.back(), std::make_pair(c.rate, c.wantBlock));
  }
}

TEST_F(Lifecycle, ZeroBlockOnAFreshInstanceKeeps8192) {
  Instance inst = createOwned();
  // A context exists from creation on, before any setup. It is sized for the default block of 8192
  // but carries no bus views.
  process::Context* first = ctx(inst);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->buses, nullptr) << "the creation context has no bus views";
  EXPECT_EQ(first->ParameterChangeCapacity(), 8192);
  ASSERT_EQ(setup(inst, 48000, 0), Steinberg_kResultOk);
  EXPECT_NE(ctx(inst), first);
  EXPECT_EQ(inst.impl().maxBlockSize, 8192);
  EXPECT_EQ(ctx(inst)->ParameterChangeCapacity(), 8192);
  EXPECT_TRUE(inst.impl().busConfig) << "setup fetches the buses when initialize did not";
}

TEST_F(Lifecycle, FailedSetupKeepsTheOldContextButStoresRateAndBlock) {
  Instance inst = createOwned();
  ASSERT_EQ(setup(inst, 48000, 512), Steinberg_kResultOk);
  process::Context* good = ctx(inst);
  script->initialize = [](double rate, int32_t) {
    return rate > 200000 ? Error::New("too fast") : Error{};
  };
  EXPECT_EQ(setup(inst, 384000, 64), Steinberg_kResultFalse);
  EXPECT_EQ(ctx(inst), good);
  // Rate and block size are stored before the processor is asked, so they already show the refused
  // setup while the published context still belongs to the last good one. Code reading both must
  // expect that they can disagree.
  EXPECT_EQ(inst.impl().SampleRate(), 384000.0);
  EXPECT_EQ(inst.impl().maxBlockSize, 64);
  // Calls the implementation directly because the table returns just a result code; the message
  // shows how each layer adds its prefix.
  const ProcessSetup s{0, 0, 64, 384000};
  Error err = inst.impl().SetupProcessing(&s);
  EXPECT_EQ(err.Message(), "setup processing: initialize processor: too fast");

  EXPECT_EQ(inst.a().setupProcessing(inst.audio(), nullptr), Steinberg_kResultFalse);
  EXPECT_EQ(inst.impl().SetupProcessing(nullptr).Message(), "setup processing: nil process setup");
  // A null setup is refused before anything is replaced.
  EXPECT_EQ(ctx(inst), good);
}

TEST_F(Lifecycle, SetupSizesBusViewsChannelListsAndNoteOutput) {
  script->buses = richBuses();
  script->outputEventCapacity = 300;
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  ASSERT_EQ(setup(inst, 48000, 256), Steinberg_kResultOk);
  process::Context* c = ctx(inst);
  ASSERT_NE(c->buses, nullptr);
  ASSERT_EQ(c->buses->inputBuses.size(), 2u);
  ASSERT_EQ(c->buses->outputBuses.size(), 2u);
  EXPECT_EQ(c->buses->inputBuses[1].busInfo.name, std::string(130, 's'));
  EXPECT_EQ(c->buses->outputBuses[1].busInfo.channelCount, 3);
  // The views describe the buses but hold no channel pointers after setup.
  for (const auto& v : c->buses->inputBuses) EXPECT_TRUE(v.channels.empty());
  EXPECT_TRUE(c->input.empty());
  // Capacity is reserved for all channels of a direction: 2 + 1 on the input side and 2 + 3 on the
  // output side. The aux input counts although it is off by default, so activating it later needs
  // no new setup for space.
  EXPECT_EQ(c->input.Capacity(), 3u);
  EXPECT_EQ(c->output.Capacity(), 5u);
  ComponentImpl& impl = inst.impl();
  EXPECT_GE(impl.chunkInput.Capacity(), 3u);
  EXPECT_GE(impl.chunkOutput.Capacity(), 5u);
  EXPECT_EQ(impl.chunkInputBuses.size(), 2u);
  EXPECT_EQ(impl.chunkOutputBuses.size(), 2u);
  ASSERT_TRUE(impl.noteOutputBus);
  EXPECT_EQ(impl.noteOutputBus->name, "Notes Out");
  // At least the 300 the processor asked for; the list may be larger.
  EXPECT_GE(c->OutputEvents().Capacity(), 300u);

  // A provider asking for less than the floor gets the floor.
  script->outputEventCapacity = 5;
  Instance small = createOwned();
  ASSERT_EQ(setup(small, 48000, 256), Steinberg_kResultOk);
  EXPECT_GE(ctx(small)->OutputEvents().Capacity(), 128u);
}

TEST_F(Lifecycle, NoNoteOutputBusWithoutAnEventOutput) {
  Instance inst = createOwned();  // plain stereo effect
  ASSERT_EQ(setup(inst, 48000, 256), Steinberg_kResultOk);
  EXPECT_FALSE(inst.impl().noteOutputBus);
  // Both directions are stereo here, so two channel slots each.
  EXPECT_EQ(ctx(inst)->input.Capacity(), 2u);
  EXPECT_EQ(ctx(inst)->output.Capacity(), 2u);
}

TEST_F(Lifecycle, DeactivationEmptiesChangesAndEvents) {
  Instance inst = createOwned();
  ASSERT_EQ(setup(inst, 48000, 128), Steinberg_kResultOk);
  process::Context* c = ctx(inst);
  auto fill = [&] {
    // The table holds 128 entries for a block of 128. Changes 128 and 129 find it full, and since
    // their parameters 0 and 1 already have entries they are coalesced rather than dropped, which
    // gives the count of 2 below.
    for (int i = 0; i < 130; ++i) c->AddParameterChange(i % 2, 0.5, i);
    midi::Event on;
    on.offset = 3;
    on.type = midi::kNoteOn;
    on.data1 = 60;
    midi::Event off = on;
    off.offset = 4;
    off.type = midi::kNoteOff;
    c->AddInputEvent(on);
    c->AddOutputEvent(off);
  };
  fill();
  ASSERT_EQ(c->CoalescedParameterChanges(), 2);
  // Activating must keep what is queued; the clearing belongs to deactivation.
  EXPECT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultOk);
  EXPECT_EQ(c->GetParameterChanges().size(), 128u) << "activation clears nothing";
  EXPECT_EQ(inst.c().setActive(inst.component(), 0), Steinberg_kResultOk);
  EXPECT_EQ(c->GetParameterChanges().size(), 0u);
  EXPECT_EQ(c->CoalescedParameterChanges(), 0);
  // The counters are reset together with the lists, so a new activation starts from zero.
  EXPECT_EQ(c->DroppedParameterChanges(), 0);
  EXPECT_EQ(c->InputEvents().Size(), 0u);
  EXPECT_EQ(c->OutputEvents().Size(), 0u);
  EXPECT_EQ(script->activations, (std::vector<bool>{true, false}));
  EXPECT_FALSE(inst.impl().active);

  // A refusal by the processor is passed on to the host as kResultFalse.
  script->setActive = [](bool) { return Error::New("refused"); };
  EXPECT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultFalse);
}

TEST_F(Lifecycle, SetProcessingFollowsTheProcessor) {
  Instance inst = createOwned();
  // Refuses to start but allows stopping.
  script->setProcessing = [](bool on) { return on ? Error::New("not now") : Error{}; };
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 1), Steinberg_kResultFalse);
  EXPECT_FALSE(inst.impl().processing.load()) << "a refusal changes nothing";
  // With no hook set, the processor accepts the call again.
  script->setProcessing = nullptr;
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 1), Steinberg_kResultOk);
  EXPECT_TRUE(inst.impl().processing.load());
  EXPECT_EQ(inst.a().setProcessing(inst.audio(), 0), Steinberg_kResultOk);
  EXPECT_FALSE(inst.impl().processing.load());
  // The refused attempt is recorded too, hence true twice.
  EXPECT_EQ(script->processingStates, (std::vector<bool>{true, true, false}));
}

TEST_F(Lifecycle, RepeatedSetupAndActivationCycles) {
  Instance inst = createOwned();
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  // Six blocks and six rates are paired by index, so the 60 rounds run through the same cycle ten
  // times, including large steps from 4096 down to 1.
  const int32_t blocks[] = {512, 64, 4096, 1, 0, 2048};
  const double rates[] = {48000, 44100, 96000, 22050, 1234.5678, 384000};
  for (int round = 0; round < 60; ++round) {
    const int32_t block = blocks[round % 6];
    ASSERT_EQ(setup(inst, rates[round % 6], block), Steinberg_kResultOk) << round;
    ASSERT_EQ(inst.c().setActive(inst.component(), 1), Steinberg_kResultOk);
    ASSERT_EQ(inst.a().setProcessing(inst.audio(), 1), Steinberg_kResultOk);
    ASSERT_EQ(inst.a().setProcessing(inst.audio(), 0), Steinberg_kResultOk);
    ASSERT_EQ(inst.c().setActive(inst.component(), 0), Steinberg_kResultOk);
    // A block of 0 keeps the size of the round before, here 1, so there is no requested size to
    // compare with.
    if (block > 0) {
      EXPECT_EQ(ctx(inst)->MaxBlockSize(), block) << round;
    }
  }
  // The views are rebuilt for each setup, not appended to: after 60 rounds there is still one
  // input bus.
  EXPECT_EQ(inst.impl().chunkInputBuses.size(), 1u);
}

// A process call holds its context for the whole call: a setup that replaces
// it meanwhile must not free it under the call.
TEST_F(Lifecycle, LeasedContextSurvivesASetup) {
  Instance inst = createOwned();
  ASSERT_EQ(setup(inst, 48000, 64), Steinberg_kResultOk);
  {
    // The inner scope ends this lease before the last setup, so the held context is protected just
    // as long as it is used.
    ComponentImpl::ContextLease lease(inst.impl());
    process::Context* held = lease.Get();
    ASSERT_EQ(held, ctx(inst));
    ASSERT_EQ(setup(inst, 48000, 128), Steinberg_kResultOk);
    // A second replacement, so the held context is neither the current one nor the one just before
    // it and must still survive.
    ASSERT_EQ(setup(inst, 48000, 256), Steinberg_kResultOk);
    EXPECT_NE(ctx(inst), held);
    // Still usable (a sanitizer build reports it otherwise).
    held->AddParameterChange(0, 0.25, 3);
    EXPECT_EQ(held->GetParameterChanges().size(), 1u);
    EXPECT_EQ(held->MaxBlockSize(), 64);
  }
  // The earlier lease is over by now, and a new one has to pick up the context published last.
  ASSERT_EQ(setup(inst, 48000, 512), Steinberg_kResultOk);
  ComponentImpl::ContextLease lease(inst.impl());
  EXPECT_EQ(lease.Get()->MaxBlockSize(), 512);
}

// Process-call leases on one thread while the UI thread re-runs setup and
// toggles a bus: every leased context stays whole for the lease, and the
// activation flag is read without a lock.
TEST_F(Lifecycle, LeasesRaceSetupAndBusActivation) {
  Instance inst = createOwned(/*capable=*/false);
  ASSERT_EQ(inst.c().initialize(inst.component(), nullptr), Steinberg_kResultOk);
  ASSERT_EQ(setup(inst, 48000, 64), Steinberg_kResultOk);
  ComponentImpl& impl = inst.impl();
  std::atomic<bool> stop{false};
  // Lets the main thread wait for 100 finished leases before it stops the other one. Without it,
  // the 400 setups could be over before the audio thread had done any work, and the test would
  // pass without a race.
  std::atomic<int> leases{0};
  std::thread audio([&] {
    while (!stop.load()) {
      ComponentImpl::ContextLease lease(impl);
      process::Context* c = lease.Get();
      // A turn without a context or bus views is skipped and not counted.
      if (!c || !c->buses) continue;
      // Touch what a process call touches: changes, events, bus flags.
      c->ClearAllEvents();
      const bool on = c->buses->outputBuses[0].busInfo.Active();
      c->AddParameterChange(0, on ? 1.0 : 0.0, 0);
      c->ResetParameterChanges();
      ++leases;
    }
  });
  for (int i = 0; i < 400; ++i) {
    // Block sizes run from 32 to 32 + 6 * 64 = 416, so consecutive contexts differ in size.
    ASSERT_EQ(setup(inst, 48000, 32 + (i % 7) * 64), Steinberg_kResultOk);
    ASSERT_EQ(inst.c().activateBus(inst.component(), 0, 1, 0, i % 2), Steinberg_kResultOk);
  }
  while (leases.load() < 100) std::this_thread::yield();
  stop = true;
  // Joined before inst goes out of scope, because the thread refers to the implementation object.
  audio.join();
}

// Calls the functions keyed by instance id directly and compares what the observer recorded, in
// order. Results are ignored, so a call that is refused, such as the one with the wrong
// arrangements, must be reported as well.
TEST_F(Lifecycle, ObserverSeesEachCallFirst) {
  script->buses = richBuses();
  Instance inst = createOwned();
  const InstanceID id = inst.id();
  Steinberg_Vst_BusInfo info{};
  Steinberg_Vst_SpeakerArrangement arr[2] = {3, 524288};
  // The fractional rate would expose any passage through an integer.
  Steinberg_Vst_ProcessSetup s = setupOf(44100.5, 333);
  s.processMode = Steinberg_Vst_ProcessModes_kOffline;
  ComponentInitialize(id, nullptr);
  ComponentSetIoMode(id, 1);
  ComponentGetBusCount(id, 0, 1);
  ComponentGetBusInfo(id, 1, 0, 0, &info);
  ComponentActivateBus(id, 0, 0, 1, true);
  ComponentActivateBus(id, 0, 0, 1, false);
  ComponentSetActive(id, true);
  AudioSetBusArrangements(id, arr, 2, arr, 1);
  AudioGetBusArrangement(id, 1, 1, arr);
  AudioCanProcessSampleSize(id, 1);
  AudioGetLatencySamples(id);
  AudioGetTailSamples(id);
  AudioSetupProcessing(id, &s);
  AudioSetProcessing(id, true);
  ComponentTerminate(id);
  struct Want {
    const char* method;
    // Up to three integer arguments in call order, with unused places left at 0.
    std::array<int64_t, 3> ints;
    // Carries the sample rate, and also the on/off state of activateBus, whose type, direction and
    // index already fill the three integers.
    double f;
  };
  // The arrangement lists are not recorded, just their counts 2 and 1. In setupProcessing the
  // integers are the block size 333 and the mode 2, offline.
  const Want wants[] = {
      {"IComponent.initialize", {0, 0, 0}, 0},
      {"IComponent.setIoMode", {1, 0, 0}, 0},
      {"IComponent.getBusCount", {0, 1, 0}, 0},
      {"IComponent.getBusInfo", {1, 0, 0}, 0},
      {"IComponent.activateBus", {0, 0, 1}, 1.0},
      {"IComponent.activateBus", {0, 0, 1}, 0.0},
      {"IComponent.setActive", {1, 0, 0}, 0},
      {"IAudioProcessor.setBusArrangements", {2, 1, 0}, 0},
      {"IAudioProcessor.getBusArrangement", {1, 1, 0}, 0},
      {"IAudioProcessor.canProcessSampleSize", {1, 0, 0}, 0},
      {"IAudioProcessor.getLatencySamples", {0, 0, 0}, 0},
      {"IAudioProcessor.getTailSamples", {0, 0, 0}, 0},
      {"IAudioProcessor.setupProcessing", {333, 2, 0}, 44100.5},
      {"IAudioProcessor.setProcessing", {1, 0, 0}, 0},
      {"IComponent.terminate", {0, 0, 0}, 0},
  };
  // Stops here if the numbers differ, since the loop below indexes the recorded calls by the
  // expected ones.
  ASSERT_EQ(script->calls.size(), std::size(wants));
  for (size_t i = 0; i < std::size(wants); ++i) {
    EXPECT_EQ(script->calls[i].method, wants[i].method) << i;
    EXPECT_EQ(script->calls[i].ints, wants[i].ints) << wants[i].method;
    EXPECT_EQ(script->calls[i].real, wants[i].f) << wants[i].method;
  }
}

}  // namespace
}  // namespace velkin::instance::testing
