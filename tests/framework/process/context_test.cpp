/*
 * Exercises the context that carries one block's channels, parameter changes and MIDI events
 * through processing. Storage is sized while the context and its lists are set up; after that,
 * adding to a full table or list overwrites or refuses an entry instead of allocating. The last
 * test runs whole blocks in the order a caller uses: reset, attach channels, add changes, sort
 * them, apply them to the registry, then read the events. Two tests hold a heap counter open
 * around such work, so all setup has to come before the guard is created.
 */
#include "framework/process/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "framework/param/param.h"
#include "support/expect_ok.h"
#include "support/heap_window.h"

namespace velkin::process {
namespace {

using AllocationGuard = velkin::testing::HeapWindow;

// The change table takes its size from the block size clamped to 128..16384, while MaxBlockSize
// has only a lower bound of 0. A block of 100000 thus gets 16384 change slots yet still reports
// 100000, and -5 gets 128 slots and reports 0.
TEST(Context, SizesFollowMaximumBlockSize) {
  struct Case {
    int32_t maxBlock;
    int32_t changeCapacity;
    size_t work;
  };
  const Case cases[] = {{-5, 128, 0},           {0, 128, 0},     {64, 128, 64},
                        {128, 128, 128},        {512, 512, 512}, {16384, 16384, 16384},
                        {100000, 16384, 100000}};
  for (const auto& c : cases) {
    auto ctx = NewContext(c.maxBlock, nullptr);
    EXPECT_EQ(ctx->ParameterChangeCapacity(), c.changeCapacity) << c.maxBlock;
    EXPECT_EQ(static_cast<size_t>(ctx->MaxBlockSize()), c.work) << c.maxBlock;
    EXPECT_FALSE(ctx->HasParameterChanges());
    EXPECT_EQ(ctx->buses, nullptr);
    EXPECT_EQ(ctx->InputEvents().Capacity(), kInputEventCapacity);
  }
}

// A full table handles a new change in one of two ways. If the ID already has an entry, the latest
// one takes the new value and offset and the coalesced count rises; otherwise the change is
// dropped and counted as such. Here 130 adds meet 128 slots, so two coalesce.
TEST(Context, FullTableCoalescesThenDrops) {
  auto ctx = NewContext(64, nullptr);  // capacity 128
  for (int i = 0; i < 130; ++i) {
    ctx->AddParameterChange(static_cast<uint32_t>(i % 3), i, i);
  }
  auto changes = ctx->GetParameterChanges();
  ASSERT_EQ(changes.size(), 128u);
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 2);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
  // Change 128 (ID 2) overwrote the latest ID-2 entry (index 125), change 129
  // (ID 0) the latest ID-0 entry (index 126); the rest is as it arrived.
  EXPECT_EQ(changes[125].paramId, 2u);
  // The entry keeps its slot but takes offset 128, ahead of the 127 stored at the end, so after
  // coalescing the table may be out of offset order until it is sorted.
  EXPECT_EQ(changes[125].value, 128);
  EXPECT_EQ(changes[125].sampleOffset, 128);
  EXPECT_EQ(changes[126].paramId, 0u);
  EXPECT_EQ(changes[126].value, 129);
  EXPECT_EQ(changes[126].sampleOffset, 129);
  EXPECT_EQ(changes[127].paramId, 1u);
  EXPECT_EQ(changes[127].value, 127);
  EXPECT_EQ(changes[122].value, 122);  // an earlier ID-2 entry keeps its value

  // ID 99 has no entry to overwrite, so this is the drop case, and the 128 stored entries stay.
  ctx->AddParameterChange(99, 0.5, 3);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 1);
  EXPECT_EQ(ctx->GetParameterChanges().size(), 128u);

  // Reset empties the table and zeroes both counters, so the ID refused just above now lands in
  // slot 0.
  ctx->ResetParameterChanges();
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 0);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
  ctx->AddParameterChange(99, 0.5, 3);
  ASSERT_EQ(ctx->GetParameterChanges().size(), 1u);
  EXPECT_EQ(ctx->GetParameterChanges()[0].paramId, 99u);
}

// IDs follow arrival order, so the two changes at offset 5 (IDs 0 and 2) show whether ties keep
// it: offsets 5, 0, 5, 3 must come out as IDs 1, 3, 0, 2.
TEST(Context, SortIsStableByOffset) {
  auto ctx = NewContext(512, nullptr);
  const int32_t offsets[] = {5, 0, 5, 3};
  for (int i = 0; i < 4; ++i) ctx->AddParameterChange(static_cast<uint32_t>(i), i, offsets[i]);
  ctx->SortParameterChanges();
  auto c = ctx->GetParameterChanges();
  ASSERT_EQ(c.size(), 4u);
  const int32_t wantOffsets[] = {0, 3, 5, 5};
  const uint32_t wantIDs[] = {1, 3, 0, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i].sampleOffset, wantOffsets[i]) << i;
    EXPECT_EQ(c[i].paramId, wantIDs[i]) << i;
  }
}

