// Renders the same audio and the same control changes through the product's
// processor and through the independent reference model, and demands
// identical bits: outputs, engine state, published state and parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/io.h"
#include "framework/process/context.h"
#include "reference_model.h"
#include "support/expect_ok.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

uint32_t bitsOf(float v) {
  return std::bit_cast<uint32_t>(v);
}

uint64_t bitsOf(double v) {
  return std::bit_cast<uint64_t>(v);
}

// ---- the model itself against the stated values ----

TEST(ReferenceModel, StatedEngineValues) {
  namespace ref = reference;
  EXPECT_EQ(ref::lfoValue(0), 0.0f);
  EXPECT_EQ(ref::lfoValue(1u << 31), 1.0f);
  EXPECT_EQ(ref::lfoValue(1u << 30), 0.5f);
  // The sweep is mirrored around its peak at 2^31, so p and 2^32 - p must give the same bits. The
  // unsigned subtraction wraps, pairing 1 with 0xFFFFFFFF. The odd values are there to catch a
  // rounding that differs between the rising and the falling half.
  for (uint32_t p : {1u, 12345u, 0x40000001u, 0x7FFFFFFFu, 0x9ABCDEF0u})
    EXPECT_EQ(bitsOf(ref::lfoValue(p)), bitsOf(ref::lfoValue(0u - p))) << p;
  EXPECT_EQ(ref::phaseSoftClip(0), 0.0);
  EXPECT_EQ(ref::phaseSoftClip(std::numeric_limits<float>::infinity()), 1.0);
  EXPECT_EQ(ref::phaseSoftClip(1), 0.4);

  ref::releasedEngine r;
  r.rate = 44100;
  // The order of the settings is the order of the control ids: 2 is Minimum, 3 Maximum, 4 Rate and
  // 5 Stages. Frequencies and Rate are in Hz, and a 30 in either of the first two slots becomes
  // 0.3 in the engine.
  r.configure({30, 30, 300, 1000, ref::f32(0.1), 5});
  EXPECT_EQ(r.depth, ref::f32(0.3));
  EXPECT_EQ(r.feedback, ref::f32(0.3));
  // The limit is a fraction of half the design rate: 2 * 300 / 44100 is about 0.0136. The
  // reciprocal is rounded to single precision before the multiplication and the product is rounded
  // again, so writing this as 600.0 / 44100 could change the last bit.
  EXPECT_EQ(r.minimum, ref::f32(600.0 * static_cast<double>(ref::f32(1.0 / 44100))));
  EXPECT_NEAR(r.minimum, 0.0136054, 1e-7);
  // 0.1 * 2^31 / 44100 is about 4869.6, which agrees with the expected 4870 after rounding to the
  // nearest integer.
  EXPECT_EQ(r.step, 4870u);
  ref::engine2008 old;
  old.configure({100, 70, 440, 1600, ref::f32(0.1), 5});
  EXPECT_EQ(old.step, 4870u);
  // A Rate of zero has to give a step of exactly zero, so the phase stands still.
  r.configure({30, 30, 300, 1000, 0, 5});
  EXPECT_EQ(r.step, 0u);

  // Stage changes: 2 -> 4 clears cells 2 and 3; 4 -> 2 -> 3 clears cell 2 again.
  r.configure({30, 30, 300, 1000, 0, 2});
  // The value 7 marks every cell, so the checks below can tell a cell that was cleared from one
  // that was kept.
  for (auto& m : r.memory) m.fill(7);
  r.configure({30, 30, 300, 1000, 0, 4});
  EXPECT_EQ(r.memory[1], (std::array<float, 5>{7, 7, 0, 0, 7}));
  for (auto& m : r.memory) m.fill(7);
  // Going down to 2 stages and then up to 3 puts only cell 2 back in use. Cells 3 and 4 must still
  // hold 7, which shows that clearing covers the stages being added and not the whole row.
  r.configure({30, 30, 300, 1000, 0, 2});
  r.configure({30, 30, 300, 1000, 0, 3});
  EXPECT_EQ(r.memory[0], (std::array<float, 5>{7, 7, 0, 7, 7}));

  // Above half the design rate: normalized 1, coefficient 0.
  r.configure({30, 30, 30000, 30000, 0, 5});
  // 2 * 30000 / 44100 would be about 1.36, so the limit is held at 1.
  EXPECT_EQ(r.minimum, 1.0f);
  EXPECT_EQ(r.coefficient(), 0.0f);

  // A non-finite chain output clears the cells; the call returns the clipped dry signal.
  old.memory.fill(0.5f);
  // One NaN cell is enough: it spreads through the cascade into the chain output, and the engine
  // then has to drop all 14 cells, not only this one.
  old.memory[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(bitsOf(old.sample(0.25f)),
            bitsOf(ref::f32(1.1 * ref::phaseSoftClip(ref::f32(2 * 0.25)))));
  for (float m : old.memory) EXPECT_EQ(m, 0.0f);

  EXPECT_EQ(ref::releasedPlain(2, 0), 20.0f);
  EXPECT_EQ(ref::releasedPlain(2, 1), 20000.0f);
}

TEST(ReferenceModel, StatedProcessorValues) {
  namespace ref = reference;
  // 2008: a fresh Minimum shows 440 Hz, and told 440 Hz again stays; told
  // 450 Hz it moves to about 9000 and 180000 Hz and the parameter reads 1.
  ref::model m(3);
  ASSERT_TRUE(m.initialize(44100));
  // On the linear 20 to 20000 Hz range this is (440 - 20) / 19980, about 0.021.
  EXPECT_EQ(m.normalized(2), (ref::controlRange{20, 20000, 0}.normalize(440)));
  m.automation(2, ref::controlRange{20, 20000, 0}.normalize(440));
  // Being told the value it already shows does not count as a change, so neither the history nor
  // the touched bit may move.
  EXPECT_EQ(m.record(0).history, 0u);
  EXPECT_EQ(m.touched(), 0u);
  m.automation(2, ref::controlRange{20, 20000, 0}.normalize(450));
  EXPECT_NEAR(m.record(0).first(), 9000, 0.1);
  EXPECT_NEAR(m.record(0).second(), 180000, 2);
  // The parameter shows the second smoothed frequency held within its range. (180000 - 20) / 19980
  // is about 9, which is clamped to 1, while the record itself keeps the value far outside the
  // range.
  EXPECT_EQ(m.normalized(2), 1.0);
  // An editor edit of Maximum to 1500 Hz holds exactly.
  m.editFrequency2008(3, ref::controlRange{20, 20000, 0}.normalize(1500));
  // The exact edit bypasses the smoothing, so the record and the settings handed to the engine
  // both read 1500 without the overshoot seen above for Minimum.
  EXPECT_EQ(m.record(1).plain(), 1500.0f);
  EXPECT_EQ(m.settings2008()[3], 1500.0f);

  // archive: untouched Rate plays 0.1 Hz; a host Rate of 0.7 stops the sweep.
  ref::model a(0);
  ASSERT_TRUE(a.initialize(48000));
  // Edition 0 keeps a design rate of 44100 although the host runs at 48000, whereas edition 2,
  // checked further down, follows the host rate.
  EXPECT_EQ(a.engine().rate, 44100.0f);
  EXPECT_EQ(a.engine().step, 4870u);
  a.automation(4, 0.7);
  // The host's 0.7 is not kept: the control reads back 0, the stored rate becomes zero bits, and
  // only the touched bit of control 4 records that something arrived.
  EXPECT_EQ(a.normalized(4), 0.0);
  EXPECT_EQ(a.archiveRateBits(), 0u);
  EXPECT_EQ(a.touched(), 1u << 4);
  std::vector<float> buf(4);
  std::array<std::span<float>, 1> io{std::span<float>(buf)};
  // A short in-place block is run before the step is checked, so that the engine has taken up the
  // new rate.
  a.process(io, io);
  EXPECT_EQ(a.engine().step, 0u);

  ref::model host(2);
  ASSERT_TRUE(host.initialize(48000));
  EXPECT_EQ(host.engine().rate, 48000.0f);
  // A rejected rate must leave the earlier initialization in force, hence the check that the host
  // rate is still 48000.
  EXPECT_FALSE(host.initialize(0.5));
  EXPECT_EQ(host.hostRate(), 48000);
}

// ---- control changes ----

enum class opKind {
  automation,   // a host automation point, applied by the bridge between chunks
  controller,   // the host's controller-side change
  archiveRate,  // the archive edition's Rate knob
  edit2008,     // the editor's exact edit of a 2008 sweep frequency
  reinitialize,
  restore,  // a custom-state payload (valid for the edition)
};

struct op {
  size_t frame;  // where in the render it takes effect
  opKind kind;
  // Read by automation, controller and edit2008 when the change is applied; the other kinds ignore
  // it.
  uint32_t id = 0;
  // A normalized value, except for reinitialize, where it is the new sample rate in Hz. Restore
  // uses the payload instead.
  double value = 0;
  std::vector<uint8_t> payload = {};
};

struct scenario {
  std::string name;
  // The order matters: renderBoth walks this list with one index and stops at the first change
  // later than the current chunk, so an entry out of order would hold back those behind it or be
  // applied late itself.
  std::vector<op> ops;  // sorted by frame
};

// Normalized value of a 2008 frequency control for a frequency in Hz.
double norm2008Hz(double hz) {
  // The inverse of a linear 20 to 20000 Hz control: 20 gives 0, 20000 gives 1 and 1500 gives about
  // 0.074. Nothing is clamped here.
  return (hz - 20) / 19980;
}

// Appends the float's bits with the lowest byte first whatever the machine's own byte order: 1.0f,
// which is 0x3F800000, becomes 00 00 80 3F. applyToModel reads them back in the same order.
void putFloat(std::vector<uint8_t>& b, float v) {
  const uint32_t u = bitsOf(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The shortest payload, 6 bytes: a four-character tag, the edition and the mask. All three layouts
// keep the mask at byte 5, where applyToModel looks for it.
std::vector<uint8_t> payloadVRT1(int e, uint8_t mask) {
  return {'V', 'R', 'T', '1', static_cast<uint8_t>(e), mask};
}

// Adds one float at byte 6 for 10 bytes in total. The edition byte is fixed at 0, so this layout
// fits edition 0 only.
std::vector<uint8_t> payloadVRT2(uint8_t mask, float rate) {
  std::vector<uint8_t> b = {'V', 'R', 'T', '2', 0, mask};
  putFloat(b, rate);
  return b;
}

// Adds two records of three floats (first, second and the shown frequency) for 6 + 2 * 12 = 30
// bytes. applyToModel tells the layouts apart by their total size, so a change of length here must
// be matched there.
std::vector<uint8_t> payloadVRT3(uint8_t mask, std::array<std::array<float, 3>, 2> recs) {
  std::vector<uint8_t> b = {'V', 'R', 'T', '3', 3, mask};
  for (const auto& r : recs)
    for (float v : r) putFloat(b, v);
  return b;
}

// Builds the changes for one edition. The sample rate matters only to the reinitialize scenario,
// which has to pick a different one to switch to.
std::vector<scenario> scenariosFor(int e, double rate) {
  const bool is2008 = e == 3;
  std::vector<scenario> list;
  list.push_back({"defaults", {}});

  // Every control sent the value it shows: no change, the tables still play.
  // Every control moved away and back to that value: now touched, so the
  // engine hears the mapped value instead of the table default.
  {
    // The defaults are read from a newly built model, so they need no table per edition here, and
    // the echoed doubles are exactly the ones the control shows. A value worked out again could
    // differ in its last bit and count as a change.
    reference::model fresh(e);
    scenario echoed{"echoedDefaults", {}};
    scenario touched{"touchedDefaults", {}};
    for (uint32_t id = 0; id < 6; ++id) {
      echoed.ops.push_back({0, opKind::automation, id, fresh.normalized(id)});
      echoed.ops.push_back({0, opKind::controller, id, fresh.normalized(id)});
      // Both moves land on frame 0, so no audio is rendered between them and only the resulting
      // state can be heard.
      touched.ops.push_back({0, opKind::automation, id, 0.5});
      touched.ops.push_back({0, opKind::automation, id, fresh.normalized(id)});
    }
    list.push_back(echoed);
    list.push_back(touched);
  }
  // All six controls go to one end of their range together, which also makes Minimum and Maximum
  // equal.
  for (double v : {0.0, 1.0}) {
    scenario s{v == 0 ? "allMinimum" : "allMaximum", {}};
    for (uint32_t id = 0; id < 6; ++id) s.ops.push_back({0, opKind::automation, id, v});
    list.push_back(s);
  }
  // Starts with the widest sweep, Minimum at 0 and Maximum at 1, and swaps the two at frame 4000
  // so that the limits cross while the engine is running.
  list.push_back({"extremeMix",
                  {{0, opKind::automation, 0, 1},
                   {0, opKind::automation, 1, 1},
                   {0, opKind::automation, 2, 0},
                   {0, opKind::automation, 3, 1},
                   {0, opKind::automation, 4, 1},
                   {0, opKind::automation, 5, 0},
                   {4000, opKind::automation, 2, 1},
                   {4000, opKind::automation, 3, 0},
                   {6000, opKind::automation, 1, 0}}});
  // Minimum is set above Maximum from the start, so both sides must treat a reversed range alike
  // instead of sorting the limits on one side only.
  list.push_back({"reversedRange",
                  {{0, opKind::automation, 2, 0.9},
                   {0, opKind::automation, 3, 0.2},
                   {0, opKind::automation, 4, 0.8},
                   {0, opKind::automation, 0, 0.65}}});
  // Stages 0.375 and 0.625 map to 2.5 and 3.5: ties to even give 2 and 4.
  list.push_back({"midValues",
                  {{0, opKind::automation, 0, 0.77},
                   {0, opKind::automation, 1, 0.43},
                   {0, opKind::automation, 2, 0.35},
                   {0, opKind::automation, 3, 0.8},
                   {0, opKind::automation, 4, 0.6},
                   {0, opKind::automation, 5, 0.375},
                   {5000, opKind::automation, 5, 0.625}}});
  {
    // Stage changes land inside host blocks (blocks are cut at 512, 513,
    // 1213, ... below), also on consecutive samples.
    scenario s{"stagesInsideBlocks",
               {{0, opKind::automation, 4, 1}, {0, opKind::automation, 1, 0.9}}};
    // Stages come out as 1 + 4 * value, rounded: 0.25 gives 2, 0.9 gives 4.6 and so 5. Frames 600
    // and 601, or 3000 to 3002, leave chunks of a single sample between two changes.
    const std::pair<size_t, double> steps[] = {
        {100, 0.25}, {150, 0.75},   {600, 0.25},   {601, 0.5},   {1500, 1},
        {1700, 0},   {3000, 0.375}, {3001, 0.625}, {3002, 0.25}, {4100, 1},
        {4101, 0},   {6000, 0.5},   {7000, 0.9}};
    for (auto [f, v] : steps) s.ops.push_back({f, opKind::automation, 5, v});
    list.push_back(s);
  }
  {
    // Rate from the host's automation, the controller and, for the archive
    // edition, the editor's knob.
    const opKind knob = e == 0 ? opKind::archiveRate : opKind::controller;
    // Going to 0 and then to 1e-30 separates a rate that is exactly zero from one that is merely
    // tiny, before the knob jumps to its upper end.
    list.push_back({"rateSources",
                    {{100, opKind::automation, 4, 0.7},
                     {1000, opKind::controller, 4, 0.3},
                     {2000, knob, 4, 0.9},
                     {3000, opKind::automation, 4, 0.5},
                     {4000, knob, 4, 0.25},
                     {5000, knob, 4, 0},
                     {5500, knob, 4, 1e-30},
                     {6000, knob, 4, 1},
                     {7000, opKind::controller, 4, 0.6}}});
  }
  {
    // Sweep-frequency changes: smoothing steps (which run away far outside
    // 20..20000 Hz when the targets keep changing) and exact editor edits.
    const opKind edit = is2008 ? opKind::edit2008 : opKind::controller;
    // 440 Hz is what a fresh 2008 Minimum already shows, so for that edition the first two
    // frequency entries are echoes that must change nothing. For the other editions they are
    // ordinary moves to about 0.021.
    scenario s{"frequencyChanges",
               {{0, opKind::automation, 4, 0.9},
                {0, opKind::automation, 2, norm2008Hz(440)},
                {700, opKind::automation, 2, norm2008Hz(440)},
                {900, edit, 3, norm2008Hz(1500)},
                {1300, opKind::controller, 3, 0.3},
                {1400, edit, 2, 0.1},
                {1401, edit, 3, 0.05}}};
    // Alternating targets drive both records to the single-precision limit.
    for (size_t k = 0; k < 96; ++k)
      s.ops.push_back({2000 + 30 * k, k % 3 == 2 ? opKind::controller : opKind::automation,
                       static_cast<uint32_t>(2 + k % 2), (k / 2) % 2 == 0 ? 0.0 : 1.0});
    // The last change of the loop falls on frame 2000 + 30 * 95 = 4850, so these entries keep the
    // list sorted. They check that an exact edit, and a smoothing step right after it, still agree
    // once the records have run away.
    s.ops.push_back({5000, edit, 2, 0.02});
    s.ops.push_back({5001, opKind::automation, 3, 0.02});
    s.ops.push_back({6500, edit, 3, 0.5});
    list.push_back(s);
  }
  // Covers values past both ends, NaN, both infinities and the ids 6 and 7, which belong to no
  // control. The final ordinary change checks that the sides still agree afterwards.
  list.push_back({"outOfRangeChanges",
                  {{0, opKind::automation, 0, 1.5},
                   {0, opKind::automation, 1, -0.5},
                   {0, opKind::automation, 5, kNaN},
                   {0, opKind::controller, 3, 1.25},
                   {0, opKind::controller, 2, kNaN},
                   {1000, opKind::automation, 4, kInf},
                   {2000, opKind::controller, 4, -kInf},
                   {3000, opKind::automation, 6, 0.5},
                   {3000, opKind::controller, 7, 0.5},
                   {4000, opKind::automation, 2, -3},
                   {5000, opKind::controller, 5, 0.5}}});
  // The other rate always differs from the starting one: 44100 goes to 96000, and everything else
  // goes to 44100. Stages change one sample after the switch, and frame 6000 returns to the
  // original rate.
  list.push_back({"reinitialize",
                  {{0, opKind::automation, 4, 0.95},
                   {0, opKind::automation, 5, 0.5},
                   {3000, opKind::reinitialize, 0, rate == 44100 ? 96000.0 : 44100.0},
                   {3001, opKind::automation, 5, 1},
                   {6000, opKind::reinitialize, 0, rate}}});
  {
    scenario s{"restoredState", {}};
    if (e == 0) {
      // The successive payloads replace one another: a rate with mask bits 0 and 4, then an empty
      // mask in the layout without a rate, then all six bits. The knob is turned in between so
      // that the last restore has a live edit to replace.
      s.ops.push_back({0, opKind::restore, 0, 0, payloadVRT2(0x11, 0.25f)});
      s.ops.push_back({3000, opKind::restore, 0, 0, payloadVRT1(0, 0x00)});
      s.ops.push_back({5000, opKind::restore, 0, 0, payloadVRT2(0x3F, 1.0f)});
      s.ops.push_back({5500, opKind::archiveRate, 4, 0.75});
      s.ops.push_back({6000, opKind::restore, 0, 0, payloadVRT2(0x10, 1e-20f)});
    } else if (!is2008) {
      // Two controls are moved first so that the payload with an empty mask at frame 2000 arrives
      // on a state that is no longer the default.
      s.ops.push_back({0, opKind::automation, 4, 0.8});
      s.ops.push_back({0, opKind::automation, 2, 0.6});
      s.ops.push_back({2000, opKind::restore, 0, 0, payloadVRT1(e, 0x00)});
      s.ops.push_back({4000, opKind::restore, 0, 0, payloadVRT1(e, 0x24)});
      s.ops.push_back({6000, opKind::restore, 0, 0, payloadVRT1(e, 0x3F)});
    } else {
      s.ops.push_back(
          {0, opKind::restore, 0, 0, payloadVRT3(0x0C, {{{300, 400, 400}, {2000, 3000, 3000}}})});
      // Stored frequencies unequal to second: restored as direct edits.
      s.ops.push_back({2000, opKind::restore, 0, 0,
                       payloadVRT3(0x3F, {{{300, 400, 350}, {-5e6f, 3e9f, 123}}})});
      s.ops.push_back({2500, opKind::automation, 3, 0.1});
      s.ops.push_back({4000, opKind::restore, 0, 0, payloadVRT3(0x00, {{{1, 2, 3}, {4, 5, 6}}})});
      s.ops.push_back({5000, opKind::automation, 4, 0.9});
      s.ops.push_back({5000, opKind::automation, 5, 0.625});
      // In the first record second is -0.0 and the shown frequency is 0: equal as numbers but not
      // in bits, so both sides must agree on whether that is a direct edit. The second record
      // holds values close to the single-precision limit.
      s.ops.push_back({6000, opKind::restore, 0, 0,
                       payloadVRT3(0x30, {{{0, -0.0f, 0}, {3e38f, -3e38f, -3e38f}}})});
    }
    list.push_back(s);
  }
  if (e == 0) {
    // The archive edition stops its sweep on any host change of Rate; where a
    // scenario means a running sweep, the editor's knob sets it instead.
    for (scenario& s : list) {
      // These scenarios keep the host's own Rate changes, so the stopping behaviour is still
      // covered. A renamed scenario has to be renamed here too, or its changes would be rewritten
      // without notice.
      if (s.name == "allMinimum" || s.name == "allMaximum" || s.name == "rateSources" ||
          s.name == "outOfRangeChanges")
        continue;
      // Only automation entries are redirected. Controller changes of Rate stay as they are, for
      // example the controller echo in echoedDefaults.
      for (op& o : s.ops)
        if (o.kind == opKind::automation && o.id == kRateId) o.kind = opKind::archiveRate;
    }
  }
  return list;
}

// ---- inputs ----

enum class inputKind { noise, sine, silence, silenceAfterBurst, nonFinite };

const char* inputName(inputKind k) {
  switch (k) {
    case inputKind::noise:
      return "noise";
    case inputKind::sine:
      return "sine";
    case inputKind::silence:
      return "silence";
    case inputKind::silenceAfterBurst:
      return "silenceAfterBurst";
    case inputKind::nonFinite:
      return "nonFinite";
  }
  return "?";
}

// Channel 0 is filled completely before channel 1 from the same generator, so random channels
// differ from each other while the same seed and length repeat exactly. The nonFinite kind writes
// up to index 6001, so n must be larger than that.
std::array<std::vector<float>, 2> makeInput(inputKind k, size_t n, uint32_t seed) {
  std::array<std::vector<float>, 2> in{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t i = 0; i < n; ++i) {
      switch (k) {
        case inputKind::noise:
        case inputKind::nonFinite:
          in[ch][i] = d(rng);
          break;
        case inputKind::sine:
          // Channel 0 carries 440 Hz and channel 1 880 Hz when played at 44100. The table is the
          // same for every sample rate, so at other rates only the pitch shifts.
          in[ch][i] = static_cast<float>(
              0.8 * std::sin(2 * 3.141592653589793 * 440 * (ch + 1) * i / 44100.0));
          break;
        case inputKind::silence:
          break;
        case inputKind::silenceAfterBurst:
          // 300 samples of up to 25 times full scale drive the clipping hard; the zeros after them
          // leave only the engine's own decaying state to compare.
          if (i < 300) in[ch][i] = 25 * d(rng);
          break;
      }
    }
  }
  if (k == inputKind::nonFinite) {
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    in[0][1000] = qnan;
    in[1][2500] = inf;
    // Frame 4000 hits both channels at once, with an infinity on one and a NaN with its sign
    // flipped on the other, while the earlier entries hit one channel at a time.
    in[0][4000] = -inf;
    in[1][4000] = -qnan;
    in[0][6000] = std::numeric_limits<float>::max();
    in[1][6001] = std::numeric_limits<float>::denorm_min();
  }
  return in;
}

// ---- running both sides ----

// The product processor as the host bridge drives it.
struct productSide {
  std::unique_ptr<Processor> p;
  // Borrowed from p, which must stay declared first: members are initialised in declaration order,
  // and p.get() is needed here.
  Processor* ph;
  std::unique_ptr<velkin::process::Context> ctx;

  explicit productSide(int e)
      : p(CreateProcessor(static_cast<Edition>(e))),
        ph(p.get()),
        ctx(velkin::process::NewContext(4096, nullptr)) {
    // Four entries cover the widest layout in this document, which has three outputs.
    ctx->input.Reserve(4);
    ctx->output.Reserve(4);
  }

  void apply(const op& o) {
    switch (o.kind) {
      case opKind::automation:
        // The parameter is set before the processor is told, the order the model follows as well.
        // It is handed the value as sent, while the processor hears finite values only, clamped:
        // for 1.5 it is told 1.0, and for NaN it is told nothing.
        if (o.id < 6) ph->Control(o.id).SetNormalized(o.value);
        if (std::isfinite(o.value) && o.id < 6)
          dynamic_cast<framework::AutomationParameterProcessor&>(*p).AutomationParameterChanged(
              o.id, std::clamp(o.value, 0.0, 1.0));
        break;
      case opKind::controller:
        if (o.id < 6) ph->Control(o.id).SetNormalized(o.value);
        // Unlike automation, this is forwarded for ids past 5 and with the raw value. The model
        // skips such ids, so the product must come out of the call unchanged for the states to
        // match.
        dynamic_cast<framework::ControllerParameterProcessor&>(*p).ControllerParameterChanged(
            o.id, o.value);
        break;
      case opKind::archiveRate:
        ph->SetArchiveRate(o.value);
        break;
      case opKind::edit2008:
        ph->EditFrequency2008(o.id, o.value);
        break;
      case opKind::reinitialize:
        ASSERT_OK(p->Initialize(o.value, 4096));
        break;
      case opKind::restore: {
        velkin::io::BytesReader r(o.payload);
        const velkin::Error err =
            dynamic_cast<framework::StatefulProcessor&>(*p).LoadCustomState(r);
        ASSERT_OK(err);
        break;
      }
    }
  }

  void process(std::span<const std::span<float>> in, std::span<const std::span<float>> out) {
    // The channel lists are rebuilt for every call; without clearing, the channels of the previous
    // chunk would still be listed. The spans point straight into the caller's buffers.
    ctx->input.Clear();
    ctx->output.Clear();
    for (auto ch : in) ctx->input.PushBack(ch);
    for (auto ch : out) ctx->output.PushBack(ch);
    p->ProcessAudio(*ctx);
  }
};

void applyToModel(reference::model& m, const op& o) {
  switch (o.kind) {
    case opKind::automation:
      // The bridge ignores IDs outside the registry.
      if (o.id < 6) m.automation(o.id, o.value);
      break;
    case opKind::controller:
      if (o.id < 6) m.controller(o.id, o.value);
      break;
    case opKind::archiveRate:
      m.setArchiveRate(o.value);
      break;
    case opKind::edit2008:
      m.editFrequency2008(o.id, o.value);
      break;
    case opKind::reinitialize:
      m.initialize(o.value);
      break;
    case opKind::restore: {
      const auto& b = o.payload;
      auto u32 = [&](size_t at) {
        uint32_t v = 0;
        // Works from the highest byte down, undoing putFloat: 00 00 80 3F becomes 0x3F800000.
        for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
        return v;
      };
      // The payload size stands for its layout: 10 bytes carry a rate, 30 carry the two records,
      // and for anything else the rate and the records are passed on as zeros.
      const uint32_t rate = b.size() == 10 ? u32(6) : 0;
      std::array<std::pair<uint64_t, float>, 2> recs{};
      if (b.size() == 30) {
        for (size_t i = 0; i < 2; ++i) {
          const size_t at = 6 + 12 * i;
          // Records start at bytes 6 and 18. The first frequency goes into the low 32 bits of the
          // history and the second into the high 32 bits; the shown frequency follows at offset 8.
          recs[i] = {static_cast<uint64_t>(u32(at)) | (static_cast<uint64_t>(u32(at + 4)) << 32),
                     std::bit_cast<float>(u32(at + 8))};
        }
      }
      m.restore(b[5], rate, recs);
      break;
    }
  }
}

// Everything observable besides the audio; empty when both agree.
std::string stateDifference(const productSide& prod, const reference::model& m, int e) {
  std::string diff;
  // Collects every mismatch instead of stopping at the first, so one failure message shows all the
  // state that went wrong together.
  auto check = [&](bool same, const std::string& what) {
    if (!same) diff += what + "; ";
  };
  const Processor& ph = *prod.ph;
  check(ph.Touched() == m.touched(),
        velkin::Sprintf("touched %d vs %d", ph.Touched(), m.touched()));
  check(bitsOf(ph.ArchiveRate()) == m.archiveRateBits(), "archiveRate");
  check(bitsOf(ph.HostRate()) == bitsOf(m.hostRate()), "hostRate");
  check(ph.Phase() == m.publishedPhase(),
        velkin::Sprintf("phase %d vs %d", ph.Phase(), m.publishedPhase()));
  for (uint32_t id = 0; id < 6; ++id) {
    check(bitsOf(ph.Control(id).GetNormalized()) == bitsOf(m.normalized(id)),
          velkin::Sprintf("control %d normalized %v vs %v", id, ph.Control(id).GetNormalized(),
                          m.normalized(id)));
  }
  if (e == 3) {
    for (int i = 0; i < 2; ++i) {
      check(ph.FrequencyRecord(i).History() == m.record(i).history,
            velkin::Sprintf("record %d history", i));
      check(bitsOf(ph.FrequencyRecord(i).Plain()) == bitsOf(m.record(i).plain()),
            velkin::Sprintf("record %d plain %v vs %v", i, ph.FrequencyRecord(i).Plain(),
                            m.record(i).plain()));
    }
    // The cast is to a reference, so a processor of the wrong class for edition 3 throws
    // std::bad_cast instead of being compared.
    const Phaser2008& a = dynamic_cast<const Processor2008&>(ph).Engine();
    const reference::engine2008& b = m.engine08();
    for (size_t k = 0; k < 14; ++k)
      check(bitsOf(a.memory[k]) == bitsOf(b.memory[k]), velkin::Sprintf("2008 cell %d", k));
    check(a.phase == b.phase && a.step == b.step,
          velkin::Sprintf("2008 phase/step %d/%d vs %d/%d", a.phase, a.step, b.phase, b.step));
    check(bitsOf(a.minimum) == bitsOf(b.minimum) && bitsOf(a.maximum) == bitsOf(b.maximum),
          "2008 minimum/maximum");
    check(bitsOf(a.depth) == bitsOf(b.depth) && bitsOf(a.feedback) == bitsOf(b.feedback),
          "2008 depth/feedback");
    check(a.stages == b.stages, "2008 stages");
    check(bitsOf(a.lastWet) == bitsOf(b.lastWet), "2008 lastWet");
  } else {
    const Phaser& a = dynamic_cast<const ReleasedProcessor&>(ph).Engine();
    const reference::releasedEngine& b = m.engine();
    for (size_t ch = 0; ch < 2; ++ch) {
      for (size_t k = 0; k < 5; ++k)
        check(bitsOf(a.channels[ch].memory[k]) == bitsOf(b.memory[ch][k]),
              velkin::Sprintf("channel %d cell %d", ch, k));
      // This is the channel's last chain output, which the model calls lastOutput, not the
      // feedback setting that is compared further down.
      check(bitsOf(a.channels[ch].feedback) == bitsOf(b.lastOutput[ch]),
            velkin::Sprintf("channel %d feedback", ch));
    }
    check(bitsOf(a.rate) == bitsOf(b.rate), "design rate");
    check(a.phase == b.phase && a.step == b.step,
          velkin::Sprintf("phase/step %d/%d vs %d/%d", a.phase, a.step, b.phase, b.step));
    check(bitsOf(a.minimum) == bitsOf(b.minimum) && bitsOf(a.maximum) == bitsOf(b.maximum),
          velkin::Sprintf("minimum/maximum %v/%v vs %v/%v", a.minimum, a.maximum, b.minimum,
                          b.maximum));
    check(bitsOf(a.depth) == bitsOf(b.depth) && bitsOf(a.feedback) == bitsOf(b.feedback),
          "depth/feedback");
    check(a.stages == b.stages, velkin::Sprintf("stages %d vs %d", a.stages, b.stages));
  }
  return diff;
}

// The first sample whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // A length mismatch is reported as a difference at index 0. The callers here compare buffers of
  // equal length, so for them 0 means the first sample.
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  return -1;
}

// Has to stay above the frames used by the scenarios, the latest being 7000, and above index 6001,
// the last one makeInput overwrites.
constexpr size_t kFrames = 8192;
// Host block sizes, cycled; changes cut these blocks further into chunks.
constexpr size_t kBlocks[] = {512, 1, 700, 2048, 333, 1024, 64, 4096};

struct renderResult {
  std::array<std::vector<float>, 2> product, model;
};

// Renders a scenario through both sides; stops at the first state
// difference with a failure naming the frame.
void renderBoth(int e, double rate, const scenario& s, inputKind k, bool inPlace) {
  SCOPED_TRACE(velkin::Sprintf("edition %d, rate %v, scenario %s, input %s%s", e, rate, s.name,
                               inputName(k), inPlace ? ", in place" : ""));
  productSide prod(e);
  reference::model m(e);
  ASSERT_OK(prod.p->Initialize(rate, 4096));
  ASSERT_TRUE(m.initialize(rate));
  ASSERT_EQ(stateDifference(prod, m, e), "") << "after Initialize";

  const auto input = makeInput(k, kFrames, 7 + static_cast<uint32_t>(e));
  // Each side gets its own copy of the input, because in-place rendering overwrites it and the
  // second side would otherwise process the first one's output.
  std::array<std::vector<float>, 2> pin = input, min = input;
  // Outputs start at -1 on both sides, so a sample written by only one of them stands out.
  std::array<std::vector<float>, 2> pout{std::vector<float>(kFrames, -1.0f),
                                         std::vector<float>(kFrames, -1.0f)};
  std::array<std::vector<float>, 2> mout = pout;

  // Chunk boundaries: host block ends and change frames.
  std::vector<size_t> cuts = {0, kFrames};
  for (size_t at = 0, b = 0; at < kFrames; at += kBlocks[b++ % std::size(kBlocks)])
    cuts.push_back(at);
  // Making every change frame a cut lets each change take effect on its exact sample. A change at
  // or past kFrames is clamped to the end, where no chunk starts, and so is never applied.
  for (const op& o : s.ops) cuts.push_back(std::min(o.frame, kFrames));
  std::sort(cuts.begin(), cuts.end());
  // Duplicates, such as the several entries for frame 0, would otherwise produce empty chunks.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  size_t next = 0;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const size_t from = cuts[c], to = cuts[c + 1];
    // Applies everything due at the start of this chunk, in list order. The index carries on
    // between chunks, so each change is applied once.
    for (; next < s.ops.size() && s.ops[next].frame <= from; ++next) {
      prod.apply(s.ops[next]);
      applyToModel(m, s.ops[next]);
      // Comparing after each change, and not just after the chunk, pins a mismatch on the change
      // that caused it even when several share a frame.
      ASSERT_EQ(stateDifference(prod, m, e), "") << "after change " << next << " at frame " << from;
    }
    auto views = [&](std::array<std::vector<float>, 2>& in, std::array<std::vector<float>, 2>& out,
                     auto&& run) {
      std::array<std::span<float>, 2> iv, ov;
      for (size_t ch = 0; ch < 2; ++ch) {
        iv[ch] = std::span<float>(in[ch]).subspan(from, to - from);
        // In place, input and output are the very same span, and the separate output buffer stays
        // untouched.
        ov[ch] = inPlace ? iv[ch] : std::span<float>(out[ch]).subspan(from, to - from);
      }
      run(std::span<const std::span<float>>(iv), std::span<const std::span<float>>(ov));
    };
    views(pin, pout, [&](auto i, auto o) { prod.process(i, o); });
    views(min, mout, [&](auto i, auto o) { m.process(i, o); });
    ASSERT_EQ(stateDifference(prod, m, e), "") << "after the chunk " << from << ".." << to;
  }
  for (size_t ch = 0; ch < 2; ++ch) {
    const auto& got = inPlace ? pin[ch] : pout[ch];
    const auto& want = inPlace ? min[ch] : mout[ch];
    const long at = firstDifference(got, want);
    // The operands streamed after the assertion are evaluated only when it fails. That is why
    // indexing with at is possible here: on success at is -1, which would be far out of range.
    ASSERT_EQ(at, -1) << "channel " << ch << " differs first at frame " << at << ": "
                      << velkin::Sprintf("%v (0x%x) vs %v (0x%x)", got[static_cast<size_t>(at)],
                                         bitsOf(got[static_cast<size_t>(at)]),
                                         want[static_cast<size_t>(at)],
                                         bitsOf(want[static_cast<size_t>(at)]));
  }
}

