/*
 * Pins down how the phaser's controls turn normalized values into numbers, text and engine
 * settings, in the three released editions and in archive2008. The released editions use curved
 * axes and start their parameters at the engine's defaults. The 2008 edition is linear and starts
 * every parameter at its minimum while the engine plays a table of its own, so what is displayed
 * and what is heard differ until a control is set. Where a test plays the host, it stores the
 * value with SetNormalized and then calls ControllerParameterChanged, as the later checks depend
 * on both. The last tests cover the objects that CreateProcessor returns.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "framework/param/param.h"
#include "framework/plugin/plugin.h"
#include "support/expect_ok.h"
#include "vortalis/processor.h"

namespace vortalis {
namespace {

TEST(FormatControl, Texts) {
  struct Case {
    double plain;
    const char* want;
  };
  // Texts carry at most four significant digits, without trailing zeros. Decimal exponents from -4
  // to 3 are written out, others as E with at least four exponent digits and a sign only when
  // negative: 12346 is 1.2346 * 10^4, which rounds to 1.235E0004. The exponent is chosen after
  // rounding, which is why 9999.5 leaves the fixed form.
  const Case cases[] = {
      {30, "30"},
      {0.1, "0.1"},
      {1000, "1000"},
      {20000, "2E0004"},
      {15000, "1.5E0004"},
      {12346, "1.235E0004"},
      {0.00001, "1E-0005"},
      {5, "5"},
      {0, "0"},
      {-3, "-3"},
      {0.0001, "0.0001"},  // exponent -4 stays fixed
      {9999, "9999"},      // exponent 3 stays fixed
      {9999.5, "1E0004"},  // rounds up into the next decade
      {176000, "1.76E0005"},
      {632.1561, "632.2"},
      {0.30000001192092896, "0.3"},
      {1.5e-12, "1.5E-0012"},
      {3.4028234663852886e38, "3.403E0038"},
      {1e-40, "1E-0040"},  // a subnormal in single precision
  };
  for (const auto& c : cases) EXPECT_EQ(formatControl(c.plain), c.want) << c.plain;
}

TEST(FormatControl, RoundsToSinglePrecisionFirst) {
  // 1234.55 is 1234.550048828125 in single precision, which rounds up.
  EXPECT_EQ(formatControl(1234.55), "1235");
  // Beyond the single-precision range the value is infinite.
  EXPECT_EQ(formatControl(1e39), "inf");
}

TEST(ReleasedPlain, EngineMapping) {
  struct Case {
    uint32_t id;
    float normalized;
    float want;
  };
  // These results are compared without tolerance, so the curves must hit both ends of their range
  // exactly. Stages is linear and not rounded to a step here: 1 + 4 * 0.5 = 3. The program id is
  // no engine control and gives 0.
  const Case exact[] = {
      {minID, 0, 20},       {minID, 1, 20000}, {maxID, 0, 20},    {maxID, 1, 20000},
      {rateID, 0, 0},       {rateID, 1, 10},   {stagesID, 0, 1},  {stagesID, 1, 5},
      {stagesID, 0.5f, 3},  {depthID, 0, 0},   {depthID, 1, 100}, {feedbackID, 0.5f, 50},
      {programID, 0.5f, 0},
  };
  for (const auto& c : exact) {
    EXPECT_EQ(releasedPlain(c.id, c.normalized), c.want) << c.id << " " << c.normalized;
  }
  // Through the curves: 20 + 19980 * (1001^n - 1) / 1000 and 10 * (2^n - 1).
  EXPECT_NEAR(releasedPlain(minID, 0.5f), 20 + 19980 * (std::sqrt(1001.0) - 1) / 1000, 1e-3);
  // The curve bends below the straight line: half way is about 4.142, not 5.
  EXPECT_NEAR(releasedPlain(rateID, 0.5f), 10 * (std::sqrt(2.0) - 1), 1e-6);
  // Single-precision rounding points: 0.3f * 100 lands one step above 30.
  EXPECT_EQ(releasedPlain(depthID, 0.3f), std::nextafter(30.0f, 31.0f));
}

// One expected control. Rows stand in registration order, because the tests compare rows[i] with
// GetByIndex(i). A logFactor of 0 means a linear axis.
struct layoutRow {
  uint32_t id;
  const char* name;
  const char* shortName;
  const char* unit;
  double min, max, logFactor, defaultPlain;
};

TEST(ProcessorControls, ReleasedLayout) {
  const layoutRow rows[] = {
      {depthID, "Depth", "depth", "%", 0, 100, 0, 30},
      {feedbackID, "Feedback", "fdbck", "%", 0, 100, 0, 30},
      {minID, "Minimum", "min", "Hz", 20, 20000, 1000, 300},
      {maxID, "Maximum", "max", "Hz", 20, 20000, 1000, 1000},
      {rateID, "Rate", "rate", "", 0, 10, 1, 0.1},
      {stagesID, "Stages", "stage", "", 1, 5, 0, 5},
  };
  // The three released editions must agree on every control, so one table serves them all.
  for (edition e : {archive, retainedGUI, retainedHost}) {
    processor p(e);
    auto& reg = p.GetParameters();
    ASSERT_EQ(reg.Count(), controlCount);
    for (int i = 0; i < controlCount; ++i) {
      const auto& r = rows[i];
      auto param = reg.GetByIndex(i);
      ASSERT_TRUE(param);
      EXPECT_EQ(param->ID, r.id);
      EXPECT_EQ(param->Name, r.name);
      EXPECT_EQ(param->ShortName, r.shortName);
      EXPECT_EQ(param->Unit, r.unit);
      EXPECT_EQ(param->Min, r.min);
      EXPECT_EQ(param->Max, r.max);
      EXPECT_EQ(param->LogarithmicFactor(), r.logFactor);
      EXPECT_EQ(param->StepCount, 0);
      EXPECT_EQ(param->Flags, velkin::param::CanAutomate);
      EXPECT_TRUE(param->HasFormatter());
      EXPECT_FALSE(param->HasParser());
      // The default is stored normalized and comes back through the curve, so the tolerance allows
      // for rounding and scales with the range: 2e-5 for a maximum of 20000.
      EXPECT_NEAR(param->GetPlain(), r.defaultPlain, 1e-9 * r.max) << r.name;
      // The processor keeps its default in single precision while the parameter works in double,
      // hence the cast before an exact comparison.
      EXPECT_EQ(p.DefaultNormalized(r.id), static_cast<float>(param->Normalize(r.defaultPlain)));
    }
    // About 0.392109 for 300 Hz on the logarithmic axis.
    EXPECT_NEAR(p.DefaultNormalized(minID), 0.392109, 1e-6);
    // The parameter's own curve of 0.5 is about 632.16 Hz.
    EXPECT_NEAR(p.Control(minID).Denormalize(0.5), 632.16, 0.01);
  }
}

// Here short names repeat the full names and all axes are linear. Every parameter starts at
// normalized 0, so its plain value is the minimum of its range and says nothing about the engine's
// defaults.
TEST(ProcessorControls, Layout2008) {
  const layoutRow rows[] = {
      {depthID, "Depth", "Depth", "%", 0, 100, 0, 0},
      {feedbackID, "Feedback", "Feedback", "%", 0, 100, 0, 0},
      {minID, "Minimum", "Minimum", "Hz", 20, 20000, 0, 20},
      {maxID, "Maximum", "Maximum", "Hz", 20, 20000, 0, 20},
      {rateID, "Rate", "Rate", "", 0, 10, 0, 0},
      {stagesID, "Stages", "Stages", "", 1, 5, 0, 1},
  };
  processor p(archive2008);
  auto& reg = p.GetParameters();
  ASSERT_EQ(reg.Count(), controlCount);
  for (int i = 0; i < controlCount; ++i) {
    const auto& r = rows[i];
    auto param = reg.GetByIndex(i);
    ASSERT_TRUE(param);
    EXPECT_EQ(param->ID, r.id);
    EXPECT_EQ(param->Name, r.name);
    EXPECT_EQ(param->ShortName, r.shortName);
    EXPECT_EQ(param->Unit, r.unit);
    EXPECT_EQ(param->Min, r.min);
    EXPECT_EQ(param->Max, r.max);
    EXPECT_EQ(param->LogarithmicFactor(), 0);
    EXPECT_EQ(param->Flags, velkin::param::CanAutomate);
    EXPECT_FALSE(param->HasParser());
    EXPECT_EQ(param->GetNormalized(), 0);
    EXPECT_EQ(param->GetPlain(), r.defaultPlain);
    EXPECT_EQ(p.DefaultNormalized(r.id), 0.0f);
  }
  // The engine nevertheless plays the 2008 table.
  EXPECT_EQ(p.settings2008(), defaults2008);
}

// Settings are indexed by control id. Rate is stored in single precision, so reading it as a
// double shows the nearest float to 0.1 and not 0.1 itself.
TEST(ProcessorControls, DefaultTables) {
  EXPECT_EQ(defaults, (settings{30, 30, 300, 1000, 0.1f, 5}));
  EXPECT_EQ(static_cast<double>(defaults[rateID]), 0.10000000149011612);
  EXPECT_EQ(defaults2008, (settings{100, 70, 440, 1600, 0, 5}));
}

// Depth at 0.3 reads 30 because four significant digits hide any error in the last bits of the
// conversion.
TEST(ProcessorControls, ReleasedDisplay) {
  processor p(retainedGUI);
  struct Case {
    uint32_t id;
    double normalized;
    const char* want;
  };
  const Case cases[] = {
      {minID, 1, "2E0004"}, {minID, 0, "20"}, {depthID, 0.3, "30"},
      {stagesID, 1, "5"},   {rateID, 0, "0"}, {rateID, 1, "10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.Control(c.id).FormatValue(c.normalized), c.want) << c.id << " " << c.normalized;
  }
}

TEST(ProcessorControls, Display2008StagesUntouched) {
  processor p(archive2008);
  auto& stages = p.Control(stagesID);
  // The current value of an untouched control reads "0": the parameter says 1
  // but the engine plays 5 stages.
  EXPECT_EQ(stages.GetPlain(), 1);
  // The text depends on whether the argument equals the parameter's current value, not just on the
  // number: normalized 0 would otherwise read 1, the minimum of Stages.
  EXPECT_EQ(stages.FormatValue(stages.GetNormalized()), "0");
  EXPECT_EQ(p.settings2008()[stagesID], 5);
  // Any other value goes straight to the number.
  EXPECT_EQ(stages.FormatValue(0.5), "3");
  // After the host sets Stages, the value shows.
  stages.SetNormalized(0.25);
  // The parameter already holds 0.25; this call tells the engine, which then plays 1 + 4 * 0.25 =
  // 2 stages.
  p.ControllerParameterChanged(stagesID, 0.25);
  EXPECT_EQ(stages.FormatValue(0.25), "2");
  EXPECT_EQ(p.settings2008()[stagesID], 2);
}

TEST(ProcessorControls, Display2008OnlyForSweepAndStages) {
  processor p(archive2008);
  // Depth and Rate are not covered by the "0" rule; their current value
  // (the minimum) is shown as it is.
  EXPECT_EQ(p.Control(depthID).FormatValue(0), "0");
  // Linear in this edition, so half way is 5; the released curve gives about 4.142.
  EXPECT_EQ(p.Control(rateID).FormatValue(0.5), "5");
  EXPECT_EQ(p.Control(feedbackID).FormatValue(0.7), "70");
  // Minimum untouched at its current value.
  EXPECT_EQ(p.Control(minID).FormatValue(0), "0");
  // 1 is not the current value, so the plain maximum of 20000 Hz is formatted.
  EXPECT_EQ(p.Control(minID).FormatValue(1), "2E0004");
}

TEST(ProcessorControls, Display2008MinimumShowsTheSmoothedFrequency) {
  processor p(archive2008);
  auto& minimum = p.Control(minID);
  // On the linear axis 440 Hz lies at (440 - 20) / 19980, about 0.021.
  const double n440 = minimum.Normalize(440);
  minimum.SetNormalized(n440);  // what the host bridge stores first
  p.ControllerParameterChanged(minID, n440);
  // The record jumped to about 176000 Hz; the parameter is clamped to 1.
  EXPECT_EQ(minimum.GetNormalized(), 1);
  // Read from the frequency record, which isn't held to the parameter's range of 20 to 20000 and
  // so can exceed what the parameter itself can express.
  const float current = p.Frequency2008(0).plain();
  EXPECT_NEAR(current, 176000, 1);
  // 1 is the current value now, so the text comes from the record. On an untouched Minimum the
  // same argument reads 2E0004.
  EXPECT_EQ(minimum.FormatValue(1), formatControl(current));
  EXPECT_EQ(minimum.FormatValue(1), "1.76E0005");
  // An arbitrary value is formatted as such.
  EXPECT_EQ(minimum.FormatValue(0.5), "1.001E0004");
}

TEST(ProcessorControls, PlainForTheEditor) {
  processor released(archive);
  EXPECT_EQ(released.plain(minID, 0), 20);
  EXPECT_EQ(released.plain(minID, 1), 20000);
  // The double is narrowed to float before the curve is applied, so the editor sees the same
  // number as the engine.
  EXPECT_EQ(released.plain(rateID, 0.3), releasedPlain(rateID, 0.3f));

  processor p(archive2008);
  // 20 + 19980 * 0.5 = 10010 on the linear axis.
  EXPECT_EQ(p.plain(minID, 0.5), 10010);
  EXPECT_EQ(p.plain(stagesID, 0.25), 2);
  // Outside 0..1: what the engine hears.
  EXPECT_EQ(p.plain(minID, -1), 440);
  EXPECT_EQ(p.plain(depthID, 2), 100);
  // Clamping would give 1 here and 20 for Minimum above; 5 and 440 show that the engine's own
  // setting is returned instead.
  EXPECT_EQ(p.plain(stagesID, -0.5), 5);
}

TEST(ProcessorControls, HeardSettings) {
  processor p(retainedGUI);
  // Untouched controls at their default are taken from the table as they are, with no trip through
  // the curve.
  EXPECT_EQ(p.heard(), defaults);
  // A touched control at its default value is heard through the engine's curve.
  p.ControllerParameterChanged(minID, p.Control(minID).GetNormalized());
  settings want = defaults;
  // The default passes through a normalized float and the engine's curve, which lands close to 300
  // but not on it. Touching a control without moving it therefore changes what is heard slightly.
  want[minID] = releasedPlain(minID, p.DefaultNormalized(minID));
  EXPECT_EQ(p.heard(), want);
  EXPECT_NE(want[minID], 300.0f);
  // An untouched control away from its default is heard as well.
  p.Control(depthID).SetNormalized(0.5);
  want[depthID] = 50;
  EXPECT_EQ(p.heard(), want);
}

TEST(CreateProcessor, ProgramListsByEdition) {
  for (edition e : {archive, retainedGUI, retainedHost, archive2008}) {
    auto proc = CreateProcessor(e);
    ASSERT_TRUE(proc);
    processor* inner = phaserOf(proc.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Mode(), e);
    EXPECT_NE(dynamic_cast<framework::StatefulProcessor*>(proc.get()), nullptr);
    EXPECT_NE(dynamic_cast<framework::ControllerParameterProcessor*>(proc.get()), nullptr);
    EXPECT_NE(dynamic_cast<framework::AutomationParameterProcessor*>(proc.get()), nullptr);
    // The program interface exists only on the released editions, where a wrapper holds the
    // processor. For 2008 the returned object is the processor itself, so code that looks for the
    // interface must accept null.
    auto* programs = dynamic_cast<framework::FactoryProgramProvider*>(proc.get());
    if (e == archive2008) {
      EXPECT_EQ(programs, nullptr);
      EXPECT_EQ(dynamic_cast<processor*>(proc.get()), inner);
      continue;
    }
    ASSERT_NE(programs, nullptr);
    const auto list = programs->FactoryPrograms();
    EXPECT_EQ(list.id, 0);
    EXPECT_EQ(list.name, "Factory Programs");
    EXPECT_EQ(list.parameterId, 6u);
    EXPECT_EQ(list.names, std::vector<std::string>{"Default"});
    EXPECT_EQ(list.defaultIndex, 0);
    // Selecting the program leaves every control as it is.
    inner->Control(depthID).SetNormalized(0.9);
    inner->ControllerParameterChanged(depthID, 0.9);
    const uint32_t touched = inner->Touched();
    programs->ApplyFactoryProgram(0);
    // The list has a single name, so 5 is out of range; it must be ignored like the valid choice,
    // without marking a control as touched.
    programs->ApplyFactoryProgram(5);
    EXPECT_EQ(inner->Control(depthID).GetNormalized(), 0.9);
    EXPECT_EQ(inner->Control(minID).GetNormalized(), inner->Control(minID).Normalize(300));
    EXPECT_EQ(inner->Touched(), touched);
    // The wrapper forwards the processor operations.
    EXPECT_EQ(&proc->GetParameters(), &inner->GetParameters());
    EXPECT_EQ(&proc->GetBuses(), &inner->GetBuses());
    EXPECT_EQ(proc->GetLatencySamples(), 0);
    EXPECT_EQ(proc->GetTailSamples(), 0);
    EXPECT_OK(proc->Initialize(96000, 512));
    EXPECT_EQ(inner->HostRate(), 96000);
    dynamic_cast<framework::ControllerParameterProcessor*>(proc.get())
        ->ControllerParameterChanged(feedbackID, 0.1);
    // Touched keeps one bit per control, at the position of its id. The call went in through the
    // wrapper's interface, so the bit proves that it reached the inner processor.
    EXPECT_EQ(inner->Touched() & (1u << feedbackID), 1u << feedbackID);
  }
}

TEST(CreateProcessor, StereoEffectBuses) {
  // One wrapped edition and the bare 2008 one are enough to compare both kinds of object.
  for (edition e : {archive, archive2008}) {
    auto proc = CreateProcessor(e);
    auto& buses = proc->GetBuses();
    EXPECT_EQ(buses.GetBusCount(velkin::bus::MediaTypeAudio, velkin::bus::DirectionInput), 1);
    EXPECT_EQ(buses.GetBusCount(velkin::bus::MediaTypeAudio, velkin::bus::DirectionOutput), 1);
    EXPECT_EQ(buses.GetBusCount(velkin::bus::MediaTypeEvent, velkin::bus::DirectionInput), 0);
    auto out = buses.GetBusInfo(velkin::bus::MediaTypeAudio, velkin::bus::DirectionOutput, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->ChannelCount, 2);
  }
}

TEST(CreateProcessor, InstancesAreIndependent) {
  auto a = CreateProcessor(retainedGUI);
  auto b = CreateProcessor(retainedGUI);
  phaserOf(a.get())->Control(depthID).SetNormalized(0.8);
  phaserOf(a.get())->ControllerParameterChanged(depthID, 0.8);
  // The default of 30 is normalized by the second instance's own parameter, so the check fails if
  // the 0.8 set on the first leaks through shared state.
  EXPECT_EQ(phaserOf(b.get())->Control(depthID).GetNormalized(),
            phaserOf(b.get())->Control(depthID).Normalize(30));
  EXPECT_EQ(phaserOf(b.get())->Touched(), 0u);
  auto c = CreateProcessor(archive2008);
  auto d = CreateProcessor(archive2008);
  phaserOf(c.get())->editFrequency2008(maxID, 0.5);
  // An unedited record has no history and a plain value of 0, although the engine plays 1600 Hz
  // for Maximum from its table.
  EXPECT_EQ(phaserOf(d.get())->Frequency2008(1).history(), 0u);
  EXPECT_EQ(phaserOf(d.get())->Frequency2008(1).plain(), 0.0f);
}

}  // namespace
}  // namespace vortalis