// Takes std::stable_sort as the reference, from an empty table up to one that is exactly full. No
// size exceeds the 16384 slots, so nothing coalesces or drops and both lists start out equal.
TEST(Context, SortMatchesStableSortAtAllSizes) {
  std::mt19937 rng(1234);
  for (int32_t n : {0, 1, 2, 3, 15, 16, 17, 31, 33, 100, 1000, 4097, 16384}) {
    for (int32_t spread : {4, 100000}) {  // many ties, and nearly none
      auto ctx = NewContext(16384, nullptr);
      std::vector<ParameterChange> want;
      // Negative offsets have to sort correctly too. With spread 4 there are only eight possible
      // offsets, -3 to 4, so nine or more changes must contain ties.
      std::uniform_int_distribution<int32_t> offset(-3, spread);
      for (int32_t i = 0; i < n; ++i) {
        // The ID is the arrival index and therefore unique, which makes a swapped pair of equal
        // offsets visible in the ID check below.
        ParameterChange c{static_cast<uint32_t>(i), 0.25, offset(rng)};
        ctx->AddParameterChange(c.paramId, c.value, c.sampleOffset);
        want.push_back(c);
      }
      std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
        return a.sampleOffset < b.sampleOffset;
      });
      ctx->SortParameterChanges();
      auto got = ctx->GetParameterChanges();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].paramId, want[i].paramId)
            << "n=" << n << " spread=" << spread << " i=" << i;
        ASSERT_EQ(got[i].sampleOffset, want[i].sampleOffset);
      }
    }
  }
}

// An explicit count wins over the channel lengths and is only raised to 0 when negative: 32 comes
// back as 32 although the block size is 16 and the channels hold 8 and 6. Without one, the input
// channel's length is used, then the output's if the input is missing or empty, then 0.
TEST(Context, NumSamples) {
  float in[8] = {}, out[6] = {};
  struct Case {
    const char* name;
    bool explicitCount;
    int32_t count;
    size_t inLen;   // 0: an empty input channel; SIZE_MAX: no input channel
    size_t outLen;  // SIZE_MAX: no output channel
    int32_t want;
  };
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const Case cases[] = {
      {"explicit", true, 32, 8, 6, 32},
      {"explicit negative", true, -4, 8, 6, 0},
      {"nothing", false, 0, kNone, kNone, 0},
      {"from input", false, 0, 8, 6, 8},
      {"empty input falls to output", false, 0, 0, 6, 6},
      {"output only", false, 0, kNone, 6, 6},
      {"empty input, no output", false, 0, 0, kNone, 0},
  };
  for (const auto& c : cases) {
    Context ctx(16, nullptr);
    // PushBack does not grow a list, so without these reserves the channels would be refused and
    // the length cases would see empty lists.
    ctx.input.Reserve(2);
    ctx.output.Reserve(2);
    // A length of 0 still adds a channel, which keeps "empty channel" and "no channel" apart as
    // separate states.
    if (c.inLen != kNone) ctx.input.PushBack(Channel(in, c.inLen));
    if (c.outLen != kNone) ctx.output.PushBack(Channel(out, c.outLen));
    if (c.explicitCount) ctx.SetNumSamples(c.count);
    EXPECT_EQ(ctx.NumSamples(), c.want) << c.name;
  }
}

// The parameter is looked up by ID, and an unknown ID or a null registry turns the call into a
// no-op. 1.7 is clamped to 1, and NaN leaves the previous value in place.
TEST(Context, ApplyParameterChange) {
  param::Registry registry;
  auto p = param::New(5, "Depth").Build();
  ASSERT_OK(registry.Add({p}));
  p->SetNormalized(0.3);
  auto ctx = NewContext(256, &registry);
  EXPECT_EQ(ctx->Parameters(), &registry);

  ctx->ApplyParameterChange({6, 0.9, 0});  // not registered
  EXPECT_EQ(p->GetNormalized(), 0.3);
  ctx->ApplyParameterChange({5, 1.7, 0});
  EXPECT_EQ(p->GetNormalized(), 1);
  ctx->ApplyParameterChange({5, std::numeric_limits<double>::quiet_NaN(), 0});
  EXPECT_EQ(p->GetNormalized(), 1);
  ctx->ApplyParameterChange({5, 0.25, 0});
  EXPECT_EQ(p->GetNormalized(), 0.25);

  auto bare = NewContext(256, nullptr);
  bare->ApplyParameterChange({5, 0.5, 0});  // no registry: ignored
  EXPECT_EQ(p->GetNormalized(), 0.25);
}

