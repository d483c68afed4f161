/*
 * Connects the host's parameters to one of two engines, chosen by the edition given at
 * construction, and runs audio blocks through it. Changes land in a shared state of atomics and
 * frequency records, and each block derives its settings from that state before its first sample.
 * A control that nobody has moved plays the edition's table default, which can differ from what
 * its parameter holds. Initialize has to come before audio, because it replaces the engine with a
 * fresh one; each block then works on a local copy, writes it back and publishes the phase.
 */
#include "vortalis/processor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "base/format.h"
#include "framework/bus/bus.h"
#include "framework/process/context.h"

namespace vortalis {

// Rounds to single precision, then prints four significant digits. An exponent is rewritten with a
// capital E, no plus sign and at least four digits: 20000 prints as "2e+04" and becomes "2E0004",
// and 0.00001 becomes "1E-0005".
std::string formatControl(double plain) {
  const double v = static_cast<float>(plain);
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", v);
  const std::string_view s(text);
  const size_t e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);
  const std::string mantissa(s.substr(0, e));
  std::string_view exponent = s.substr(e + 1);
  // from_chars accepts a minus sign but not a plus, so with the plus left in place n would stay 0.
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  int n = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), n);
  char out[80];
  if (n < 0) {
    std::snprintf(out, sizeof out, "%sE-%04d", mantissa.c_str(), -n);
  } else {
    std::snprintf(out, sizeof out, "%sE%04d", mantissa.c_str(), n);
  }
  return out;
}

// Maps 0..1 to the plain value the released engine plays. The f32 steps in between are part of the
// result, so merging them can change the last bits. For Minimum at 0.5, expm1 gives sqrt(1001) - 1
// = 30.64, scaled is 0.03064 and the result about 632 Hz.
float releasedPlain(uint32_t id, float normalized) {
  const double n = normalized;
  switch (id) {
    case minID:
    case maxID: {
      // 1/1000 rounded to single precision, and ln(1001) as log1p(1000).
      const double scaled = f32(0.0010000000474974513 * std::expm1(n * std::log1p(1000.0)));
      return f32(20.0 + 19980.0 * scaled);
    }
    case rateID: {
      // This is 2^n - 1, which runs from 0 to 1, so Rate at 0.5 gives 4.14 rather than 5.
      const double scaled = f32(std::expm1(n * 0.6931471805599453));
      return f32(10.0 * scaled);
    }
    case stagesID:
      // The count is not rounded to a whole number here: 0.6 gives 3.4.
      return f32(1.0 + 4.0 * n);
    case depthID:
    case feedbackID:
      return f32(100.0 * n);
    default:
      return 0;
  }
}

