// The process call at the instance layer, against a recording processor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instance/midi_output.h"
#include "process_support.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {
namespace {

using Timeline = std::vector<std::string>;

// ASSERT_TRUE returns from the function it stands in, so this helper must return void. A refused
// Add marks the test as failed but leaves only the helper, and the calling test runs on without
// that change.
void addChange(host::ParameterChanges& changes, uint32_t id, int32_t offset, double value) {
  ASSERT_TRUE(changes.Add(id, offset, value));
}

// ---- refusals and the processing switch -----------------------------------

TEST(ProcessCall, RefusesNilDataAndWideSamples) {
  Rig rig;
  EXPECT_EQ(rig.impl->Process(nullptr).Message(), "process: nil process data");

  HostBlock b({2}, {2}, 64);
  // The outputs now hold 12345.0f, a marker the checks below look for: finding it after the call
  // proves that nothing wrote to the buffer.
  b.markOutputs();
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 0, 0.75);
  b.data.inputParameterChanges = changes->Changes();
  b.data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample64;
  // The refusal comes back as an error and has to precede every effect of the block: no chunk
  // reaches the processor, no sample is written and the queued Gain change stays unapplied.
  Error err = rig.run(b);
  EXPECT_EQ(err.Message(), "process: host requested an unsupported sample size");
  EXPECT_TRUE(rig.log->seen.empty());
  EXPECT_EQ(b.out[0][0][0], 12345.0f);
  EXPECT_EQ(rig.param(gainID).GetNormalized(), 0.0) << "the change must not be applied";
  ASSERT_EQ(rig.log->calls.size(), 1u) << "the observer sees the refused call";
  EXPECT_EQ(rig.log->calls[0].method, "IAudioProcessor.process");
  // The first number is the block's frame count, 64 here; the same report for a 128-frame block
  // elsewhere starts with 128.
  EXPECT_EQ(rig.log->calls[0].ints, (std::array<int64_t, 3>{64, 1, 1}));
}

TEST(ProcessCall, DoesNothingUntilProcessingIsOn) {
  Rig rig;
  // A Rig comes up with processing on, as the tests that run blocks straight away show, so it has
  // to be switched off here.
  ASSERT_OK(rig.impl->SetProcessing(false));
  HostBlock b({2}, {2}, 64);
  b.markOutputs();
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 10, 0.5);
  auto events = host::EventList::New();
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(3, 0, 60, 1.0f)));
  b.data.inputParameterChanges = changes->Changes();
  b.data.inputEvents = events->List();

  // With processing off the call is still a success, not an error. It returns before audio,
  // parameters, events and the observer are touched.
  EXPECT_OK(rig.run(b));
  EXPECT_TRUE(rig.log->seen.empty());
  EXPECT_TRUE(rig.log->calls.empty()) << "not even the observer hears of it";
  for (auto& ch : b.out[0]) EXPECT_EQ(ch, std::vector<float>(64, 12345.0f));
  EXPECT_EQ(rig.param(gainID).GetNormalized(), 0.0);

  ASSERT_OK(rig.impl->SetProcessing(true));
  // The same block is offered again and its change still takes effect, so the ignored call
  // consumed nothing. The change at 10 cuts the 64 frames into [0, 10) and [10, 64), hence two
  // recorded chunks, the second with the new gain.
  EXPECT_OK(rig.run(b));
  ASSERT_EQ(rig.log->seen.size(), 2u);
  EXPECT_EQ(rig.log->seen[1].gain, 0.5);
}

TEST(ProcessCall, CreationContextRunsWithoutAudio) {
  // Before any setup the context has no bus views: the processor runs, but
  // sees no channels, and the host's buffers stay as they were.
  auto log = std::make_shared<Log>();
  // The component is built by hand rather than through Rig because a Rig has already been set up
  // with a sample rate. That is also why processing must be switched on explicitly on the next
  // line.
  ComponentImpl impl(std::make_unique<ObservingRecorder>(log, stereoBuses()));
  ASSERT_OK(impl.SetProcessing(true));
  HostBlock b({2}, {2}, 32);
  b.markOutputs();
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 16, 1.0);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(impl.Process(&b.data));
  ASSERT_EQ(log->seen.size(), 2u);
  for (const Seen& s : log->seen) {
    EXPECT_TRUE(s.input.empty());
    EXPECT_TRUE(s.output.empty());
    EXPECT_EQ(s.sampleRate, 0.0) << "no setup stored a rate yet";
  }
  // Chunking depends on the block's frame count and the change offsets, not on mapped buffers: 32
  // frames with a change at 16 still give 16 + 16.
  EXPECT_EQ(log->seen[0].numSamples, 16);
  EXPECT_EQ(log->seen[1].numSamples, 16);
  EXPECT_EQ(b.out[0][0][0], 12345.0f);
}

// ---- sample-accurate chunking ---------------------------------------------

struct Point {
  uint32_t id;
  int32_t offset;
  double value;
};

// One row of the chunking table. Timeline entries read "audio start+length" for a processor call
// and "auto index=value" for an applied change, where index 0 is Gain, 1 is Mix and 2 is Tone.
struct ChunkCase {
  const char* name;
  int32_t frames;
  std::vector<Point> points;  // in arrival order (queue by queue)
  Timeline want;
};