struct matrixCase {
  int edition;
  double rate;
};

class ReferenceMatrix : public ::testing::TestWithParam<matrixCase> {};

TEST_P(ReferenceMatrix, EveryScenarioAndInputMatchesTheModelBitForBit) {
  const auto [e, rate] = GetParam();
  for (const scenario& s : scenariosFor(e, rate)) {
    for (inputKind k : {inputKind::noise, inputKind::sine, inputKind::silence,
                        inputKind::silenceAfterBurst, inputKind::nonFinite}) {
      renderBoth(e, rate, s, k, false);
      // A fatal assertion inside renderBoth returns from that function only, so the loop has to
      // ask before it goes on to the next input.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(ReferenceMatrix, InPlaceProcessingMatchesTheModel) {
  const auto [e, rate] = GetParam();
  for (const scenario& s : scenariosFor(e, rate)) {
    // Repeating three scenarios that change controls in mid-render is enough to exercise shared
    // buffers without doubling the whole matrix.
    if (s.name != "midValues" && s.name != "stagesInsideBlocks" && s.name != "frequencyChanges")
      continue;
    renderBoth(e, rate, s, inputKind::noise, true);
    if (HasFatalFailure()) return;
  }
}

// Four editions at three rates plus two low rates for edition 2 make 14 cases.
std::vector<matrixCase> allCases() {
  std::vector<matrixCase> cases;
  for (int e = 0; e < 4; ++e)
    for (double rate : {44100.0, 48000.0, 96000.0}) cases.push_back({e, rate});
  // Below 40 kHz the headless edition's design rate puts 20 kHz above
  // Nyquist, where the sweep limits are clamped.
  cases.push_back({2, 32000});
  cases.push_back({2, 8000});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Editions, ReferenceMatrix, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<matrixCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, so the rate is printed as an integer, as in
                           // edition2_8000.
                           return velkin::Sprintf("edition%d_%d", info.param.edition,
                                                  static_cast<int>(info.param.rate));
                         });

// Channel and length layouts: fewer channels, unequal lengths, missing buses.
TEST(ReferenceLayouts, ChannelAndLengthRulesMatchTheModel) {
  struct layout {
    const char* name;
    std::vector<size_t> in, out;
  };
  const layout layouts[] = {
      {"stereo", {300, 300}, {300, 300}},
      {"monoInStereoOut", {300}, {300, 300}},
      {"stereoInMonoOut", {300, 300}, {300}},
      {"longerOutputs", {200, 250}, {300, 320}},
      {"shorterSecondInput", {300, 120}, {300, 300}},
      {"shorterSecondOutput", {300, 300}, {300, 90}},
      {"threeOutputs", {300, 300}, {300, 300, 300}},
      {"noInputs", {}, {300, 300}},
      {"noOutputs", {300, 300}, {}},
      {"emptyBuffers", {0, 0}, {0, 0}},
  };
  for (int e = 0; e < 4; ++e) {
    for (const layout& l : layouts) {
      SCOPED_TRACE(velkin::Sprintf("edition %d, layout %s", e, l.name));
      productSide prod(e);
      reference::model m(e);
      ASSERT_OK(prod.p->Initialize(48000, 4096));
      ASSERT_TRUE(m.initialize(48000));
      const auto all = scenariosFor(e, 48000);
      const auto mid = std::find_if(all.begin(), all.end(),
                                    [](const scenario& s) { return s.name == "midValues"; });
      // Guards the dereference below: if the scenario were renamed, the test would stop here.
      ASSERT_NE(mid, all.end());
      for (const op& o : mid->ops) {
        // Only the settings of frame 0 are wanted; the Stages change at frame 5000 lies far past
        // these short blocks.
        if (o.frame != 0) continue;
        prod.apply(o);
        applyToModel(m, o);
      }
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> d(-1, 1);
      // Three blocks in a row show that the state left by an odd layout also carries over
      // correctly into the next call.
      for (int blockNo = 0; blockNo < 3; ++blockNo) {
        std::vector<std::vector<float>> in, pout, mout;
        for (size_t n : l.in) {
          in.emplace_back(n);
          for (float& v : in.back()) v = d(rng);
        }
        // 7 lies outside the -1 to 1 noise, and both sides start from it, so they must agree on
        // which samples are written, cleared or left alone when lengths differ.
        for (size_t n : l.out) pout.emplace_back(n, 7.0f);
        mout = pout;
        // The spans are taken only once all buffers exist, since adding another channel could move
        // the vectors. Both sides read the same input buffers but write to separate outputs.
        std::vector<std::span<float>> iv, pv, mv;
        for (auto& ch : in) iv.emplace_back(ch);
        for (auto& ch : pout) pv.emplace_back(ch);
        for (auto& ch : mout) mv.emplace_back(ch);
        prod.process(iv, pv);
        m.process(iv, mv);
        for (size_t ch = 0; ch < pout.size(); ++ch)
          ASSERT_EQ(firstDifference(pout[ch], mout[ch]), -1)
              << "block " << blockNo << " channel " << ch;
        // Channels or samples that are skipped could still advance the phase or the cells on one
        // side only, which the audio of this block need not reveal.
        ASSERT_EQ(stateDifference(prod, m, e), "");
      }
    }
  }
}

}  // namespace
}  // namespace vortalis