namespace {

std::shared_ptr<param::Parameter> mustBuild(param::Builder& b) {
  auto built = b.TryBuild();
  // The ranges are fixed; a failure here is a programming error.
  if (built.err) throw std::logic_error("vortalis: control: " + built.err.Message());
  return built.param;
}

struct releasedControl {
  uint32_t id;
  const char* name;
  const char* shortName;
  const char* unit;
  double min, max;
  double logFactor;  // 0 = linear
  double defaultPlain;
};

// Rows must stand in id order, because the constructor stores parameters by row and the other
// methods look them up by id. defaultPlain sets only where the parameter rests; the value an
// untouched control plays comes from defaults.
constexpr releasedControl releasedLayout[controlCount] = {
    {depthID, "Depth", "depth", "%", 0, 100, 0, 30},
    {feedbackID, "Feedback", "fdbck", "%", 0, 100, 0, 30},
    {minID, "Minimum", "min", "Hz", lowest, lowest* highestRatio, highestRatio, 300},
    {maxID, "Maximum", "max", "Hz", lowest, lowest* highestRatio, highestRatio, 1000},
    {rateID, "Rate", "rate", "", 0, 10, 1, 0.1},
    {stagesID, "Stages", "stage", "", 1, 5, 0, 5},
};

struct control2008 {
  uint32_t id;
  const char* name;
  const char* unit;
  double min, max;
};

// The same id order is required here. There is no default column, because build2008 rests each
// parameter at its minimum.
constexpr control2008 layout2008[controlCount] = {
    {depthID, "Depth", "%", 0, 100},     {feedbackID, "Feedback", "%", 0, 100},
    {minID, "Minimum", "Hz", 20, 20000}, {maxID, "Maximum", "Hz", 20, 20000},
    {rateID, "Rate", "", 0, 10},         {stagesID, "Stages", "", 1, 5},
};

// The 2008 display function of one control. It holds the shared state, not
// the processor, so a parameter that outlives its processor stays safe.
param::FormatFunc display2008(std::shared_ptr<publishedState> shared, uint32_t id) {
  return [shared = std::move(shared), id](double plain) {
    // Depth, Feedback and Rate skip this branch and show the plain value they are given.
    if (id == minID || id == maxID || id == stagesID) {
      const param::Parameter& control = *shared->controls[id];
      if (plain == control.GetPlain()) {
        // The host is asking for the current value: an untouched control
        // plays its table default, which this parameter cannot show.
        if ((shared->touched.load(std::memory_order_acquire) >> id & 1) == 0)
          return std::string("0");
        // The record holds the frequency that plays, while the parameter holds it only after a
        // trip through its normalized form. Stages has no record, so it shows the parameter's own
        // value.
        if (id != stagesID) plain = shared->frequency[id - minID].plain();
      }
    }
    return formatControl(plain);
  };
}

std::shared_ptr<param::Parameter> buildReleased(const releasedControl& c) {
  auto b = param::New(c.id, c.name);
  b.ShortName(c.shortName).Unit(c.unit).Range(c.min, c.max).Formatter(formatControl, nullptr);
  if (c.logFactor > 0) b.Logarithmic(c.logFactor);
  b.Default(c.defaultPlain);
  return mustBuild(b);
}

std::shared_ptr<param::Parameter> build2008(const control2008& c,
                                            const std::shared_ptr<publishedState>& shared) {
  auto b = param::New(c.id, c.name);
  b.Unit(c.unit).Range(c.min, c.max).Default(c.min).Formatter(display2008(shared, c.id), nullptr);
  return mustBuild(b);
}

// Comparing the bits as well makes a NaN equal to itself. With == alone, the loop in
// publishFrequency would never end on one.
bool sameFloat(float a, float b) {
  return a == b || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

processor::processor(edition mode)
    : framework::BaseProcessor(velkin::bus::NewEffectStereo()),
      mode_(mode),
      shared_(std::make_shared<publishedState>()) {
  std::array<std::shared_ptr<param::Parameter>, controlCount> controls;
  for (int i = 0; i < controlCount; ++i) {
    controls[i] =
        mode == archive2008 ? build2008(layout2008[i], shared_) : buildReleased(releasedLayout[i]);
  }
  if (auto err = Parameters().Add(std::span<const std::shared_ptr<param::Parameter>>(controls))) {
    throw std::logic_error("vortalis: register controls: " + err.Message());
  }
  for (int i = 0; i < controlCount; ++i) {
    // These pointers do not own. Each 2008 parameter's display function already owns the shared
    // state, so owning pointers back would form a cycle that is never freed.
    shared_->controls[i] = controls[i].get();
    // Rounded with f32 just as updateSettings rounds its readings, so a control still at its
    // default compares exactly equal.
    defaultNormalized_[i] = f32(controls[i]->GetNormalized());
  }
}

float processor::ArchiveRate() const {
  return std::bit_cast<float>(shared_->archiveRate.load(std::memory_order_acquire));
}

// The double travels as its bit pattern in an integer atomic, and this acquire load pairs with the
// release store in Initialize.
double processor::HostRate() const {
  return std::bit_cast<double>(shared_->hostRate.load(std::memory_order_acquire));
}

velkin::Error processor::Initialize(double sampleRate, int32_t maxBlockSize) {
  // Written as a negation so that NaN is refused too. The upper limit keeps the rate finite when
  // f32 narrows it for the engine.
  if (!(sampleRate >= 1 && sampleRate <= std::numeric_limits<float>::max())) {
    return velkin::Errorf("Vortalis: invalid sample rate %g", sampleRate);
  }
  if (auto err = BaseProcessor::Initialize(sampleRate, maxBlockSize)) return err;
  shared_->hostRate.store(std::bit_cast<uint64_t>(sampleRate), std::memory_order_release);
  shared_->phase.store(0, std::memory_order_release);
  if (mode_ == archive2008) {
    engine2008_ = phaser2008{};
    engine2008_.configure(settings2008());
  } else {
    engine_ = phaser{};
    // Only retainedHost follows the host's rate; the other editions on this engine get
    // internalRate whatever the host runs at.
    engine_.rate = mode_ == retainedHost ? f32(sampleRate) : internalRate;
    updateSettings();
  }
  return {};
}

void processor::updateSettings() {
  const uint32_t mask = shared_->touched.load(std::memory_order_acquire);
  std::array<float, controlCount> values;
  for (int i = 0; i < controlCount; ++i) values[i] = f32(shared_->controls[i]->GetNormalized());
  if (mode_ == archive) {
    // This edition hears its archived rate, never the Rate parameter itself.
    float v = std::bit_cast<float>(shared_->archiveRate.load(std::memory_order_acquire));
    // A stored 0 has two meanings, told apart by the touched bit: with the bit clear no rate was
    // ever set and the default applies, with it set the 0 counts and the sweep stands still.
    if (v == 0 && (mask & (1u << rateID)) == 0) v = defaultNormalized_[rateID];
    values[rateID] = v;
  }
  // Skips the work when neither a value nor the mask has changed. The mask has to be compared too,
  // since a touch that leaves the value at its default still switches from the table value to the
  // mapped one. An engine with 0 stages is configured in any case.
  if (engine_.stages != 0 && values == lastNormalized_ && mask == lastTouched_) return;
  lastNormalized_ = values;
  lastTouched_ = mask;
  settings s = defaults;
  for (int i = 0; i < controlCount; ++i) {
    // Untouched controls resting at their default play the table value, not
    // the default mapped back through the engine's curve.
    if (values[i] != defaultNormalized_[i] || (mask >> i & 1) != 0) {
      s[i] = releasedPlain(static_cast<uint32_t>(i), values[i]);
    }
  }
  engine_.configure(s);
  ++configurations_;
}

settings processor::settings2008() const {
  // Read before the values: controlChanged and editFrequency2008 store a value first and set its
  // bit afterwards, so a bit seen here means its value can be seen as well.
  const uint32_t mask = shared_->touched.load(std::memory_order_acquire);
  settings s = defaults2008;
  for (uint32_t i = 0; i < controlCount; ++i) {
    if ((mask >> i & 1) == 0) continue;
    if (i == minID || i == maxID) {
      s[i] = shared_->frequency[i - minID].plain();
    } else {
      s[i] = f32(shared_->controls[i]->GetPlain());
    }
  }
  return s;
}

// Works from the shared state and never looks at the engine, so it already includes changes that
// the next block has yet to pick up.
settings processor::heard() const {
  if (mode_ == archive2008) return settings2008();
  const uint32_t mask = shared_->touched.load(std::memory_order_acquire);
  settings s = defaults;
  for (uint32_t i = 0; i < controlCount; ++i) {
    const float v = f32(shared_->controls[i]->GetNormalized());
    if (v != defaultNormalized_[i] || (mask >> i & 1) != 0) s[i] = releasedPlain(i, v);
  }
  return s;
}

double processor::plain(uint32_t id, double normalized) const {
  if (id >= controlCount) return 0;
  if (mode_ != archive2008) return releasedPlain(id, f32(normalized));
  // Outside 0..1 there is no position to convert, so the answer is the value the control plays
  // now.
  if (normalized < 0 || normalized > 1) return heard()[id];
  return shared_->controls[id]->Denormalize(normalized);
}

void processor::ProcessAudio(velkin::process::Context& ctx) {
  // At most two channels run, and only as many as both sides have: stereo input with a mono output
  // processes the left channel alone.
  const size_t channels = std::min<size_t>({2, ctx.Input.size(), ctx.Output.size()});
  size_t samples = 0;
  if (channels > 0) {
    // The buffers' own lengths rule, not the context's sample count.
    samples = std::min(ctx.Input[0].size(), ctx.Output[0].size());
    if (channels == 2) samples = std::min({samples, ctx.Input[1].size(), ctx.Output[1].size()});
  }
  if (mode_ == archive2008) {
    process2008(ctx, channels, samples);
  } else {
    processReleased(ctx, channels, samples);
  }
  // Clears whatever the engine did not write: surplus channels in full, and the end of a processed
  // one. With 480 input samples and room for 512, samples 480 to 511 become 0.
  for (size_t k = 0; k < ctx.Output.size(); ++k) {
    std::span<float> out = ctx.Output[k];
    const size_t from = k < channels ? std::min(samples, out.size()) : 0;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), 0.0f);
  }
}