TEST(SampleAccurate, ChunksAtChangeOffsets) {
  // Changes are ordered by offset, and equal offsets keep their arrival order. In the second case
  // 0, 100 and 100 cut the block into 0+100 and 100+412, while 700 lies past the 512 frames and is
  // applied after the audio. Negative offsets act as 0. Empty chunks are left out, so a change at
  // 0 yields no "audio 0+0"; only an empty block without changes still makes one call with zero
  // frames.
  const ChunkCase cases[] = {
      {"no changes", 512, {}, {"audio 0+512"}},
      {"0, 100, 100 and 700",
       512,
       // Queue of Mix first (at 100), then Gain (0 and 100), then Tone
       // (700): the two offset-100 changes must keep arrival order.
       {{mixID, 100, 0.25}, {gainID, 0, 0.5}, {gainID, 100, 0.75}, {toneID, 700, 1}},
       {"auto 0=0.5", "audio 0+100", "auto 1=0.25", "auto 0=0.75", "audio 100+412", "auto 2=1"}},
      {"negative offset", 512, {{gainID, -5, 0.5}}, {"auto 0=0.5", "audio 0+512"}},
      {"at the block end", 512, {{gainID, 512, 0.5}}, {"audio 0+512", "auto 0=0.5"}},
      {"last sample", 512, {{gainID, 511, 0.5}}, {"audio 0+511", "auto 0=0.5", "audio 511+1"}},
      {"out of order in one queue",
       256,
       {{gainID, 200, 0.5}, {gainID, 50, 0.25}},
       {"audio 0+50", "auto 0=0.25", "audio 50+150", "auto 0=0.5", "audio 200+56"}},
      {"empty block with a change", 0, {{gainID, 0, 0.5}}, {"auto 0=0.5"}},
      {"empty block without changes", 0, {}, {"audio 0+0"}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Rig for each case gives an empty timeline and default parameter values, so no case
    // depends on the one before.
    Rig rig;
    HostBlock b({2}, {2}, c.frames);
    auto changes = host::ParameterChanges::New();
    // Points go in exactly as listed, because the first point for an ID decides where its queue
    // stands and thus the arrival order between parameters.
    for (const Point& p : c.points) addChange(*changes, p.id, p.offset, p.value);
    b.data.inputParameterChanges = changes->Changes();
    ASSERT_OK(rig.run(b));
    EXPECT_EQ(rig.log->timeline, c.want);
  }
}

TEST(SampleAccurate, ChunksSeeTheirOwnSamplesAndValues) {
  Rig rig;
  HostBlock b({2}, {2}, 512);
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 0, 0.5);
  addChange(*changes, gainID, 100, 1.0);
  addChange(*changes, mixID, 100, 0.25);
  addChange(*changes, toneID, 700, 0.125);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));

  ASSERT_EQ(rig.log->seen.size(), 2u);
  const Seen& first = rig.log->seen[0];
  const Seen& second = rig.log->seen[1];
  EXPECT_EQ(first.numSamples, 100);
  EXPECT_EQ(second.numSamples, 412);
  for (size_t c = 0; c < 2; ++c) {
    // Comparing addresses rather than samples proves that the views point into the host's buffers.
    // The second chunk's views start 100 samples further on in the same buffers, with 512 - 100 =
    // 412 left.
    EXPECT_EQ(first.input[c].data(), b.in[0][c].data());
    EXPECT_EQ(first.input[c].size(), 100u);
    EXPECT_EQ(first.output[c].data(), b.out[0][c].data());
    EXPECT_EQ(second.input[c].data(), b.in[0][c].data() + 100);
    EXPECT_EQ(second.output[c].data(), b.out[0][c].data() + 100);
    EXPECT_EQ(second.output[c].size(), 412u);
  }
  EXPECT_EQ(first.inputBusChannels, std::vector<size_t>{2});
  EXPECT_EQ(second.outputBusChannels, std::vector<size_t>{2});
  EXPECT_TRUE(first.busViewsMatch);
  EXPECT_TRUE(second.busViewsMatch);
  // Both offset-100 changes are in place before the second chunk; the one
  // beyond the block is not.
  EXPECT_EQ(first.gain, 0.5);
  // Mix changes only at 100, so the first chunk must still see its default of 0. A value of 0.25
  // here would mean the changes were applied before the audio that precedes them.
  EXPECT_EQ(first.mix, 0.0);
  EXPECT_EQ(second.gain, 1.0);
  EXPECT_EQ(second.mix, 0.25);
  EXPECT_EQ(second.tone, 0.0);
  EXPECT_EQ(rig.param(toneID).GetNormalized(), 0.125) << "applied after the audio";
  EXPECT_EQ(first.changes, 4) << "the processor sees the block's whole table";

  // The gain step lands on sample 100 exactly.
  for (size_t c = 0; c < 2; ++c) {
    // The recorder's output is the input times (1 + gain). Sample 99 ends the first chunk with
    // gain 0.5, so the factor is 1.5; sample 100 opens the second with gain 1.0, so the factor is
    // 2.
    EXPECT_EQ(b.out[0][c][99], b.in[0][c][99] * 1.5f);
    EXPECT_EQ(b.out[0][c][100], b.in[0][c][100] * 2.0f);
    EXPECT_EQ(b.out[0][c][511], b.in[0][c][511] * 2.0f);
  }
}

TEST(SampleAccurate, TheNextBlockSeesTheWholeBlockAgain) {
  Rig rig;
  HostBlock b({2}, {2}, 256);
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 64, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));
  // The first run ended with the views narrowed to [64, 256). Without changes the second run makes
  // a single call, which shows whether the full range came back: a stale view would have 192
  // samples and start at 64.
  b.data.inputParameterChanges = nullptr;
  ASSERT_OK(rig.run(b));
  ASSERT_EQ(rig.log->seen.size(), 1u);
  const Seen& s = rig.log->seen[0];
  EXPECT_EQ(s.numSamples, 256);
  ASSERT_EQ(s.output.size(), 2u);
  EXPECT_EQ(s.output[0].data(), b.out[0][0].data());
  EXPECT_EQ(s.output[0].size(), 256u);
  // The change table is emptied even when the host passes no change list, otherwise the old Gain
  // point would be counted and applied again.
  EXPECT_EQ(s.changes, 0);
}

// One automation value sent at offset 0 and its expected effect. A rejected value leaves no "auto"
// entry in the timeline and does not alter the stored Gain.
struct ApplyCase {
  const char* name;
  uint32_t id;
  double value;
  double stored;  // Gain after the block (unchanged: 0.25)
  Timeline want;
};

