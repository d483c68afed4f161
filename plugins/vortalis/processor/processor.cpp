/*
 * Holds what the phaser's editions share: control mapping and display text, host change handling,
 * the audio block frame and the choice of processor type. AddControls has to run before anything
 * that reads a control, because it fills the pointer table and then calls StateLoaded to record
 * the first reported values. Host and automation changes take one path, which compares against
 * that record before reaching ControlChanged. Each block passes through RunEngine, and the phase
 * it returns is published atomically for other threads.
 */
#include "vortalis/processor/processor.h"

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
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"
#include "vortalis/processor/processor_studio.h"

namespace vortalis {

// Rounds to single precision first, then rewrites printf's exponent: 20000 prints as "2e+04" and
// becomes "2E0004", while 0.00005 becomes "5E-0005".
std::string FormatControl(double plain) {
  const double v = static_cast<float>(plain);
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", v);
  const std::string_view s(text);
  const size_t e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);
  const std::string mantissa(s.substr(0, e));
  std::string_view exponent = s.substr(e + 1);
  // std::from_chars accepts a leading minus but not a plus, so n would stay 0 if the plus were
  // left in.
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

// Rounding each intermediate to single precision is part of the result, so regrouping the
// arithmetic can change the last bits. Minimum and Maximum run exponentially from 20 to 20000,
// with 0.5 giving about 632.
float ReleasedPlain(uint32_t id, float normalized) {
  const double n = normalized;
  switch (id) {
    case kMinId:
    case kMaxId: {
      // 1/1000 rounded to single precision, and ln(1001) as log1p(1000).
      const double scaled = F32(0.0010000000474974513 * std::expm1(n * std::log1p(1000.0)));
      return F32(20.0 + 19980.0 * scaled);
    }
    case kRateId: {
      // The constant is ln 2, so this is 2^n - 1: 0.5 gives about 4.14 after scaling, and 1 gives
      // 10.
      const double scaled = F32(std::expm1(n * 0.6931471805599453));
      return F32(10.0 * scaled);
    }
    case kStagesId:
      return F32(1.0 + 4.0 * n);
    case kDepthId:
    case kFeedbackId:
      return F32(100.0 * n);
    default:
      return 0;
  }
}

Processor::Processor(Edition mode)
    : framework::BaseProcessor(velkin::bus::NewEffectStereo()),
      mode_(mode),
      shared_(std::make_shared<PublishedState>()) {}

// Controls must still hold their defaults here, since their current values are captured as such.
// The published pointers don't own the controls.
void Processor::AddControls(
    const std::array<std::shared_ptr<param::Parameter>, kControlCount>& controls) {
  if (auto err = Parameters().Add(std::span<const std::shared_ptr<param::Parameter>>(controls))) {
    throw std::logic_error("vortalis: register controls: " + err.Message());
  }
  for (int i = 0; i < kControlCount; ++i) {
    shared_->controls[i] = controls[i].get();
    defaultNormalized_[i] = F32(controls[i]->GetNormalized());
  }
  StateLoaded();
}

void Processor::Report(uint32_t id) {
  shared_->reported[id].store(std::bit_cast<uint64_t>(Control(id).GetNormalized()),
                              std::memory_order_release);
}

// Reporting comes last so that the record matches the values the controls hold after ShowHeard.
void Processor::StateLoaded() {
  ShowHeard();
  for (uint32_t id = 0; id < kControlCount; ++id) Report(id);
}

float Processor::ArchiveRate() const {
  return std::bit_cast<float>(shared_->archiveRate.load(std::memory_order_acquire));
}

double Processor::HostRate() const {
  return std::bit_cast<double>(shared_->hostRate.load(std::memory_order_acquire));
}

velkin::Error Processor::Initialize(double sampleRate, int32_t maxBlockSize) {
  // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
  if (!(sampleRate >= 1 && sampleRate <= std::numeric_limits<float>::max())) {
    return velkin::Errorf("Vortalis: invalid sample rate %g", sampleRate);
  }
  if (auto err = BaseProcessor::Initialize(sampleRate, maxBlockSize)) return err;
  shared_->hostRate.store(std::bit_cast<uint64_t>(sampleRate), std::memory_order_release);
  shared_->phase.store(0, std::memory_order_release);
  ResetEngine(sampleRate);
  return {};
}

double Processor::Plain(uint32_t id, double normalized) const {
  if (id >= kControlCount) return 0;
  return PlainOf(id, normalized);
}

void Processor::ProcessAudio(velkin::process::Context& ctx) {
  // Channels beyond the shorter side, or beyond two, are not processed; the loop at the end
  // silences such outputs. With 64 input and 128 output samples, 64 are rendered and the rest
  // zeroed.
  const size_t channels = std::min<size_t>({2, ctx.input.size(), ctx.output.size()});
  size_t samples = 0;
  if (channels > 0) {
    // The buffers' own lengths rule, not the context's sample count.
    samples = std::min(ctx.input[0].size(), ctx.output[0].size());
    if (channels == 2) samples = std::min({samples, ctx.input[1].size(), ctx.output[1].size()});
  }
  const uint32_t phase = RunEngine(ctx, channels, samples);
  shared_->phase.store(phase, std::memory_order_release);
  for (size_t k = 0; k < ctx.output.size(); ++k) {
    std::span<float> out = ctx.output[k];
    const size_t from = k < channels ? std::min(samples, out.size()) : 0;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), 0.0f);
  }
}

void Processor::ControllerParameterChanged(uint32_t id, double normalized) {
  if (id >= kControlCount || !(normalized >= 0 && normalized <= 1)) return;
  const double before =
      std::bit_cast<double>(shared_->reported[id].load(std::memory_order_acquire));
  // A host may return a reported value rounded to single precision: 0.1 comes back as 0.100000001.
  // Such an echo restores the full double and never counts as a change.
  if (F32(normalized) == F32(before)) {
    Control(id).SetNormalized(before);
    return;
  }
  ControlChanged(id, normalized);
  // Reads the control back after ControlChanged, so the record holds what the control ended up
  // with.
  Report(id);
}

void Processor::AutomationParameterChanged(uint32_t id, double normalized) {
  ControllerParameterChanged(id, normalized);
}

namespace {
std::atomic<EditorFactory> installedEditor{nullptr};
}  // namespace

void SetEditorFactory(EditorFactory make) {
  installedEditor.store(make, std::memory_order_release);
}

std::unique_ptr<framework::EditorView> Processor::CreateEditor(framework::EditorContext context) {
  const EditorFactory make = installedEditor.load(std::memory_order_acquire);
  return make ? make(*this, std::move(context)) : nullptr;
}

// Both retained editions share one type and are told apart by the argument; a number outside the
// enumeration gives null.
std::unique_ptr<Processor> CreateProcessor(Edition e) {
  switch (e) {
    case kArchive:
      return std::make_unique<ArchiveProcessor>();
    case kRetainedGUI:
    case kRetainedHost:
      return std::make_unique<ReleasedProcessor>(e);
    case kArchive2008:
      return std::make_unique<Processor2008>();
    case kStudio:
      return std::make_unique<StudioProcessor>();
  }
  return nullptr;
}

}  // namespace vortalis
