#include "vortalis/processor/processor_released.h"

#include <bit>
#include <stdexcept>
#include <string>

#include "framework/process/context.h"

namespace vortalis {

namespace {

struct ControlSpec {
  uint32_t id;
  const char* name;
  const char* shortName;
  const char* unit;
  double min, max;
  double logFactor;  // 0 = linear
  double defaultPlain;
};

constexpr ControlSpec kLayout[kControlCount] = {
    {kDepthId, "Depth", "depth", "%", 0, 100, 0, 30},
    {kFeedbackId, "Feedback", "fdbck", "%", 0, 100, 0, 30},
    {kMinId, "Minimum", "min", "Hz", kLowest, kLowest* kHighestRatio, kHighestRatio, 300},
    {kMaxId, "Maximum", "max", "Hz", kLowest, kLowest* kHighestRatio, kHighestRatio, 1000},
    {kRateId, "Rate", "rate", "", 0, 10, 1, 0.1},
    {kStagesId, "Stages", "stage", "", 1, 5, 0, 5},
};

std::array<std::shared_ptr<param::Parameter>, kControlCount> Controls() {
  std::array<std::shared_ptr<param::Parameter>, kControlCount> controls;
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& c = kLayout[i];
    auto b = param::New(c.id, c.name);
    b.ShortName(c.shortName).Unit(c.unit).Range(c.min, c.max).Formatter(FormatControl, nullptr);
    if (c.logFactor > 0) b.Logarithmic(c.logFactor);
    b.Default(c.defaultPlain);
    auto built = b.TryBuild();
    // The ranges are fixed; a failure here is a programming error.
    if (!built) throw std::logic_error("vortalis: control: " + built.error().Message());
    controls[i] = *built;
  }
  return controls;
}

}  // namespace

ReleasedProcessor::ReleasedProcessor(Edition mode)
    : Processor(mode), designAtHostRate_(mode == kRetainedHost) {
  AddControls(Controls());
}

ReleasedProcessor::Values ReleasedProcessor::ControlValues() const {
  Values values;
  for (uint32_t i = 0; i < kControlCount; ++i) values[i] = F32(Control(i).GetNormalized());
  return values;
}

Settings ReleasedProcessor::SettingsOf(const Values& values, uint32_t touched) const {
  // A control moved away from its default counts as touched even before the
  // change reached the processor; one resting there with its bit clear plays
  // the table value, not its default mapped back through the engine's curve.
  for (uint32_t i = 0; i < kControlCount; ++i) {
    if (values[i] != DefaultNormalized(i)) touched |= 1u << i;
  }
  return Hear(kDefaults, touched, [&values](uint32_t id) { return ReleasedPlain(id, values[id]); });
}

Settings ReleasedProcessor::Heard() const {
  const uint32_t mask = Touched();
  return SettingsOf(ControlValues(), mask);
}

double ReleasedProcessor::PlainOf(uint32_t id, double normalized) const {
  return ReleasedPlain(id, F32(normalized));
}

void ReleasedProcessor::ResetEngine(double sampleRate) {
  engine_ = Phaser{};
  engine_.rate = designAtHostRate_ ? F32(sampleRate) : kInternalRate;
  UpdateSettings();
}

void ReleasedProcessor::UpdateSettings() {
  const uint32_t mask = Touched();
  Values values = ControlValues();
  values[kRateId] = HeardRate(values[kRateId], mask);
  if (engine_.stages != 0 && values == lastNormalized_ && mask == lastTouched_) return;
  lastNormalized_ = values;
  lastTouched_ = mask;
  engine_.Configure(SettingsOf(values, mask));
  ++configurations_;
}

uint32_t ReleasedProcessor::RunEngine(velkin::process::Context& ctx, size_t channels,
                                      size_t samples) {
  UpdateSettings();
  // A local copy: the output pointers cannot alias it, so the engine state
  // stays in registers across the stores.
  Phaser e = engine_;
  if (channels == 2) {
    const float* inL = ctx.input[0].data();
    const float* inR = ctx.input[1].data();
    float* outL = ctx.output[0].data();
    float* outR = ctx.output[1].data();
    for (size_t i = 0; i < samples; ++i) {
      const float c = e.Coefficient();
      // Both inputs first: the host may pass the same buffers for input and output.
      const float l = inL[i];
      const float r = inR[i];
      outL[i] = e.Sample(0, l, c);
      outR[i] = e.Sample(1, r, c);
    }
  } else if (channels == 1) {
    const float* in = ctx.input[0].data();
    float* out = ctx.output[0].data();
    for (size_t i = 0; i < samples; ++i) {
      const float c = e.Coefficient();
      out[i] = e.Sample(0, in[i], c);
    }
  }
  engine_ = e;
  return e.phase;
}

framework::FactoryProgramList ReleasedProcessor::FactoryPrograms() {
  framework::FactoryProgramList list;
  list.id = 0;
  list.name = "Factory Programs";
  list.parameterId = kProgramId;
  list.names = {"Default"};
  list.defaultIndex = 0;
  return list;
}

ArchiveProcessor::ArchiveProcessor() : ReleasedProcessor(kArchive) {}

float ArchiveProcessor::HeardRate(float, uint32_t touched) const {
  // The archived rate, never the Rate parameter itself; with none archived
  // and Rate untouched, the table rate.
  float v = ArchiveRate();
  if (v == 0 && (touched & (1u << kRateId)) == 0) v = DefaultNormalized(kRateId);
  return v;
}

void ArchiveProcessor::ControlChanged(uint32_t id, double normalized) {
  // Any host or automation change of Rate stops the LFO.
  if (id == kRateId) {
    SetArchiveRate(0);
    return;
  }
  ReleasedProcessor::ControlChanged(id, normalized);
}

void ArchiveProcessor::SetArchiveRate(double normalized) {
  Control(kRateId).SetNormalized(normalized);
  Shared()->archiveRate.store(std::bit_cast<uint32_t>(F32(normalized)), std::memory_order_release);
  MarkTouched(kRateId);
  Report(kRateId);
}

}  // namespace vortalis