TEST(SampleAccurate, AutomationReportsOnlyUsableValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Finite values outside the range are clamped and reported as clamped: 1.7 becomes 1 and -0.2
  // becomes 0. NaN and infinity are dropped instead, so infinity does not turn into 1. An unknown
  // ID is skipped and the block still succeeds.
  const ApplyCase cases[] = {
      {"in range", gainID, 0.5, 0.5, {"auto 0=0.5", "audio 0+64"}},
      {"above one", gainID, 1.7, 1.0, {"auto 0=1", "audio 0+64"}},
      {"below zero", gainID, -0.2, 0.0, {"auto 0=0", "audio 0+64"}},
      {"NaN", gainID, nan, 0.25, {"audio 0+64"}},
      {"infinite", gainID, std::numeric_limits<double>::infinity(), 0.25, {"audio 0+64"}},
      {"unknown ID", 77, 0.5, 0.25, {"audio 0+64"}},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Starting from 0.25 keeps the outcomes apart: an ignored value leaves 0.25, which can't be
    // mistaken for the default 0 or for a clamped 0 or 1.
    rig.param(gainID).SetNormalized(0.25);
    HostBlock b({2}, {2}, 64);
    auto changes = host::ParameterChanges::New();
    addChange(*changes, c.id, 0, c.value);
    b.data.inputParameterChanges = changes->Changes();
    ASSERT_OK(rig.run(b));
    EXPECT_EQ(rig.log->timeline, c.want);
    EXPECT_EQ(rig.param(gainID).GetNormalized(), c.stored);
  }
}

TEST(SampleAccurate, ObserverHearsEachChangeAsApplied) {
  Rig rig;
  // With this flag on, the observer's parameter reports join the same timeline as "call
  // id@offset", so their order against audio and automation can be checked in one comparison.
  rig.log->observeInTimeline = true;
  HostBlock b({2}, {2}, 128);
  auto changes = host::ParameterChanges::New();
  // Mix at 90 is added before Gain at 10, so the expected timeline also shows that reports follow
  // offset order across queues, not arrival order.
  addChange(*changes, mixID, 90, 0.25);
  addChange(*changes, gainID, 10, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));
  // Each change is reported after the audio before its offset, just before
  // it is applied.
  EXPECT_EQ(rig.log->timeline, (Timeline{"audio 0+10", "call 0@10", "auto 0=0.5", "audio 10+80",
                                         "call 1@90", "auto 1=0.25", "audio 90+38"}));
  // One report for the block itself and one for each of the two changes. After sorting, Gain is
  // number 1 and Mix number 2.
  ASSERT_EQ(rig.log->calls.size(), 3u);
  EXPECT_EQ(rig.log->calls[0].method, "IAudioProcessor.process");
  EXPECT_EQ(rig.log->calls[0].ints, (std::array<int64_t, 3>{128, 1, 1}));
  EXPECT_EQ(rig.log->calls[2].method, "IAudioProcessor.process.parameter");
  EXPECT_EQ(rig.log->calls[2].ints, (std::array<int64_t, 3>{mixID, 90, 0}));
  EXPECT_EQ(rig.log->calls[2].real, 0.25);
}

TEST(SampleAccurate, HostReadFailuresSkipJustThatItem) {
  Rig rig;
  HostBlock b({2}, {2}, 128);
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 10, 0.5);
  addChange(*changes, gainID, 20, 0.75);
  addChange(*changes, mixID, 30, 0.25);
  addChange(*changes, toneID, 40, 0.125);
  // This fails only the read of Gain's first point, the one at offset 10. The second point in the
  // same queue, at 20, must still be applied.
  changes->Find(gainID)->FailPoint(0);
  changes->NullQueue(1);  // Mix
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));
  // Points that could not be read never enter the table, so they leave no chunk boundary either:
  // the audio runs through 10 and 30 uncut, and the block as a whole still reports success.
  EXPECT_EQ(rig.log->timeline,
            (Timeline{"audio 0+20", "auto 0=0.75", "audio 20+20", "auto 2=0.125", "audio 40+88"}));
}

// ---- the fixed change table -----------------------------------------------

TEST(ChangeTable, FullTableCoalescesAndDrops) {
  // A 32768-frame maximum still gives the largest table, 16384 entries.
  Rig rig(stereoBuses(), 32768);
  // The block is much shorter than the Rig's maximum. The table's size follows the maximum from
  // the setup, not the length of the current block.
  HostBlock b({2}, {2}, 512);
  auto changes = host::ParameterChanges::New(4, 16384);
  // 16383 Mix points at 0 and one Gain point at 10 fill the table.
  for (int i = 0; i < 16383; ++i) addChange(*changes, mixID, 0, (i % 100) / 100.0);
  addChange(*changes, gainID, 10, 0.25);
  // The table is full: a second Gain point replaces the first in value and
  // offset; a Tone point has nothing to merge with and is lost.
  addChange(*changes, gainID, 300, 0.875);
  addChange(*changes, toneID, 400, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));

  ASSERT_EQ(rig.log->seen.size(), 2u);
  // 16383 Mix points and one Gain point make 16384 entries. The second Gain point overwrites an
  // existing entry and the Tone point is refused, so the count stays put and only the two counters
  // move.
  EXPECT_EQ(rig.log->seen[0].changes, 16384);
  EXPECT_EQ(rig.log->seen[0].coalesced, 1);
  EXPECT_EQ(rig.log->seen[0].dropped, 1);
  // The merged Gain point took over offset 300, so the boundary at 10 is gone and the first chunk
  // runs from 0 to 300.
  EXPECT_EQ(rig.log->seen[0].numSamples, 300);
  EXPECT_EQ(rig.log->seen[0].gain, 0.0) << "nothing left at offset 10";
  // The last Mix value comes from i = 16382, and 16382 % 100 = 82 gives 0.82. All the Mix points
  // share offset 0, so they are applied in order before the first chunk without cutting it.
  EXPECT_EQ(rig.log->seen[0].mix, 0.82) << "the last Mix point wins at offset 0";
  EXPECT_EQ(rig.log->seen[1].gain, 0.875);
  EXPECT_EQ(rig.param(toneID).GetNormalized(), 0.0);
  EXPECT_EQ(rig.log->timeline.back(), "audio 300+212");

  // The next block starts with an empty table and fresh counters.
  b.data.inputParameterChanges = nullptr;
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].changes, 0);
  EXPECT_EQ(rig.log->seen[0].coalesced, 0);
  EXPECT_EQ(rig.log->seen[0].dropped, 0);
}