void processor::processReleased(velkin::process::Context& ctx, size_t channels, size_t samples) {
  updateSettings();
  // A local copy: the output pointers cannot alias it, so the engine state
  // stays in registers across the stores.
  phaser e = engine_;
  if (channels == 2) {
    const float* inL = ctx.Input[0].data();
    const float* inR = ctx.Input[1].data();
    float* outL = ctx.Output[0].data();
    float* outR = ctx.Output[1].data();
    for (size_t i = 0; i < samples; ++i) {
      // Taken once per frame and shared, so both channels are filtered at the same point of the
      // sweep.
      const float c = e.coefficient();
      // Both inputs first: the host may pass the same buffers for input and output.
      const float l = inL[i];
      const float r = inR[i];
      outL[i] = e.sample(0, l, c);
      outR[i] = e.sample(1, r, c);
    }
  } else if (channels == 1) {
    const float* in = ctx.Input[0].data();
    float* out = ctx.Output[0].data();
    for (size_t i = 0; i < samples; ++i) {
      const float c = e.coefficient();
      out[i] = e.sample(0, in[i], c);
    }
  }
  // The copy has to go back, or the next block would start again from the state before this one.
  engine_ = e;
  shared_->phase.store(e.phase, std::memory_order_release);
}

void processor::process2008(velkin::process::Context& ctx, size_t channels, size_t samples) {
  // Configured before the copy is taken, so that e carries this block's settings.
  engine2008_.configure(settings2008());
  phaser2008 e = engine2008_;  // local, like the released engine's
  // One shared chain: the channels of a frame follow each other through it.
  if (channels == 2) {
    const float* inL = ctx.Input[0].data();
    const float* inR = ctx.Input[1].data();
    float* outL = ctx.Output[0].data();
    float* outR = ctx.Output[1].data();
    // Left goes in before right in every frame, and that order shapes the sound because the state
    // is shared. A stereo block of 512 frames feeds the engine 1024 samples, a mono one 512.
    for (size_t i = 0; i < samples; ++i) {
      outL[i] = e.sample(inL[i]);
      outR[i] = e.sample(inR[i]);
    }
  } else if (channels == 1) {
    const float* in = ctx.Input[0].data();
    float* out = ctx.Output[0].data();
    for (size_t i = 0; i < samples; ++i) out[i] = e.sample(in[i]);
  }
  engine2008_ = e;
  shared_->phase.store(e.phase, std::memory_order_release);
}

