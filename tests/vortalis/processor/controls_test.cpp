/*
 * Checks what a host and the editor see of the phaser's six controls, and how those values become
 * the settings an engine hears. The first tests cover the free functions for text and for the
 * released engine's curves; the rest build processors and read their parameters, texts and
 * capabilities. A change is mostly made in two steps, storing the value in the parameter and then
 * notifying the processor, after which Heard and Touched show the result. The released editions
 * share one layout with logarithmic axes, while the 2008 edition is linear and keeps separate
 * records for its two sweep frequencies.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "framework/contracts/plugin.h"
#include "framework/param/param.h"
#include "support/expect_ok.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis {
namespace {

// Texts carry four significant digits with trailing zeros dropped, so 632.1561 becomes 632.2.
// Outside the fixed range the exponent is padded to four digits and signed only when negative:
// 12346 gives 1.235E0004 and 0.00001 gives 1E-0005. Hosts display these strings, so the padding is
// part of what must stay the same.
TEST(FormatControl, Texts) {
  struct Case {
    double plain;
    const char* want;
  };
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
  for (const auto& c : cases) EXPECT_EQ(FormatControl(c.plain), c.want) << c.plain;
}

TEST(FormatControl, RoundsToSinglePrecisionFirst) {
  // 1234.55 is 1234.550048828125 in single precision, which rounds up.
  EXPECT_EQ(FormatControl(1234.55), "1235");
  // Beyond the single-precision range the value is infinite.
  EXPECT_EQ(FormatControl(1e39), "inf");
}

TEST(ReleasedPlain, EngineMapping) {
  struct Case {
    uint32_t id;
    float normalized;
    float want;
  };
  // These points are compared without a tolerance. Stages is linear, 1 + 4 * n, so 0.5 gives
  // exactly 3. The program ID has no engine value and yields 0 even at 0.5.
  const Case exact[] = {
      {kMinId, 0, 20},       {kMinId, 1, 20000}, {kMaxId, 0, 20},    {kMaxId, 1, 20000},
      {kRateId, 0, 0},       {kRateId, 1, 10},   {kStagesId, 0, 1},  {kStagesId, 1, 5},
      {kStagesId, 0.5f, 3},  {kDepthId, 0, 0},   {kDepthId, 1, 100}, {kFeedbackId, 0.5f, 50},
      {kProgramId, 0.5f, 0},
  };
  for (const auto& c : exact) {
    EXPECT_EQ(ReleasedPlain(c.id, c.normalized), c.want) << c.id << " " << c.normalized;
  }
  // Through the curves: 20 + 19980 * (1001^n - 1) / 1000 and 10 * (2^n - 1).
  EXPECT_NEAR(ReleasedPlain(kMinId, 0.5f), 20 + 19980 * (std::sqrt(1001.0) - 1) / 1000, 1e-3);
  // The middle of the Rate axis is about 4.142, not 5, because the curve is exponential. The
  // tolerance leaves room for the single-precision result, whose neighbours near 4 lie about 5e-7
  // apart.
  EXPECT_NEAR(ReleasedPlain(kRateId, 0.5f), 10 * (std::sqrt(2.0) - 1), 1e-6);
  // Single-precision rounding points: 0.3f * 100 lands one step above 30.
  EXPECT_EQ(ReleasedPlain(kDepthId, 0.3f), std::nextafter(30.0f, 31.0f));
}

// One expected parameter, used by both layout tests. Rows are matched to the registry by index, so
// their order must be the registration order. defaultPlain is the default told to the host, which
// in the 2008 edition differs from what a fresh instance plays.
struct layoutRow {
  uint32_t id;
  const char* name;
  const char* shortName;
  const char* unit;
  double min, max, logFactor, defaultPlain;
};

TEST(ProcessorControls, ReleasedLayout) {
  const layoutRow rows[] = {
      {kDepthId, "Depth", "depth", "%", 0, 100, 0, 30},
      {kFeedbackId, "Feedback", "fdbck", "%", 0, 100, 0, 30},
      {kMinId, "Minimum", "min", "Hz", 20, 20000, 1000, 300},
      {kMaxId, "Maximum", "max", "Hz", 20, 20000, 1000, 1000},
      {kRateId, "Rate", "rate", "", 0, 10, 1, 0.1},
      {kStagesId, "Stages", "stage", "", 1, 5, 0, 5},
  };
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost}) {
    auto pOwned = CreateProcessor(e);
    Processor& p = *pOwned;
    auto& reg = p.GetParameters();
    // This has to stop the test on a mismatch, since the loop indexes both the registry and rows
    // up to kControlCount.
    ASSERT_EQ(reg.Count(), kControlCount);
    for (int i = 0; i < kControlCount; ++i) {
      const auto& r = rows[i];
      auto param = reg.GetByIndex(i);
      ASSERT_TRUE(param);
      EXPECT_EQ(param->id, r.id);
      EXPECT_EQ(param->name, r.name);
      EXPECT_EQ(param->shortName, r.shortName);
      EXPECT_EQ(param->unit, r.unit);
      EXPECT_EQ(param->min, r.min);
      EXPECT_EQ(param->max, r.max);
      EXPECT_EQ(param->LogarithmicFactor(), r.logFactor);
      EXPECT_EQ(param->stepCount, 0);
      EXPECT_EQ(param->flags, velkin::param::kCanAutomate);
      EXPECT_TRUE(param->HasFormatter());
      EXPECT_FALSE(param->HasParser());
      // The default passes through the axis curve and back, so it is compared with a tolerance
      // scaled to the range: 2e-5 Hz for the frequencies, 1e-7 for Depth.
      EXPECT_NEAR(param->GetPlain(), r.defaultPlain, 1e-9 * r.max) << r.name;
      // DefaultNormalized is the default position rounded to single precision. That rounding
      // matters in HeardSettings, where the engine's curve turns it into something other than
      // exactly 300 Hz.
      EXPECT_EQ(p.DefaultNormalized(r.id), static_cast<float>(param->Normalize(r.defaultPlain)));
    }
    // About 0.392109 for 300 Hz on the logarithmic axis.
    EXPECT_NEAR(p.DefaultNormalized(kMinId), 0.392109, 1e-6);
    // The parameter's own curve of 0.5 is about 632.16 Hz.
    EXPECT_NEAR(p.Control(kMinId).Denormalize(0.5), 632.16, 0.01);
  }
}

// All logarithmic factors are 0 here, so a position means something different than in the released
// editions: 0.5 on Minimum is 20 + 0.5 * 19980 = 10010 Hz instead of about 632 Hz. Names and short
// names are equal.
TEST(ProcessorControls, Layout2008) {
  const layoutRow rows[] = {
      {kDepthId, "Depth", "Depth", "%", 0, 100, 0, 0},
      {kFeedbackId, "Feedback", "Feedback", "%", 0, 100, 0, 0},
      {kMinId, "Minimum", "Minimum", "Hz", 20, 20000, 0, 20},
      {kMaxId, "Maximum", "Maximum", "Hz", 20, 20000, 0, 20},
      {kRateId, "Rate", "Rate", "", 0, 10, 0, 0},
      {kStagesId, "Stages", "Stages", "", 1, 5, 0, 1},
  };
  Processor2008 p;
  auto& reg = p.GetParameters();
  ASSERT_EQ(reg.Count(), kControlCount);
  for (int i = 0; i < kControlCount; ++i) {
    const auto& r = rows[i];
    auto param = reg.GetByIndex(i);
    ASSERT_TRUE(param);
    EXPECT_EQ(param->id, r.id);
    EXPECT_EQ(param->name, r.name);
    EXPECT_EQ(param->shortName, r.shortName);
    EXPECT_EQ(param->unit, r.unit);
    EXPECT_EQ(param->min, r.min);
    EXPECT_EQ(param->max, r.max);
    EXPECT_EQ(param->LogarithmicFactor(), 0);
    EXPECT_EQ(param->flags, velkin::param::kCanAutomate);
    EXPECT_FALSE(param->HasParser());
    // The default the host is told is the range minimum; the value a fresh
    // instance shows is what it plays (Fresh2008ReportsWhatItPlays).
    EXPECT_EQ(param->defaultValue, 0);
    EXPECT_EQ(param->Denormalize(param->defaultValue), r.defaultPlain);
    EXPECT_EQ(p.DefaultNormalized(r.id), 0.0f);
  }
  EXPECT_EQ(p.Heard(), kDefaults2008);
}

TEST(ProcessorControls, DefaultTables) {
  EXPECT_EQ(kDefaults, (Settings{30, 30, 300, 1000, 0.1f, 5}));
  // Widening to double exposes the exact float nearest to 0.1, so the check fails if the stored
  // rate changes even by one single-precision step.
  EXPECT_EQ(static_cast<double>(kDefaults.rate), 0.10000000149011612);
  EXPECT_EQ(kDefaults2008, (Settings{100, 70, 440, 1600, 0, 5}));
}

TEST(ProcessorControls, ReleasedDisplay) {
  ReleasedProcessor p(kRetainedGUI);
  struct Case {
    uint32_t id;
    double normalized;
    const char* want;
  };
  const Case cases[] = {
      {kMinId, 1, "2E0004"}, {kMinId, 0, "20"}, {kDepthId, 0.3, "30"},
      {kStagesId, 1, "5"},   {kRateId, 0, "0"}, {kRateId, 1, "10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.Control(c.id).FormatValue(c.normalized), c.want) << c.id << " " << c.normalized;
  }
}

TEST(ProcessorControls, Display2008StagesUntouched) {
  Processor2008 p;
  auto& stages = p.Control(kStagesId);
  // An untouched control shows what the engine plays: 5 stages.
  EXPECT_EQ(stages.GetPlain(), 5);
  EXPECT_EQ(stages.FormatValue(stages.GetNormalized()), "5");
  EXPECT_EQ(p.Heard().stages, 5);
  // Any other value goes straight to the number.
  EXPECT_EQ(stages.FormatValue(0.5), "3");
  // After the host sets Stages, the value shows.
  stages.SetNormalized(0.25);
  // The notification follows the store, in the order the host bridge uses. On the linear axis 0.25
  // is 1 + 4 * 0.25 = 2 stages.
  p.ControllerParameterChanged(kStagesId, 0.25);
  EXPECT_EQ(stages.FormatValue(0.25), "2");
  EXPECT_EQ(p.Heard().stages, 2);
}

// A fresh 2008 instance reports what its engine plays, in normalized values
// and in the texts a host shows for them; the parameter information keeps
// the range minimum as each control's default.
TEST(ProcessorControls, Fresh2008ReportsWhatItPlays) {
  Processor2008 p;
  struct Case {
    uint32_t id;
    double normalized;
    const char* text;
  };
  // The positions are kDefaults2008 on linear axes: 440 Hz lies at 420 / 19980, about 0.021, and
  // 1600 Hz at 1580 / 19980, about 0.079.
  const Case cases[] = {
      {kDepthId, 1, "100"},
      {kFeedbackId, 0.7, "70"},
      {kMinId, (440.0 - 20) / 19980, "440"},
      {kMaxId, (1600.0 - 20) / 19980, "1600"},
      {kRateId, 0, "0"},
      {kStagesId, 1, "5"},
  };
  for (const Case& c : cases) {
    const auto& control = p.Control(c.id);
    EXPECT_DOUBLE_EQ(control.GetNormalized(), c.normalized) << c.id;
    EXPECT_EQ(control.FormatValue(control.GetNormalized()), c.text) << c.id;
    EXPECT_EQ(control.defaultValue, 0) << c.id;
    EXPECT_EQ(p.DefaultNormalized(c.id), 0.0f) << c.id;
  }
  EXPECT_EQ(p.Heard(), kDefaults2008);
  // Reading and formatting values must not mark a control as touched.
  EXPECT_EQ(p.Touched(), 0u);
  // Other values are formatted as they are.
  EXPECT_EQ(p.Control(kDepthId).FormatValue(0), "0");
  EXPECT_EQ(p.Control(kRateId).FormatValue(0.5), "5");
  EXPECT_EQ(p.Control(kMinId).FormatValue(0), "20");
  EXPECT_EQ(p.Control(kMinId).FormatValue(1), "2E0004");
}

TEST(ProcessorControls, Display2008MinimumShowsTheSmoothedFrequency) {
  Processor2008 p;
  auto& minimum = p.Control(kMinId);
  const double n450 = minimum.Normalize(450);
  minimum.SetNormalized(n450);  // what the host bridge stores first
  // This runs one smoothing step on a record that starts at zero: 20 * 450 - 19 * 0 = 9000, then
  // 20 * 9000 - 19 * 0 = 180000. The parameter cannot hold that, as its range ends at 20000 Hz.
  p.ControllerParameterChanged(kMinId, n450);
  // The record jumped to about 180000 Hz; the parameter is clamped to 1.
  EXPECT_EQ(minimum.GetNormalized(), 1);
  const float current = p.FrequencyRecord(0).Plain();
  // The tolerance is wide because the two stages multiply a rounding error in the 450 Hz target by
  // 400.
  EXPECT_NEAR(current, 180000, 1);
  // At the position the control now reports, the text comes from the record. On a fresh instance
  // the same position 1 reads 2E0004, so the formatter depends on the processor's state and not on
  // its argument alone.
  EXPECT_EQ(minimum.FormatValue(1), FormatControl(current));
  EXPECT_EQ(minimum.FormatValue(1), "1.8E0005");
  // An arbitrary value is formatted as such.
  EXPECT_EQ(minimum.FormatValue(0.5), "1.001E0004");
}

TEST(ProcessorControls, PlainForTheEditor) {
  ArchiveProcessor released;
  EXPECT_EQ(released.Plain(kMinId, 0), 20);
  EXPECT_EQ(released.Plain(kMinId, 1), 20000);
  // The position is narrowed to single precision before the engine's curve is applied, so the
  // double 0.3 must give the same result as 0.3f.
  EXPECT_EQ(released.Plain(kRateId, 0.3), ReleasedPlain(kRateId, 0.3f));

  Processor2008 p;
  // The 2008 edition uses its linear axis: 20 + 0.5 * 19980 = 10010.
  EXPECT_EQ(p.Plain(kMinId, 0.5), 10010);
  EXPECT_EQ(p.Plain(kStagesId, 0.25), 2);
  // Outside 0..1: what the engine hears.
  EXPECT_EQ(p.Plain(kMinId, -1), 440);
  EXPECT_EQ(p.Plain(kDepthId, 2), 100);
  EXPECT_EQ(p.Plain(kStagesId, -0.5), 5);
}

TEST(ProcessorControls, HeardSettings) {
  ReleasedProcessor p(kRetainedGUI);
  EXPECT_EQ(p.Heard(), kDefaults);
  // The host repeating the value a control shows touches nothing.
  const double n300 = p.Control(kMinId).GetNormalized();
  p.ControllerParameterChanged(kMinId, n300);
  EXPECT_EQ(p.Heard(), kDefaults);
  EXPECT_EQ(p.Touched(), 0u);
  // A touched control back at its default value is heard through the
  // engine's curve.
  p.Control(kMinId).SetNormalized(0.5);
  // The detour through 0.5 is needed: sending the shown value straight away would count as a
  // repeat and leave the control untouched.
  p.ControllerParameterChanged(kMinId, 0.5);
  p.Control(kMinId).SetNormalized(n300);
  p.ControllerParameterChanged(kMinId, n300);
  Settings want = kDefaults;
  want.minimum = ReleasedPlain(kMinId, p.DefaultNormalized(kMinId));
  EXPECT_EQ(p.Heard(), want);
  // Guards the comparison above: if the curve gave exactly 300, the test could not tell the
  // touched path from the default table.
  EXPECT_NE(want.minimum, 300.0f);
  // An untouched control away from its default is heard as well.
  p.Control(kDepthId).SetNormalized(0.5);
  // No notification was sent for Depth, yet 100 * 0.5 is expected. Minimum keeps its curve value
  // from the previous step, which is why want is extended and not rebuilt.
  want.depth = 50;
  EXPECT_EQ(p.Heard(), want);
}

TEST(CreateProcessor, ProgramListsByEdition) {
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost, kArchive2008}) {
    auto proc = CreateProcessor(e);
    ASSERT_TRUE(proc);
    Processor* inner = proc.get();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Mode(), e);
    EXPECT_NE(dynamic_cast<framework::StatefulProcessor*>(proc.get()), nullptr);
    EXPECT_NE(dynamic_cast<framework::ControllerParameterProcessor*>(proc.get()), nullptr);
    EXPECT_NE(dynamic_cast<framework::AutomationParameterProcessor*>(proc.get()), nullptr);
    // Capabilities are found by casting the processor, so the 2008 edition offers no programs
    // simply by not having this interface.
    auto* programs = dynamic_cast<framework::FactoryProgramProvider*>(proc.get());
    if (e == kArchive2008) {
      EXPECT_EQ(programs, nullptr);
      EXPECT_EQ(dynamic_cast<Processor*>(proc.get()), inner);
      continue;
    }
    ASSERT_NE(programs, nullptr);
    const auto list = programs->FactoryPrograms();
    EXPECT_EQ(list.id, 0);
    EXPECT_EQ(list.name, "Factory Programs");
    // The program parameter's ID is one past the six controls, which use 0 to 5.
    EXPECT_EQ(list.parameterId, 6u);
    EXPECT_EQ(list.names, std::vector<std::string>{"Default"});
    EXPECT_EQ(list.defaultIndex, 0);
    // Selecting the program leaves every control as it is.
    inner->Control(kDepthId).SetNormalized(0.9);
    inner->ControllerParameterChanged(kDepthId, 0.9);
    const uint32_t touched = inner->Touched();
    programs->ApplyFactoryProgram(0);
    // Index 5 lies past the one-entry list and must change nothing, just like index 0. Depth was
    // moved and touched beforehand so that a reset to defaults would show.
    programs->ApplyFactoryProgram(5);
    EXPECT_EQ(inner->Control(kDepthId).GetNormalized(), 0.9);
    EXPECT_EQ(inner->Control(kMinId).GetNormalized(), inner->Control(kMinId).Normalize(300));
    EXPECT_EQ(inner->Touched(), touched);
    // One object answers the processor operations and the capabilities.
    EXPECT_EQ(&proc->GetParameters(), &inner->GetParameters());
    EXPECT_EQ(&proc->GetBuses(), &inner->GetBuses());
    EXPECT_EQ(proc->GetLatencySamples(), 0);
    EXPECT_EQ(proc->GetTailSamples(), 0);
    EXPECT_OK(proc->Initialize(96000, 512));
    EXPECT_EQ(inner->HostRate(), 96000);
    // The change goes through the capability interface and is read back through inner. It must
    // differ from the shown default of 0.3, because a repeated value would not set the touched
    // bit.
    dynamic_cast<framework::ControllerParameterProcessor*>(proc.get())
        ->ControllerParameterChanged(kFeedbackId, 0.1);
    EXPECT_EQ(inner->Touched() & (1u << kFeedbackId), 1u << kFeedbackId);
  }
}

TEST(CreateProcessor, StereoEffectBuses) {
  for (Edition e : {kArchive, kArchive2008}) {
    auto proc = CreateProcessor(e);
    auto& buses = proc->GetBuses();
    EXPECT_EQ(buses.GetBusCount(velkin::bus::kMediaTypeAudio, velkin::bus::kDirectionInput), 1);
    EXPECT_EQ(buses.GetBusCount(velkin::bus::kMediaTypeAudio, velkin::bus::kDirectionOutput), 1);
    EXPECT_EQ(buses.GetBusCount(velkin::bus::kMediaTypeEvent, velkin::bus::kDirectionInput), 0);
    auto out = buses.GetBusInfo(velkin::bus::kMediaTypeAudio, velkin::bus::kDirectionOutput, 0);
    // Must stop the test when no bus is returned, because the next line dereferences the result.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->channelCount, 2);
  }
}

TEST(CreateProcessor, InstancesAreIndependent) {
  auto a = CreateProcessor(kRetainedGUI);
  auto b = CreateProcessor(kRetainedGUI);
  a->Control(kDepthId).SetNormalized(0.8);
  a->ControllerParameterChanged(kDepthId, 0.8);
  // Instance b must still show its own default of 30, which would fail if parameters were shared
  // between instances.
  EXPECT_EQ(b->Control(kDepthId).GetNormalized(), b->Control(kDepthId).Normalize(30));
  EXPECT_EQ(b->Touched(), 0u);
  auto c = CreateProcessor(kArchive2008);
  auto d = CreateProcessor(kArchive2008);
  c->EditFrequency2008(kMaxId, 0.5);
  EXPECT_EQ(d->FrequencyRecord(1).History(), 0u);
  // An unused record reads 0 although the instance plays 1600 Hz from its default table. Plain is
  // where an editor edit appears, so an edit leaking from c would show here as 10010.
  EXPECT_EQ(d->FrequencyRecord(1).Plain(), 0.0f);
}

}  // namespace
}  // namespace vortalis