// ---- mapping host buffers -------------------------------------------------

struct MapCase {
  const char* name;
  std::vector<int32_t> hostIn, hostOut;  // channels per host bus
  std::function<void(HostBlock&)> tweak;
  std::vector<size_t> inBuses, outBuses;  // channels per bus view
  size_t input, output;                   // channels in Input/Output
};

TEST(BufferMapping, BusesAreMappedWholeOrNotAtAll) {
  // A bus is mapped only if the host supplies its record, the same channel count and no null
  // pointer; otherwise it keeps its place with zero channels. For "channel count differs", the
  // inputs 1 and 2 against 2 and 2 give {0, 2}, and the outputs 2 and 2 against 2 and 1 give {2,
  // 0}. Extra host buses are ignored, and a negative count or null records mean no buses.
  const MapCase cases[] = {
      {"all buses", {2, 2}, {2, 1}, nullptr, {2, 2}, {2, 1}, 4, 3},
      {"null channel pointer in the side-chain",
       {2, 2},
       {2, 1},
       [](HostBlock& b) { b.inPtrs[1][1] = nullptr; },
       {2, 0},
       {2, 1},
       2,
       3},
      {"null first channel of the main output",
       {2, 2},
       {2, 1},
       [](HostBlock& b) { b.outPtrs[0][0] = nullptr; },
       {2, 2},
       {0, 1},
       4,
       1},
      {"null channel array",
       {2, 2},
       {2, 1},
       [](HostBlock& b) { b.inBus[0].Steinberg_Vst_AudioBusBuffers_channelBuffers32 = nullptr; },
       {0, 2},
       {2, 1},
       2,
       3},
      {"channel count differs", {1, 2}, {2, 2}, nullptr, {0, 2}, {2, 0}, 2, 2},
      {"host has fewer buses", {2}, {2}, nullptr, {2, 0}, {2, 0}, 2, 2},
      {"host has more buses", {2, 2, 2}, {2, 1, 2}, nullptr, {2, 2}, {2, 1}, 4, 3},
      {"no inputs at all", {}, {2, 1}, nullptr, {0, 0}, {2, 1}, 0, 3},
      {"negative input count",
       {2, 2},
       {2, 1},
       [](HostBlock& b) { b.data.numInputs = -1; },
       {0, 0},
       {2, 1},
       0,
       3},
      {"null input records",
       {2, 2},
       {2, 1},
       [](HostBlock& b) { b.data.inputs = nullptr; },
       {0, 0},
       {2, 1},
       0,
       3},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(wideBuses());
    HostBlock b(c.hostIn, c.hostOut, 64);
    // The tweak has to run after HostBlock has wired its pointers and before the call reads them.
    // Cases without one hold an empty std::function, and calling that would throw.
    if (c.tweak) c.tweak(b);
    ASSERT_OK(rig.run(b));
    // A bus that cannot be mapped is not an error: the processor still runs once for the block
    // with whatever channels are left.
    ASSERT_EQ(rig.log->seen.size(), 1u);
    const Seen& s = rig.log->seen[0];
    EXPECT_EQ(s.inputBusChannels, c.inBuses);
    EXPECT_EQ(s.outputBusChannels, c.outBuses);
    EXPECT_EQ(s.input.size(), c.input);
    EXPECT_EQ(s.output.size(), c.output);
    EXPECT_TRUE(s.busViewsMatch);
    for (const process::Channel& ch : s.output) EXPECT_EQ(ch.size(), 64u);
  }
}

TEST(BufferMapping, ViewsPointIntoHostMemoryInBusOrder) {
  Rig rig(wideBuses());
  HostBlock b({2, 2}, {2, 1}, 64);
  ASSERT_OK(rig.run(b));
  const Seen& s = rig.log->seen[0];
  ASSERT_EQ(s.input.size(), 4u);
  EXPECT_EQ(s.input[0].data(), b.in[0][0].data());
  EXPECT_EQ(s.input[1].data(), b.in[0][1].data());
  // The flat list puts the buses one after the other, so bus 1 starts after the two channels of
  // bus 0: its channel 0 is input[2]. In the same way output[2] is the single channel of the
  // second output bus.
  EXPECT_EQ(s.input[2].data(), b.in[1][0].data());
  EXPECT_EQ(s.input[3].data(), b.in[1][1].data());
  ASSERT_EQ(s.output.size(), 3u);
  EXPECT_EQ(s.output[2].data(), b.out[1][0].data());
}

// Activity is read afresh for each block, so a bus can be switched off and on between calls while
// processing stays on and no new setup is needed.
TEST(BufferMapping, InactiveBusGetsNoChannelsFromTheNextBlock) {
  Rig rig;
  HostBlock b({2}, {2}, 64);
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].output.size(), 2u);
  ASSERT_OK(
      rig.impl->busConfig->SetBusActive(bus::kMediaTypeAudio, bus::kDirectionOutput, 0, false));
  // The first run wrote real samples to the outputs, so they are marked again before checking that
  // the inactive bus is left alone.
  b.markOutputs();
  ASSERT_OK(rig.run(b));
  EXPECT_TRUE(rig.log->seen[0].output.empty());
  // The inactive bus keeps its entry with zero channels rather than vanishing, so the indexes of
  // other buses would not shift.
  EXPECT_EQ(rig.log->seen[0].outputBusChannels, std::vector<size_t>{0});
  EXPECT_EQ(b.out[0][0][5], 12345.0f);
  ASSERT_OK(
      rig.impl->busConfig->SetBusActive(bus::kMediaTypeAudio, bus::kDirectionOutput, 0, true));
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].output.size(), 2u);
}