void processor::ControllerParameterChanged(uint32_t id, double normalized) {
  controlChanged(id, normalized);
}

void processor::AutomationParameterChanged(uint32_t id, double normalized) {
  controlChanged(id, normalized);
}

void processor::controlChanged(uint32_t id, double normalized) {
  // The negated range test drops NaN together with values outside 0..1, so they neither reach a
  // control nor mark it as touched.
  if (id >= controlCount || !(normalized >= 0 && normalized <= 1)) return;
  if (mode_ == archive && id == rateID) {
    // The archive edition's sweep rate belongs to its editor: any host or
    // automation change stops the LFO.
    setArchiveRate(0);
    return;
  }
  if (mode_ == archive2008) {
    param::Parameter& control = *shared_->controls[id];
    const float v = f32(normalized);
    if (id == minID || id == maxID) {
      // Host changes enter the record through smooth, editor changes through setDirect.
      // publishFrequency then sets the touched bit and updates the parameter, hence the early
      // return.
      shared_->frequency[id - minID].smooth(f32(control.Denormalize(v)));
      publishFrequency(id);
      return;
    }
    control.SetNormalized(v);
  }
  // From now on the control plays its own value, even when it is moved back to its default.
  shared_->touched.fetch_or(1u << id, std::memory_order_acq_rel);
}

