/*
 * Builds the studio edition's parameters and runs its stereo engine from them, block by block. Six
 * controls go through the base class, while sync, spread, shape and bypass are registered here and
 * reached through their own pointers. Each block applies a pending restored phase, hands the
 * engine the current parameter values and the host's transport, processes the audio and publishes
 * the LFO phase. That phase travels as the bits of a double in atomic words: one carries it out
 * for display and saving, the other carries a loaded phase to the engine.
 */
#include "vortalis/processor/processor_studio.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.h"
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
  int32_t steps;     // 0 = continuous
  double defaultPlain;
};

// Rows stay in ID order, because AddControls expects the controls in that order. Stages has one
// step fewer than its maximum, so from 1 upwards each step lands on a whole number.
constexpr ControlSpec kLayout[kControlCount] = {
    {kDepthId, "Depth", "depth", "%", 0, 100, 0, 0, 50},
    {kFeedbackId, "Feedback", "fdbck", "%", 0, 100, 0, 0, 30},
    {kMinId, "Minimum", "min", "Hz", kLowest, kLowest* kHighestRatio, kHighestRatio, 0, 300},
    {kMaxId, "Maximum", "max", "Hz", kLowest, kLowest* kHighestRatio, kHighestRatio, 0, 1600},
    {kRateId, "Rate", "rate", "Hz", 0.01, 10, 999, 0, 0.5},
    {kStagesId, "Stages", "stage", "", 1, kStudioMaxStages, 0, kStudioMaxStages - 1, 6},
};

// A host's text entry for the bypass switch takes the words it shows, in any
// case and with blanks around them.
velkin::Result<double> ParseSwitch(std::string_view text) {
  std::string word;
  // Blanks are dropped wherever they stand, so " O n " reads as "on". The casts to unsigned char
  // are needed because isspace and tolower are undefined for negative values.
  for (char ch : text) {
    if (!std::isspace(static_cast<unsigned char>(ch))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
  }
  if (word == "on") return 1.0;
  if (word == "off") return 0.0;
  return std::unexpected(velkin::Errorf("%w: %s", param::ErrUnknownOption, text));
}

std::shared_ptr<param::Parameter> Built(param::Builder& b) {
  auto built = b.TryBuild();
  // The ranges are fixed; a failure here is a programming error.
  if (!built) throw std::logic_error("vortalis: studio control: " + built.error().Message());
  return *built;
}

std::array<std::shared_ptr<param::Parameter>, kControlCount> Controls() {
  std::array<std::shared_ptr<param::Parameter>, kControlCount> controls;
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& c = kLayout[i];
    auto b = param::New(c.id, c.name);
    b.ShortName(c.shortName).Unit(c.unit).Range(c.min, c.max).Formatter(FormatControl, nullptr);
    if (c.logFactor > 0) b.Logarithmic(c.logFactor);
    if (c.steps > 0) b.Steps(c.steps);
    b.Default(c.defaultPlain);
    controls[i] = Built(b);
  }
  return controls;
}

std::vector<std::shared_ptr<param::Parameter>> MoreControls() {
  std::vector<param::ChoiceOption> notes;
  for (size_t i = 0; i < kSyncNotes.size(); ++i) {
    // The option's value is its index in kSyncNotes, and StudioHeard passes that number on as
    // sync, so reordering the notes changes what a stored value means.
    notes.push_back({.value = static_cast<double>(i), .name = kSyncNotes[i].name, .aliases = {}});
  }
  auto sync = param::Choice(kSyncId, "Sync", std::move(notes));
  sync.ShortName("sync");
  auto spread = param::New(kSpreadId, "Spread");
  spread.ShortName("sprd").Unit("°").Range(0, 180).Default(0).Formatter(FormatControl, nullptr);
  auto shape = param::Choice(kShapeId, "Shape",
                             {{.value = 0, .name = "Rounded triangle", .aliases = {"Triangle"}},
                              {.value = 1, .name = "Sine", .aliases = {}}});
  shape.ShortName("shape");
  auto bypass = param::New(kBypassId, "Bypass");
  bypass.ShortName("byp")
      .Range(0, 1)
      .Steps(1)
      .Default(0)
      .AddFlags(param::kIsBypass)
      .Formatter([](double plain) { return std::string(plain >= 0.5 ? "On" : "Off"); },
                 ParseSwitch);
  // The constructor picks these up by position, so the order here and the indexes there must
  // change together.
  return {Built(sync), Built(spread), Built(shape), Built(bypass)};
}

}  // namespace

StudioProcessor::StudioProcessor() : Processor(kStudio) {
  AddControls(Controls());
  const auto more = MoreControls();
  if (auto err = Parameters().Add(std::span<const std::shared_ptr<param::Parameter>>(more))) {
    throw std::logic_error("vortalis: register studio controls: " + err.Message());
  }
  // These raw pointers are used long after the local vector is gone, so they depend on the
  // parameter registry keeping the objects alive.
  sync_ = more[0].get();
  spread_ = more[1].get();
  shape_ = more[2].get();
  bypass_ = more[3].get();
}

double StudioProcessor::PlainOf(uint32_t id, double normalized) const {
  return Control(id).Denormalize(normalized);
}

// The touched mask plays no part here: an untouched control is heard at its parameter's own value,
// not at a table entry as in the other editions.
Settings StudioProcessor::Heard() const {
  Settings s;
  for (uint32_t id = 0; id < kControlCount; ++id) s.At(id) = F32(Control(id).GetPlain());
  return s;
}