TEST(BufferMapping, NoSamplesAndNullBuffers) {
  struct Case {
    const char* name;
    int32_t numSamples;
  };
  // A negative frame count is treated as zero. In both cases the processor still gets one call,
  // with no samples and no channels.
  for (const Case& c : {Case{"zero", 0}, Case{"negative", -7}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Steinberg_Vst_ProcessData data{};
    data.numSamples = c.numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;  // counts without records: nothing to map
    rig.log->base = nullptr;
    ASSERT_OK(rig.impl->Process(&data));
    ASSERT_EQ(rig.log->seen.size(), 1u);
    EXPECT_EQ(rig.log->seen[0].numSamples, 0);
    EXPECT_TRUE(rig.log->seen[0].input.empty());
    EXPECT_TRUE(rig.log->seen[0].output.empty());
  }
}

TEST(BufferMapping, RandomBlockSizesStartingWithZero) {
  // The same Rig serves all sizes, so anything an earlier block leaves behind, such as the views
  // of a long block before an empty one, would show up in the next. The largest size equals the
  // Rig's maximum of 1024.
  Rig rig(stereoBuses(), 1024);
  const int32_t sizes[] = {0, 1, 1024, 7, 0, 513, 64, 1000, 3, 0, 2};
  for (int32_t n : sizes) {
    SCOPED_TRACE(n);
    HostBlock b({2}, {2}, n);
    auto changes = host::ParameterChanges::New();
    // For n above 2 the change lies strictly inside the block and makes two chunks: n = 7 puts it
    // at 3 and gives 3 + 4. The smaller sizes get no change and therefore one call, even when n is
    // 0.
    if (n > 2) addChange(*changes, gainID, n / 2, (n % 10) / 10.0);
    b.data.inputParameterChanges = changes->Changes();
    ASSERT_OK(rig.run(b));
    int32_t total = 0;
    for (const Seen& s : rig.log->seen) {
      total += s.numSamples;
      for (const process::Channel& ch : s.output) EXPECT_EQ(ch.size(), size_t(s.numSamples));
    }
    // The chunk lengths must add up to the block, with no sample left out or processed twice at
    // the split.
    EXPECT_EQ(total, n);
    EXPECT_EQ(rig.log->seen.size(), n > 2 ? 2u : 1u);
  }
}

// ---- events ---------------------------------------------------------------

TEST(NoteVelocity, ConvertsToMidiRange) {
  struct Case {
    float in;
    uint8_t want;
  };
  // The value is scaled by 127, rounded to the nearest integer and limited to 0..127: 0.5 gives
  // 63.5 and so 64, 0.1 gives 12.7 and so 13, 0.003 gives 0.381 and so 0. NaN needs its own
  // answer, 0, because converting it to an integer is undefined in C++.
  const Case cases[] = {
      {1.0f, 127},
      {0.5f, 64},
      {0.003f, 0},
      {1.2f, 127},
      {0.0f, 0},
      {-0.5f, 0},
      {0.1f, 13},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 127},
      {-std::numeric_limits<float>::infinity(), 0},
      {0.004f, 1},  // 0.508 rounds up
  };
  for (const Case& c : cases) EXPECT_EQ(MidiVelocity(c.in), c.want) << c.in;
}

TEST(InputEvents, NotesReachTheProcessorWithinTheirChunk) {
  Rig rig;
  HostBlock b({2}, {2}, 256);
  auto events = host::EventList::New();
  // The events are added out of offset order on purpose of the check below: 150 comes before 20
  // and 100, yet each chunk must receive its notes sorted.
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(150, 1, 60, 0.5f)));
  // Only the low seven bits of the pitch are kept: 300 - 256 = 44.
  ASSERT_TRUE(events->Add(host::EventList::NoteOff(20, 2, 300, 1.0f)));  // pitch wraps to 44
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(-1, 0, 61, 1.0f)));    // before the block
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(256, 0, 62, 1.0f)));   // at the block end
  Steinberg_Vst_Event pressure{};
  pressure.type = Steinberg_Vst_Event_EventTypes_kPolyPressureEvent;
  pressure.sampleOffset = 5;
  ASSERT_TRUE(events->Add(pressure));  // not a note: ignored
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(30, 0, 63, 1.0f)));
  // Index 5 is the note at offset 30, counting the poly pressure event as index 4. Apart from the
  // failed read it would be a valid note of the first chunk, so its absence there shows the skip.
  events->FailEvent(5);  // the host cannot deliver it: skipped
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(100, 3, 64, 0.25f)));
  b.data.inputEvents = events->List();
  auto changes = host::ParameterChanges::New();
  // This splits the block into [0, 100) and [100, 256). A note exactly at 100 belongs to the
  // second chunk, after the change, and arrives there with offset 0; the note at 150 becomes
  // offset 50.
  addChange(*changes, gainID, 100, 0.5);
  b.data.inputParameterChanges = changes->Changes();

  ASSERT_OK(rig.run(b));
  ASSERT_EQ(rig.log->seen.size(), 2u);
  std::vector<std::string> first, second;
  for (const auto& e : rig.log->seen[0].events) first.push_back(e.String());
  for (const auto& e : rig.log->seen[1].events) second.push_back(e.String());
  EXPECT_EQ(first, (std::vector<std::string>{"NoteOff{ch:2, note:44, vel:127, offset:20}"}));
  // Offsets relative to the chunk, ordered by offset.
  EXPECT_EQ(second, (std::vector<std::string>{"NoteOn{ch:3, note:64, vel:32, offset:0}",
                                              "NoteOn{ch:1, note:60, vel:64, offset:50}"}));
}

TEST(InputEvents, EventsWithoutChangesGoToTheWholeBlock) {
  Rig rig;
  HostBlock b({2}, {2}, 64);
  auto events = host::EventList::New();
  // Offset 63 is the last sample of the block and is accepted; 64 is already outside and is
  // dropped rather than moved to the next block.
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(63, 0, 60, 0.5f)));
  ASSERT_TRUE(events->Add(host::EventList::NoteOn(64, 0, 61, 0.5f)));
  b.data.inputEvents = events->List();
  ASSERT_OK(rig.run(b));
  ASSERT_EQ(rig.log->seen[0].events.size(), 1u);
  EXPECT_EQ(rig.log->seen[0].events[0].String(), "NoteOn{ch:0, note:60, vel:64, offset:63}");

  // Events do not linger into a block that has none.
  b.data.inputEvents = nullptr;
  ASSERT_OK(rig.run(b));
  EXPECT_TRUE(rig.log->seen[0].events.empty());
}

// ---- output notes ---------------------------------------------------------