// The two event lists are independent: clearing the input leaves the output's event, and
// ClearAllEvents empties both. Offset 2 is added after 7 but comes back first.
TEST(Context, EventsPassThroughQueues) {
  auto ctx = NewContext(128, nullptr);
  midi::Event e;
  e.type = midi::kNoteOn;
  e.offset = 7;
  ctx->AddInputEvent(e);
  e.offset = 2;
  ctx->AddInputEvent(e);
  std::vector<midi::Event> in;
  ctx->AppendInputEvents(in);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].offset, 2);

  e.offset = 1;
  ctx->AddOutputEvent(e);
  std::vector<midi::Event> out;
  ctx->AppendOutputEvents(out);
  ASSERT_EQ(out.size(), 1u);

  ctx->ClearInputEvents();
  EXPECT_EQ(ctx->InputEvents().Size(), 0u);
  EXPECT_EQ(ctx->OutputEvents().Size(), 1u);
  ctx->ClearOutputEvents();
  EXPECT_EQ(ctx->OutputEvents().Size(), 0u);
  ctx->AddInputEvent(e);
  ctx->AddOutputEvent(e);
  ctx->ClearAllEvents();
  EXPECT_EQ(ctx->InputEvents().Size() + ctx->OutputEvents().Size(), 0u);
  ctx->ReserveOutputEvents(4096);
  EXPECT_GE(ctx->OutputEvents().Capacity(), 4096u);
}

// Both lists hold what their room allows, in offset order with ties in
// arrival order, and refuse the rest instead of growing.
TEST(Context, EventListsRefuseWhatDoesNotFit) {
  struct Case {
    const char* name;
    size_t reserve;  // output room asked for at setup (0: none)
    size_t wantInput;
    size_t wantOutput;
  };
  // A reserve below the present capacity does not shrink the list, so asking for 16 leaves the
  // default size, while 700 gives 700.
  const Case cases[] = {
      {"defaults", 0, kInputEventCapacity, midi::kDefaultQueueCapacity},
      {"smaller output reserve keeps the default", 16, kInputEventCapacity,
       midi::kDefaultQueueCapacity},
      {"larger output reserve", 700, kInputEventCapacity, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = NewContext(64, nullptr);
    if (c.reserve) ctx->ReserveOutputEvents(c.reserve);
    // Nine more than the larger list holds, so both lists are offered events they must refuse.
    const size_t tries = std::max(c.wantInput, c.wantOutput) + 9;
    size_t inputTaken = 0, outputTaken = 0;
    midi::Event e;
    e.type = midi::kNoteOn;
    {
      // The guard spans just the adds; creating the context and reserving output room stay outside
      // it because they may allocate.
      AllocationGuard guard;
      for (size_t i = 0; i < tries; ++i) {
        // 37 and 64 share no factor, so the offsets pass through all 64 values in scattered order
        // (0, 37, 10, 47, ...) before repeating. Early events arrive out of order, and from event
        // 64 on they also tie.
        e.offset = static_cast<int32_t>((i * 37) % 64);
        e.bend = static_cast<int16_t>(i);  // arrival order
        inputTaken += ctx->AddInputEvent(e) ? 1 : 0;
        outputTaken += ctx->AddOutputEvent(e) ? 1 : 0;
      }
      EXPECT_EQ(guard.Count(), 0);
    }
    EXPECT_EQ(inputTaken, c.wantInput);
    EXPECT_EQ(outputTaken, c.wantOutput);
    EXPECT_EQ(ctx->InputEvents().Size(), c.wantInput);
    EXPECT_EQ(ctx->OutputEvents().Capacity(), c.wantOutput);
    for (const EventList* list : {&ctx->InputEvents(), &ctx->OutputEvents()}) {
      std::span<const midi::Event> v = list->View();
      for (size_t i = 1; i < v.size(); ++i) {
        ASSERT_LE(v[i - 1].offset, v[i].offset) << i;
        // The comparison is strict, so an event stored twice would fail here as well as a tie in
        // the wrong order.
        if (v[i - 1].offset == v[i].offset) {
          ASSERT_LT(v[i - 1].bend, v[i].bend) << i;
        }
      }
    }
  }
}

// The result is rate * 60 / tempo, for example 48000 * 60 / 120 = 24000. Without the tempo flag,
// or with a tempo of 0 or below, it is 0, so a caller that divides by it must check first.
TEST(TransportInfo, SamplesPerBeat) {
  struct Case {
    bool hasTempo;
    double tempo;
    double rate;
    double want;
  };
  const Case cases[] = {{true, 120, 48000, 24000},
                        {true, 60, 44100, 44100},
                        {false, 120, 48000, 0},
                        {true, 0, 48000, 0},
                        {true, -90, 48000, 0}};
  for (const auto& c : cases) {
    TransportInfo t;
    t.hasTempo = c.hasTempo;
    t.tempo = c.tempo;
    EXPECT_EQ(t.GetSamplesPerBeat(c.rate), c.want) << c.tempo;
  }
}

// NewMultiBusContext links the new part into the context it is given, so ctx->buses points at the
// returned object. The bus lists start empty even though the stereo configuration already counts
// an audio output.
TEST(Context, MultiBusPart) {
  auto ctx = NewContext(256, nullptr);
  MultiBusContext& m = NewMultiBusContext(*ctx, bus::NewEffectStereo());
  EXPECT_EQ(ctx->buses, &m);
  EXPECT_TRUE(m.inputBuses.empty());
  EXPECT_TRUE(m.outputBuses.empty());
  EXPECT_EQ(m.busConfig.GetBusCount(bus::kMediaTypeAudio, bus::kDirectionOutput), 1);
}

TEST(ChannelList, NeverGrowsPastReservedCapacity) {
  float a[4], b[4], c[4];
  ChannelList list(2);
  EXPECT_TRUE(list.PushBack(Channel(a, 4)));
  EXPECT_TRUE(list.PushBack(Channel(b, 4)));
  EXPECT_FALSE(list.PushBack(Channel(c, 4)));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].data(), b);
  EXPECT_EQ(list.Capacity(), 2u);
  // Truncate only shortens: 5 is past the current size of 2 and changes nothing.
  list.Truncate(5);
  EXPECT_EQ(list.size(), 2u);
  list.Truncate(1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].data(), a);

  ChannelList other(3);
  other.PushBack(Channel(c, 2));
  // Swap exchanges capacity along with contents, so list now has room for 3 and other holds
  // channel a.
  swap(list, other);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].data(), c);
  EXPECT_EQ(list.Capacity(), 3u);
  EXPECT_EQ(other[0].data(), a);

  // A default list has no room and refuses channels until some is reserved.
  ChannelList none;
  EXPECT_FALSE(none.PushBack(Channel(a, 4)));
  EXPECT_TRUE(none.empty());
}