// Reads the parameters in double precision, where Heard rounds to single. The 0.5 threshold for
// bypass matches the one its display text uses.
StudioSettings StudioProcessor::StudioHeard() const {
  return StudioSettings{
      .depth = Control(kDepthId).GetPlain(),
      .feedback = Control(kFeedbackId).GetPlain(),
      .minimum = Control(kMinId).GetPlain(),
      .maximum = Control(kMaxId).GetPlain(),
      .rate = Control(kRateId).GetPlain(),
      .stages = static_cast<int>(Control(kStagesId).GetPlain()),
      .sync = static_cast<int>(sync_->GetPlain()),
      .spread = spread_->GetPlain(),
      .shape = shape_->GetPlain() >= 0.5 ? LfoShape::kSine : LfoShape::kRoundedTriangle,
      .bypass = bypass_->GetPlain() >= 0.5,
  };
}

int32_t StudioProcessor::GetTailSamples() {
  // Before a sample rate is known, 44100 stands in so that a tail can still be computed.
  const double rate = SampleRate() > 0 ? SampleRate() : 44100;
  const int64_t tail = StudioTailSamples(StudioHeard(), rate);
  // Capped before narrowing, since a longer tail would not fit the 32-bit result.
  return static_cast<int32_t>(std::min<int64_t>(tail, INT32_MAX));
}

double StudioProcessor::LfoPhase() const {
  return std::bit_cast<double>(phaseBits_.load(std::memory_order_acquire));
}

void StudioProcessor::ResetEngine(double sampleRate) {
  engine_.Reset(sampleRate, StudioHeard());
  // The exchange takes a loaded phase exactly once and leaves kNoPhase behind. It follows Reset so
  // that the reset cannot undo the restored phase.
  const uint64_t restored = restoredPhase_.exchange(kNoPhase, std::memory_order_acq_rel);
  if (restored != kNoPhase) engine_.SetPhase(std::bit_cast<double>(restored));
  phaseBits_.store(std::bit_cast<uint64_t>(engine_.Phase()), std::memory_order_release);
}

uint32_t StudioProcessor::RunEngine(velkin::process::Context& ctx, size_t channels,
                                    size_t samples) {
  // Picks up a state loaded while audio is running. Without clearing the slot, the LFO would jump
  // back to the loaded phase at every block.
  const uint64_t restored = restoredPhase_.exchange(kNoPhase, std::memory_order_acq_rel);
  if (restored != kNoPhase) engine_.SetPhase(std::bit_cast<double>(restored));
  engine_.SetTargets(StudioHeard());
  const velkin::process::TransportInfo& t = ctx.transport;
  // A tempo of 0 stands for a host that reports none.
  HostPosition host{.playing = t.isPlaying,
                    .tempo = t.hasTempo ? t.tempo : 0,
                    .hasQuarters = t.hasMusicalTime,
                    .quarters = t.projectTimeMusic};
  if (channels == 2) {
    engine_.Process(ctx.input[0].data(), ctx.input[1].data(), ctx.output[0].data(),
                    ctx.output[1].data(), samples, host);
  } else if (channels == 1) {
    // One channel: the left chain plays it; the right one's output is
    // dropped. The host's position moves on with each piece.
    constexpr size_t kPiece = 256;
    float spare[kPiece];
    // Beats per minute over samples per minute: 120 at 48000 Hz gives 1/24000 quarter per sample,
    // so a 256-sample piece advances 0.0107 quarters.
    const double quartersPerSample =
        host.tempo > 0 && ctx.sampleRate > 0 ? host.tempo / (60 * ctx.sampleRate) : 0;
    const float* in = ctx.input[0].data();
    float* out = ctx.output[0].data();
    for (size_t done = 0; done < samples;) {
      // The spare buffer's size limits each piece: 600 samples run as 256, 256 and 88.
      const size_t n = std::min(kPiece, samples - done);
      HostPosition piece = host;
      if (host.playing) piece.quarters += static_cast<double>(done) * quartersPerSample;
      engine_.Process(in + done, in + done, out + done, spare, n, piece);
      done += n;
    }
  }
  const double phase = engine_.Phase();
  phaseBits_.store(std::bit_cast<uint64_t>(phase), std::memory_order_release);
  // Scales a phase of 0..1 to the full 32-bit range, so 0.5 becomes 2147483648. The cap keeps a
  // phase of 1 from overflowing the conversion.
  return static_cast<uint32_t>(std::min(phase * 4294967296.0, 4294967295.0));
}

// ---- custom state: "VRT4" ----

velkin::Error StudioProcessor::WriteState(velkin::io::Writer& w) const {
  const StateHeader h{
      .version = '4', .edition = Mode(), .touched = static_cast<uint8_t>(Touched())};
  if (auto err = WriteStateHeader(w, h)) return err;
  // Stored as raw bits, so the phase comes back exactly.
  return velkin::io::WriteU64(w, phaseBits_.load(std::memory_order_acquire));
}

velkin::Error StudioProcessor::ReadState(const StateHeader& h, velkin::io::BytesReader& body) {
  if (h.version != '4') return kErrBadState;
  auto bits = velkin::io::ReadU64(body);
  if (!bits || body.Remaining() != 0) return kErrBadState;
  const double phase = std::bit_cast<double>(*bits);
  // Written as a negated range test so that NaN is rejected too. Nothing has been stored yet, so a
  // refused payload leaves the processor unchanged.
  if (!(phase >= 0 && phase < 1)) return kErrBadState;
  restoredPhase_.store(*bits, std::memory_order_release);
  // Published as well as queued, so LfoPhase and a new save give the restored phase even if no
  // block runs after loading.
  phaseBits_.store(*bits, std::memory_order_release);
  return {};
}

}  // namespace vortalis