TEST(OutputNotes, ValidNotesReachTheHostAtBlockOffsets) {
  Rig rig(wideBuses());
  // The recorder emits this whole list in each chunk, with offsets relative to that chunk. The two
  // valid notes at the front are out of offset order, and the second uses the highest channel and
  // note, 15 and 127, which are still allowed.
  rig.log->emit = {
      note(midi::kNoteOn, 5, 1, 60, 100),     note(midi::kNoteOff, 0, 15, 127, 0),
      note(midi::kNoteOn, 99, 0, 61, 64),      // at the first chunk's end
      note(midi::kNoteOn, -1, 0, 62, 64),      // before the chunk
      note(midi::kNoteOn, 6, 16, 63, 64),      // channel out of range
      note(midi::kNoteOn, 7, 0, 128, 64),      // note out of range
      note(midi::kNoteOff, 8, 0, 64, 200),     // velocity out of range
      note(midi::kControlChange, 9, 0, 7, 1),  // not a note
  };
  HostBlock b({2, 2}, {2, 1}, 200);
  auto changes = host::ParameterChanges::New();
  // The chunks are 99 and 101 frames long. Offset 99 is therefore past the end of the first but
  // the second to last sample of the second, where it becomes 99 + 99 = 198 in the block.
  addChange(*changes, gainID, 99, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  auto out = host::EventList::New();
  b.data.outputEvents = out->List();
  ASSERT_OK(rig.run(b));

  // Chunks [0, 99) and [99, 200): the note at 99 fits only the second.
  ASSERT_EQ(out->Count(), 5);
  // What the host should receive, with the chunk's start added to each offset: 0 and 5 from the
  // first chunk, then 99, 104 and 198 from the second.
  struct Want {
    uint16_t type;
    int32_t offset;
    int16_t channel, pitch;
    float velocity;
  };
  // The output queue keeps its events in offset order.
  const Want want[] = {
      {Steinberg_Vst_Event_EventTypes_kNoteOffEvent, 0, 15, 127, 0.0f},
      {Steinberg_Vst_Event_EventTypes_kNoteOnEvent, 5, 1, 60, 100 / 127.0f},
      {Steinberg_Vst_Event_EventTypes_kNoteOffEvent, 99, 15, 127, 0.0f},
      {Steinberg_Vst_Event_EventTypes_kNoteOnEvent, 104, 1, 60, 100 / 127.0f},
      {Steinberg_Vst_Event_EventTypes_kNoteOnEvent, 198, 0, 61, 64 / 127.0f},
  };
  for (int i = 0; i < out->Count(); ++i) {
    SCOPED_TRACE(i);
    const Steinberg_Vst_Event& e = out->At(i);
    const Want& w = want[i];
    EXPECT_EQ(e.type, w.type);
    EXPECT_EQ(e.sampleOffset, w.offset);
    EXPECT_EQ(e.busIndex, 0);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.ppqPosition, 0.0);
    // Note-on and note-off data share a union in the event, so only the member named by the type
    // may be read.
    if (e.type == Steinberg_Vst_Event_EventTypes_kNoteOnEvent) {
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.channel, w.channel);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.pitch, w.pitch);
      // Output velocity is the MIDI value divided by 127, the reverse of the input scaling: 100
      // goes out as 100 / 127 and would round back to 100.
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.velocity, w.velocity);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.tuning, 0.0f);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.length, 0);
      // In VST 3 a note ID of -1 means that the note carries no ID.
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.noteId, -1);
    } else {
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOff.channel, w.channel);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOff.pitch, w.pitch);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOff.velocity, w.velocity);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOff.tuning, 0.0f);
      EXPECT_EQ(e.Steinberg_Vst_Event_noteOff.noteId, -1);
    }
  }
}

TEST(OutputNotes, NothingWithoutListBusOrActiveBus) {
  struct Case {
    const char* name;
    bool wide;  // with a note output bus
    bool list;
    bool active;
    int want;
  };
  // A note gets out only if the host passes a list, the plug-in has a note output bus and that bus
  // is active. Each failing case takes away just one of these, and the block still succeeds with
  // the note discarded.
  const Case cases[] = {
      {"all there", true, true, true, 1},
      {"no host list", true, false, true, 0},
      {"no note bus", false, true, true, 0},
      {"note bus inactive", true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.wide ? wideBuses() : stereoBuses());
    rig.log->emit = {note(midi::kNoteOn, 1, 0, 60, 100)};
    if (!c.active) {
      ASSERT_OK(
          rig.impl->busConfig->SetBusActive(bus::kMediaTypeEvent, bus::kDirectionOutput, 0, false));
    }
    // The host's audio layout follows the chosen plug-in layout, so that the audio buses map in
    // all cases and only the note conditions differ.
    HostBlock b(c.wide ? std::vector<int32_t>{2, 2} : std::vector<int32_t>{2},
                c.wide ? std::vector<int32_t>{2, 1} : std::vector<int32_t>{2}, 32);
    auto out = host::EventList::New();
    if (c.list) b.data.outputEvents = out->List();
    ASSERT_OK(rig.run(b));
    EXPECT_EQ(out->Count(), c.want);
  }
}

// ---- transport ------------------------------------------------------------

Steinberg_Vst_ProcessContext playing120() {
  // All other fields start at zero. The values differ from one another where a mix-up matters,
  // such as 1000 for project time and 5000 for continuous time, so a field copied from the wrong
  // place is noticed.
  Steinberg_Vst_ProcessContext pc{};
  pc.state = Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kBarPositionValid |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleValid |
             Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid;
  pc.tempo = 120;
  pc.projectTimeSamples = 1000;
  pc.continousTimeSamples = 5000;
  pc.projectTimeMusic = 8.0;
  pc.barPositionMusic = 8.0;
  pc.cycleStartMusic = 4.0;
  pc.cycleEndMusic = 12.0;
  pc.timeSigNumerator = 3;
  pc.timeSigDenominator = 4;
  return pc;
}

