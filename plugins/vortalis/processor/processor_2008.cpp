#include "vortalis/processor/processor_2008.h"

#include <bit>
#include <stdexcept>
#include <string>

#include "framework/process/context.h"

namespace vortalis {

namespace {

struct ControlSpec {
  uint32_t id;
  const char* name;
  const char* unit;
  double min, max;
};

constexpr ControlSpec kLayout[kControlCount] = {
    {kDepthId, "Depth", "%", 0, 100},     {kFeedbackId, "Feedback", "%", 0, 100},
    {kMinId, "Minimum", "Hz", 20, 20000}, {kMaxId, "Maximum", "Hz", 20, 20000},
    {kRateId, "Rate", "", 0, 10},         {kStagesId, "Stages", "", 1, 5},
};

// The display function of one control. It holds the shared state, not the
// processor, so a parameter that outlives its processor stays safe.
param::FormatFunc Display(std::shared_ptr<PublishedState> shared, uint32_t id) {
  return [shared = std::move(shared), id](double plain) {
    if (id == kMinId || id == kMaxId || id == kStagesId) {
      const param::Parameter& control = *shared->controls[id];
      if (plain == control.GetPlain()) {
        // The host is asking for the current value: an untouched control
        // plays its table default, a touched sweep frequency its record,
        // either of which may lie between two values this parameter holds.
        if ((shared->touched.load(std::memory_order_acquire) >> id & 1) == 0) {
          plain = kDefaults2008.At(id);
        } else if (id != kStagesId) {
          plain = shared->frequency[id - kMinId].Plain();
        }
      }
    }
    return FormatControl(plain);
  };
}

std::array<std::shared_ptr<param::Parameter>, kControlCount> Controls(
    const std::shared_ptr<PublishedState>& shared) {
  std::array<std::shared_ptr<param::Parameter>, kControlCount> controls;
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& c = kLayout[i];
    auto b = param::New(c.id, c.name);
    b.Unit(c.unit).Range(c.min, c.max).Default(c.min).Formatter(Display(shared, c.id), nullptr);
    auto built = b.TryBuild();
    // The ranges are fixed; a failure here is a programming error.
    if (!built) throw std::logic_error("vortalis: control: " + built.error().Message());
    controls[i] = *built;
  }
  return controls;
}

bool SameFloat(float a, float b) {
  return a == b || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

Processor2008::Processor2008() : Processor(kArchive2008) {
  AddControls(Controls(Shared()));
}

Settings Processor2008::Heard() const {
  const PublishedState& shared = *Shared();
  return Hear(kDefaults2008, Touched(), [&](uint32_t id) {
    if (id == kMinId || id == kMaxId) return shared.frequency[id - kMinId].Plain();
    return F32(Control(id).GetPlain());
  });
}

double Processor2008::PlainOf(uint32_t id, double normalized) const {
  if (normalized < 0 || normalized > 1) return Heard().At(id);
  return Control(id).Denormalize(normalized);
}

void Processor2008::ResetEngine(double) {
  engine_ = Phaser2008{};
  engine_.Configure(Heard());
}

uint32_t Processor2008::RunEngine(velkin::process::Context& ctx, size_t channels, size_t samples) {
  engine_.Configure(Heard());
  Phaser2008 e = engine_;  // local, like the released engine's
  // One shared chain: the channels of a frame follow each other through it.
  if (channels == 2) {
    const float* inL = ctx.input[0].data();
    const float* inR = ctx.input[1].data();
    float* outL = ctx.output[0].data();
    float* outR = ctx.output[1].data();
    for (size_t i = 0; i < samples; ++i) {
      outL[i] = e.Sample(inL[i]);
      outR[i] = e.Sample(inR[i]);
    }
  } else if (channels == 1) {
    const float* in = ctx.input[0].data();
    float* out = ctx.output[0].data();
    for (size_t i = 0; i < samples; ++i) out[i] = e.Sample(in[i]);
  }
  engine_ = e;
  return e.phase;
}

void Processor2008::ControlChanged(uint32_t id, double normalized) {
  param::Parameter& control = Control(id);
  const float v = F32(normalized);
  if (id == kMinId || id == kMaxId) {
    Shared()->frequency[id - kMinId].Smooth(F32(control.Denormalize(v)));
    PublishFrequency(id);
    return;
  }
  control.SetNormalized(v);
  MarkTouched(id);
}

void Processor2008::EditFrequency2008(uint32_t id, double normalized) {
  if (id != kMinId && id != kMaxId) return;
  const double plainValue = Control(id).Denormalize(normalized);
  Shared()->frequency[id - kMinId].SetDirect(F32(plainValue));
  PublishFrequency(id);
}

void Processor2008::ShowHeard() {
  const uint32_t touched = Touched();
  for (uint32_t id = 0; id < kControlCount; ++id) {
    param::Parameter& control = Control(id);
    if ((touched >> id & 1) == 0) {
      control.SetNormalized(control.Normalize(kDefaults2008.At(id)));
    } else if (id == kMinId || id == kMaxId) {
      ShowFrequency(id);
    }
  }
}

void Processor2008::PublishFrequency(uint32_t id) {
  MarkTouched(id);
  ShowFrequency(id);
  Report(id);
}

void Processor2008::ShowFrequency(uint32_t id) {
  const Frequency2008& record = Shared()->frequency[id - kMinId];
  param::Parameter& control = Control(id);
  // Repeat until the record held still across the update, so a concurrent
  // change never leaves the parameter showing an older frequency.
  for (;;) {
    const float f = record.Plain();
    control.SetNormalized(control.Normalize(f));
    if (SameFloat(record.Plain(), f)) return;
  }
}

}  // namespace vortalis