namespace {
std::atomic<editorFactory> installedEditor{nullptr};
}  // namespace

void setEditorFactory(editorFactory make) {
  installedEditor.store(make, std::memory_order_release);
}

// Returns nullptr as long as no factory has been installed. The factory receives a reference to
// this processor, not ownership.
std::unique_ptr<framework::EditorView> processor::CreateEditor(framework::EditorContext context) {
  const editorFactory make = installedEditor.load(std::memory_order_acquire);
  return make ? make(*this, std::move(context)) : nullptr;
}

// The touched bit is set last. Set first, it could let a block see the bit with archiveRate still
// 0 and stop the sweep.
void processor::setArchiveRate(double normalized) {
  shared_->controls[rateID]->SetNormalized(normalized);
  shared_->archiveRate.store(std::bit_cast<uint32_t>(f32(normalized)), std::memory_order_release);
  shared_->touched.fetch_or(1u << rateID, std::memory_order_acq_rel);
}

void processor::editFrequency2008(uint32_t id, double normalized) {
  if (mode_ != archive2008 || (id != minID && id != maxID)) return;
  const double plainValue = shared_->controls[id]->Denormalize(normalized);
  shared_->frequency[id - minID].setDirect(f32(plainValue));
  publishFrequency(id);
}

// Call this after changing the record, because the touched bit makes settings2008 use it.
void processor::publishFrequency(uint32_t id) {
  shared_->touched.fetch_or(1u << id, std::memory_order_acq_rel);
  const frequency2008& record = shared_->frequency[id - minID];
  param::Parameter& control = *shared_->controls[id];
  // Repeat until the record held still across the update, so a concurrent
  // change never leaves the parameter showing an older frequency.
  for (;;) {
    const float f = record.plain();
    control.SetNormalized(control.Normalize(f));
    // Suppose this thread read 300, another stored and showed 500, and this one then wrote 300
    // over it: the check finds 500 and goes round again.
    if (sameFloat(record.plain(), f)) return;
  }
}

framework::FactoryProgramList programmedProcessor::FactoryPrograms() {
  framework::FactoryProgramList list;
  list.id = 0;
  list.name = "Factory Programs";
  list.parameterId = programID;
  list.names = {"Default"};
  list.defaultIndex = 0;
  return list;
}

// The 2008 edition is returned bare, without a program list; the others are wrapped in a
// programmedProcessor that owns them.
std::unique_ptr<framework::Processor> CreateProcessor(edition e) {
  auto p = std::make_unique<processor>(e);
  if (e == archive2008) return p;
  return std::make_unique<programmedProcessor>(std::move(p));
}

// Looks inside the wrapper first, then tries p itself. The result is borrowed from p, and is null
// when p is null or of another type.
processor* phaserOf(framework::Processor* p) {
  if (auto* programmed = dynamic_cast<programmedProcessor*>(p)) return &programmed->Phaser();
  return dynamic_cast<processor*>(p);
}

}  // namespace vortalis