TEST(Transport, FieldsFollowTheHostFlags) {
  struct Case {
    const char* name;
    uint32_t state;
    std::function<void(const process::TransportInfo&)> check;
  };
  using T = const process::TransportInfo&;
  // A host value is taken only when its flag is set; otherwise the field reads 0 and its has-flag
  // is false. The project time in samples is the exception and needs no flag. The tempo case sets
  // just those two bits, which is why hasMusicalTime stays false although the context holds a
  // position.
  const Case cases[] = {
      {"nothing valid", 0,
       [](T t) {
         EXPECT_FALSE(t.isPlaying || t.isRecording || t.isCycling || t.hasTempo ||
                      t.hasTimeSignature || t.hasMusicalTime || t.hasBarPosition || t.hasCycle ||
                      t.hasContinuousTime);
         EXPECT_EQ(t.tempo, 0.0);
         EXPECT_EQ(t.projectTimeMusic, 0.0);
         EXPECT_EQ(t.projectTimeSamples, 1000) << "always taken";
         EXPECT_EQ(t.continuousTimeSamples, 0);
         EXPECT_EQ(t.timeSigNumerator, 0);
         EXPECT_EQ(t.samplesToNextClock, 0);
       }},
      {"states", 2 | 4 | 8,
       [](T t) {
         EXPECT_TRUE(t.isPlaying);
         EXPECT_TRUE(t.isCycling);
         EXPECT_TRUE(t.isRecording);
       }},
      {"tempo and signature", 1024 | 8192,
       [](T t) {
         EXPECT_TRUE(t.hasTempo);
         EXPECT_EQ(t.tempo, 120.0);
         EXPECT_TRUE(t.hasTimeSignature);
         EXPECT_EQ(t.timeSigNumerator, 3);
         EXPECT_EQ(t.timeSigDenominator, 4);
         EXPECT_FALSE(t.hasMusicalTime);
       }},
      {"musical positions", 512 | 2048 | 4096,
       [](T t) {
         EXPECT_EQ(t.projectTimeMusic, 8.0);
         EXPECT_EQ(t.barPositionMusic, 8.0);
         EXPECT_EQ(t.cycleStartMusic, 4.0);
         EXPECT_EQ(t.cycleEndMusic, 12.0);
         EXPECT_TRUE(t.hasMusicalTime && t.hasBarPosition && t.hasCycle);
       }},
      {"continuous time and clock", 131072 | 32768,
       [](T t) {
         EXPECT_TRUE(t.hasContinuousTime);
         EXPECT_EQ(t.continuousTimeSamples, 5000);
         EXPECT_EQ(t.samplesToNextClock, 17);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    HostBlock b({2}, {2}, 32);
    Steinberg_Vst_ProcessContext pc = playing120();
    // The context keeps all of playing120's values and only its flags are replaced. A zero seen by
    // the processor therefore shows that the flag was honoured, not that the host had nothing to
    // give.
    pc.state = c.state;
    pc.samplesToNextClock = 17;
    b.data.processContext = &pc;
    ASSERT_OK(rig.run(b));
    c.check(rig.log->seen[0].transport);
  }
}

TEST(Transport, NullContextResetsEverything) {
  Rig rig;
  HostBlock b({2}, {2}, 32);
  Steinberg_Vst_ProcessContext pc = playing120();
  b.data.processContext = &pc;
  ASSERT_OK(rig.run(b));
  // The previous block left a playing transport at 120 BPM. Without a context that must be
  // cleared, not carried over, and the project time, which needs no flag, goes back to 0 as well.
  b.data.processContext = nullptr;
  ASSERT_OK(rig.run(b));
  const process::TransportInfo& t = rig.log->seen[0].transport;
  EXPECT_FALSE(t.isPlaying);
  EXPECT_FALSE(t.hasTempo);
  EXPECT_EQ(t.tempo, 0.0);
  EXPECT_EQ(t.projectTimeSamples, 0);
}

TEST(Transport, ChunksSeeTheTransportAtTheirFirstSample) {
  Rig rig(stereoBuses(), 48000, 48000);
  HostBlock b({2}, {2}, 48000);
  Steinberg_Vst_ProcessContext pc = playing120();
  b.data.processContext = &pc;
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 24000, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));

  ASSERT_EQ(rig.log->seen.size(), 2u);
  const process::TransportInfo& a = rig.log->seen[0].transport;
  const process::TransportInfo& t = rig.log->seen[1].transport;
  EXPECT_EQ(a.projectTimeSamples, 1000);
  EXPECT_EQ(a.projectTimeMusic, 8.0);
  // Both sample clocks move on by the chunk's start: 1000 + 24000 = 25000 and 5000 + 24000 =
  // 29000.
  EXPECT_EQ(t.projectTimeSamples, 25000);
  EXPECT_EQ(t.continuousTimeSamples, 29000);
  EXPECT_EQ(t.projectTimeMusic, 9.0) << "24000 samples at 120 BPM and 48 kHz: one quarter note";
  // Only the running positions are shifted. The bar start, the cycle bounds and the time signature
  // stay as the host gave them for the block.
  EXPECT_EQ(t.barPositionMusic, 8.0);
  EXPECT_EQ(t.cycleStartMusic, 4.0);
  EXPECT_EQ(t.cycleEndMusic, 12.0);
  EXPECT_EQ(t.timeSigNumerator, 3);

  // The next block starts from the host's values again.
  changes->Clear();
  addChange(*changes, gainID, 100, 0.75);
  // The host's context is passed again unchanged, so starting at 1000 shows that the shift was
  // neither written back to it nor added up across blocks. The second chunk now begins at 1000 +
  // 100 = 1100.
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].transport.projectTimeSamples, 1000);
  EXPECT_EQ(rig.log->seen[0].transport.projectTimeMusic, 8.0);
  EXPECT_EQ(rig.log->seen[1].transport.projectTimeSamples, 1100);
}