// Checks the counter itself, since the zero counts elsewhere would prove nothing if it missed
// allocations. The vector object and its buffer of ten ints account for two.
TEST(AllocationGuard, SeesAllocations) {
  AllocationGuard guard;
  auto v = std::make_unique<std::vector<int>>(10);
  EXPECT_GE(guard.Count(), 2);
}

// No warm-up block runs before the guard, so even the first of the three blocks must do without
// the heap.
TEST(Context, SteadyStateBlockAllocatesNothing) {
  param::Registry registry;
  auto p = param::New(1, "Rate").Range(0, 10).Build();
  ASSERT_OK(registry.Add({p}));
  auto ctx = NewContext(256, &registry);
  ctx->input.Reserve(2);
  ctx->output.Reserve(2);
  ChannelList chunk(2);
  std::vector<midi::Event> events;
  events.reserve(64);
  std::vector<float> left(256), right(256);
  midi::Event note;
  note.type = midi::kNoteOn;

  AllocationGuard guard;
  for (int block = 0; block < 3; ++block) {
    ctx->ResetParameterChanges();
    ctx->ClearAllEvents();
    ctx->input.Clear();
    ctx->output.Clear();
    ctx->input.PushBack(Channel(left));
    ctx->input.PushBack(Channel(right));
    ctx->output.PushBack(Channel(left));
    ctx->output.PushBack(Channel(right));
    ctx->SetNumSamples(256);
    // The first 256 changes fill the table and the other 44 coalesce into entries of IDs 0 to 3,
    // so the full-table path is measured too. Offsets fall from 255 to 0 over those 256, which
    // hands the sort mostly reversed input.
    for (int i = 0; i < 300; ++i) {
      ctx->AddParameterChange(static_cast<uint32_t>(i % 4), 0.001 * i, 255 - i % 256);
    }
    ctx->SortParameterChanges();
    for (const auto& c : ctx->GetParameterChanges()) ctx->ApplyParameterChange(c);
    // Offsets run from 20 down to 1, so each event belongs ahead of those already stored.
    for (int i = 0; i < 20; ++i) {
      note.offset = 20 - i;
      ctx->AddInputEvent(note);
    }
    events.clear();
    ctx->AppendInputEvents(events);
    chunk.Clear();
    for (const auto& ch : ctx->input) chunk.PushBack(ch.subspan(10, 100));
    // Swapping in and straight back leaves the context with its full channels and chunk with the
    // 100-sample views.
    swap(ctx->input, chunk);
    swap(ctx->input, chunk);
  }
  EXPECT_EQ(guard.Count(), 0);
  // 20 rather than 60, because both events and the input list are cleared in each block.
  EXPECT_EQ(events.size(), 20u);
}

}  // namespace
}  // namespace velkin::process