TEST(Transport, NoShiftWhenStoppedOrWithoutTempo) {
  struct Case {
    const char* name;
    uint32_t clear;  // state bits taken away
    int64_t samples;
    double music;
  };
  // The second chunk starts at 600. When stopped, nothing moves. While playing, the sample
  // position advances to 1600 even without a tempo, but the musical position needs both a tempo
  // and a valid starting point: without the first it stays at 8, without the second it was never
  // taken and reads 0.
  const Case cases[] = {
      {"stopped", Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying, 1000, 8.0},
      {"no tempo", Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid, 1600, 8.0},
      {"no musical time", Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid, 1600,
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(stereoBuses(), 1024);
    HostBlock b({2}, {2}, 1024);
    Steinberg_Vst_ProcessContext pc = playing120();
    pc.state &= ~c.clear;
    b.data.processContext = &pc;
    auto changes = host::ParameterChanges::New();
    addChange(*changes, gainID, 600, 0.5);
    b.data.inputParameterChanges = changes->Changes();
    ASSERT_OK(rig.run(b));
    ASSERT_EQ(rig.log->seen.size(), 2u);
    EXPECT_EQ(rig.log->seen[1].transport.projectTimeSamples, c.samples);
    EXPECT_EQ(rig.log->seen[1].transport.projectTimeMusic, c.music);
  }
}

// ---- setup, faults and programs -------------------------------------------

TEST(ProcessCall, UsesTheRateOfTheLatestSetup) {
  Rig rig;
  HostBlock b({2}, {2}, 32);
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].sampleRate, 48000.0);
  ProcessSetup setup{
      .processMode = 0, .symbolicSampleSize = 0, .maxSamplesPerBlock = 0, .sampleRate = 22050};
  // The new setup has to replace the rate seen by the processor, 48000 from the Rig, by the next
  // block. The 32-frame block is still processed in full although this setup gives 0 as its
  // maximum.
  ASSERT_OK(rig.impl->SetupProcessing(&setup));
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->seen[0].sampleRate, 22050.0);
  EXPECT_EQ(rig.log->seen[0].output.size(), 2u) << "the new context maps buffers too";
}

TEST(ProcessCall, AFaultLeavesTheContextWholeForTheNextBlock) {
  Rig rig(wideBuses());
  HostBlock b({2, 2}, {2, 1}, 128);
  auto changes = host::ParameterChanges::New();
  addChange(*changes, gainID, 50, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  Steinberg_Vst_ProcessContext pc = playing120();
  b.data.processContext = &pc;
  // Calls are counted from 0, so the first chunk, [0, 50), completes and the exception comes from
  // the second. At that moment the views are narrowed to 78 samples and the transport stands at
  // 1050.
  rig.log->throwOnCall = 1;  // inside the second chunk
  // The exception travels through the process call to its caller; it is not turned into an Error.
  EXPECT_THROW(rig.run(b), std::runtime_error);

  rig.log->throwOnCall = -1;
  b.data.inputParameterChanges = nullptr;
  ASSERT_OK(rig.run(b));
  ASSERT_EQ(rig.log->seen.size(), 1u);
  const Seen& s = rig.log->seen[0];
  EXPECT_EQ(s.numSamples, 128);
  EXPECT_EQ(s.inputBusChannels, (std::vector<size_t>{2, 2}));
  EXPECT_EQ(s.outputBusChannels, (std::vector<size_t>{2, 1}));
  ASSERT_EQ(s.output.size(), 3u);
  EXPECT_EQ(s.output[0].data(), b.out[0][0].data());
  // 128 samples from the start of the buffer, not the 78 of the chunk that failed: the narrowed
  // views must not survive the exception. The project time below is likewise back at 1000, not
  // 1050.
  EXPECT_EQ(s.output[0].size(), 128u);
  EXPECT_TRUE(s.busViewsMatch);
  EXPECT_EQ(s.transport.projectTimeSamples, 1000);
}

TEST(Programs, ProgramChangesApplyAtTheirOffset) {
  Rig rig(stereoBuses(), 512, 48000, true);
  // The last argument gave this Rig a program list. A failed assertion ends the test here, before
  // anything uses a null pointer.
  ASSERT_NE(rig.impl->programs, nullptr);
  HostBlock b({2}, {2}, 256);
  auto changes = host::ParameterChanges::New();
  // Three programs: normalized 1.0 is index 2, 0.5 index 1.
  addChange(*changes, programParamID, 100, 1.0);
  addChange(*changes, gainID, 100, 0.5);
  addChange(*changes, programParamID, 200, 0.5);
  // NaN selects no program, but unlike an unreadable point it is in the table and still cuts the
  // audio at 220. That is why the expected timeline has 200+20 and 220+36 with nothing between
  // them.
  addChange(*changes, programParamID, 220, std::numeric_limits<double>::quiet_NaN());
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));
  // The program is selected before the other changes at its offset, and is
  // never reported as automation.
  EXPECT_EQ(rig.log->timeline, (Timeline{"audio 0+100", "program 2", "auto 0=0.5", "audio 100+100",
                                         "program 1", "audio 200+20", "audio 220+36"}));
}

TEST(Programs, PendingControllerSelectionAppliesAtTheNextBlock) {
  Rig rig(stereoBuses(), 512, 48000, true);
  ASSERT_NE(rig.impl->programs, nullptr);
  // While processing is on, a selection from the controller is only stored. The next process call
  // picks it up and applies it before its first audio, so 1.0 shows as "program 2" ahead of the
  // whole block.
  ASSERT_OK(rig.impl->programs->SelectFromController(1.0));
  EXPECT_TRUE(rig.log->programsApplied.empty()) << "processing runs: left for the audio thread";
  HostBlock b({2}, {2}, 64);
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->timeline, (Timeline{"program 2", "audio 0+64"}));
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->timeline, (Timeline{"audio 0+64"})) << "applied once";

  // The block's own change for the same program wins: applied once, at 10.
  ASSERT_OK(rig.impl->programs->SelectFromController(0.5));
  auto changes = host::ParameterChanges::New();
  // The pending selection and this change both mean program 1. Had the pending one been applied as
  // well, "program 1" would also stand before "audio 0+10".
  addChange(*changes, programParamID, 10, 0.5);
  b.data.inputParameterChanges = changes->Changes();
  ASSERT_OK(rig.run(b));
  EXPECT_EQ(rig.log->timeline, (Timeline{"audio 0+10", "program 1", "audio 10+54"}));
}

}  // namespace
}  // namespace velkin::instance::testing
