/*
 * Computes, one sample at a time, the output of a swept all-pass phaser and the control state
 * behind it. Edition 3 runs engine2008 and the other editions run releasedEngine. Control changes
 * pass through changed() and react() into normalized_, touched_ and, for edition 3, the frequency
 * records; process() turns that state into a settings array, configures the engine and runs it.
 * initialize() resets the engine but keeps the controls. Results are rounded to float at chosen
 * points, so regrouping the arithmetic can change the output.
 */
#include "reference_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vortalis::reference {

namespace {

constexpr double floatMax = 3.4028234663852886e38;

// Nearest integer, ties to even (the default rounding mode).
double roundEven(double v) {
  return std::nearbyint(v);
}

// The LFO increment: the low 32 bits of the 64-bit integer nearest to
// 2^32 / period.
uint32_t stepFor(float period) {
  // A period of 882000 samples gives 4869.58, so the step is 4870. A period of one sample or less
  // needs more than 32 bits, hence the 64-bit integer before the top half is dropped.
  const double steps = roundEven(4294967296.0 / static_cast<double>(period));
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(steps)));
}

// Keeps an extrapolated frequency finite once narrowed to float; an infinity stored in the history
// could turn into NaN at the next subtraction. NaN passes through.
double finiteFrequency(double x) {
  if (std::isnan(x)) return x;
  return std::clamp(x, -floatMax, floatMax);
}

}  // namespace

float f32(double v) {
  return static_cast<float>(v);
}

// Reads the phase as a signed fraction of a half cycle and folds it, so the result rises and falls
// once per wrap along two parabolic arcs. Phase 0 gives 0, 0x40000000 gives 0.5 and 0x80000000
// gives 1.
float lfoValue(uint32_t phase) {
  const double position = static_cast<double>(static_cast<int32_t>(phase)) * 4.656612873077393e-10;
  const float folded = f32(std::fabs(position) - 0.5);
  const double u = folded;
  const float curve = f32((1.0 - std::fabs(u)) * (2.0 * u));
  return f32(static_cast<double>(curve) + 0.5);
}

// The slope at zero is one half, which is why callers double their signal first. An input of 1
// gives 0.4 and 3 gives 0.75, approaching 1 from below. Infinity is handled apart because the
// quotient would be NaN.
double phaseSoftClip(float sample) {
  const double v = sample;
  const double a = std::fabs(v);
  if (std::isinf(a)) return std::signbit(v) ? -1.0 : 1.0;
  return v * (3.0 + a) / (6.0 + (3.0 + a) * a);
}

// ---- released engine ----

void releasedEngine::configure(const settings& s) {
  // The settings hold, in order, depth and feedback in percent, the lower and upper sweep
  // frequency, the sweep rate and the stage count.
  depth = f32(static_cast<double>(s[0]) * 0.01);
  feedback = f32(static_cast<double>(s[1]) * 0.01);
  const float nyquist = f32(0.5 * static_cast<double>(rate));
  const float inverseRate = f32(1.0 / static_cast<double>(rate));
  // min of two floats, NaN in the first operand passing through.
  const auto fmin = [](float a, float b) { return b < a ? b : a; };
  // Frequencies become fractions of the Nyquist frequency. The cap holds them at about 1, where
  // the filter coefficient reaches 0 instead of turning negative.
  minimum = f32(2.0 * static_cast<double>(fmin(s[2], nyquist)) * static_cast<double>(inverseRate));
  maximum = f32(2.0 * static_cast<double>(fmin(s[3], nyquist)) * static_cast<double>(inverseRate));
  step = 0;
  if (s[4] > 0) {
    const float period = f32(2.0 * static_cast<double>(rate) / static_cast<double>(s[4]));
    step = stepFor(period);
  }
  const int n = static_cast<int>(roundEven(s[5]));
  // Stages being added start from silence, so state left from an earlier, larger count can't leak
  // in. Stages already running keep their memory, which avoids a jump in the sound.
  if (n > stages) {
    for (int i = stages; i < n; ++i) {
      memory[0][static_cast<size_t>(i)] = 0;
      memory[1][static_cast<size_t>(i)] = 0;
    }
  }
  stages = n;
}

// Returns the coefficient for the current phase, then advances it, so this must run once per frame
// whatever the channel count. At 44100 Hz, a sweep value of 300 Hz gives d = 0.0136 and a
// coefficient of about 0.973.
float releasedEngine::coefficient() {
  const uint32_t p = phase;
  phase = p + step;
  const double lfo = lfoValue(p);
  const float delay = f32(lfo * (static_cast<double>(maximum) - static_cast<double>(minimum)) +
                          static_cast<double>(minimum));
  const double d = delay;
  return f32((1.0 - d) / (1.0 + d));
}

// Runs one channel through first-order all-pass stages that share coefficient c. Feedback is the
// previous cascade output of the same channel, before depth is applied.
float releasedEngine::sample(int ch, float input, float c) {
  auto& m = memory[static_cast<size_t>(ch)];
  float& fb = lastOutput[static_cast<size_t>(ch)];
  const double dc = c;
  const float x = f32((1.0000000195414814e-24 + static_cast<double>(input)) +
                      static_cast<double>(feedback) * static_cast<double>(fb));
  float y = f32(static_cast<double>(m[0]) + static_cast<double>(x) * dc);
  float scaled = f32(static_cast<double>(y) * dc);
  m[0] = f32(static_cast<double>(scaled) - static_cast<double>(x));
  // Later stages keep their memory with the opposite sign to stage 0, hence the subtraction here
  // and the swapped operands below. m[k] needs this stage's input, so y is replaced last.
  for (int i = 1; i < stages; ++i) {
    const size_t k = static_cast<size_t>(i);
    const float next = f32(static_cast<double>(scaled) - static_cast<double>(m[k]));
    scaled = f32(static_cast<double>(next) * dc);
    m[k] = f32(static_cast<double>(y) - static_cast<double>(scaled));
    y = next;
  }
  fb = f32(y);
  return f32(static_cast<double>(depth) * static_cast<double>(y) + static_cast<double>(input));
}

// ---- 2008 engine ----

void engine2008::configure(const settings& s) {
  // This engine works at a fixed 44100 Hz and takes no host rate. Phase, memory and lastWet are
  // untouched, so it can be configured before each block without a break in the sound.
  depth = f32(static_cast<double>(s[0]) * 0.01);
  feedback = f32(static_cast<double>(s[1]) * 0.01);
  minimum = f32(2.0 * static_cast<double>(s[2]) / 44100.0);
  maximum = f32(2.0 * static_cast<double>(s[3]) / 44100.0);
  stages = static_cast<int>(roundEven(s[5]));
  step = 0;
  if (s[4] > 0) {
    const float period = f32(88200.0 / static_cast<double>(s[4]));
    step = stepFor(period);
  }
}

float engine2008::sample(float input) {
  const uint32_t p = phase;
  phase = p + step;
  const double lfo = lfoValue(p);
  const float delay = f32((static_cast<double>(maximum) - static_cast<double>(minimum)) * lfo +
                          static_cast<double>(minimum));
  const double d = delay;
  const float c = f32((1.0 - d) / (1.0 + d));
  const float excitation = f32((1e-25 + static_cast<double>(input)) +
                               static_cast<double>(feedback) * static_cast<double>(lastWet));
  float wet = cascade(excitation, c);
  // A NaN or infinity would otherwise circulate through the memory and the feedback. Zeroing wet
  // also makes lastWet zero below.
  if (std::isnan(wet) || std::isinf(wet)) {
    memory.fill(0);
    wet = 0;
  }
  // Clipping keeps the fed-back value within -1 to 1 however large the cascade output grows.
  lastWet = f32(phaseSoftClip(f32(static_cast<double>(wet) + static_cast<double>(wet))));
  const float driven = f32(
      (static_cast<double>(input) + static_cast<double>(wet) * static_cast<double>(depth)) * 2.0);
  // With no wet signal, an input of 0.5 is driven to 1, clipped to 0.4 and leaves as 0.44.
  return f32(1.1 * phaseSoftClip(driven));
}

// Works in double within a sample and rounds only the stored memory and the result to float. Three
// sections run before the loop, two in each pass and one after it, so five passes make fourteen.
float engine2008::cascade(double x, double c) {
  auto& m = memory;
  const double A = c * x + static_cast<double>(m[0]);
  m[0] = f32(A * c - x);
  const double B = A * c - static_cast<double>(m[1]);
  m[1] = f32(A - B * c);
  const double C = B * c - static_cast<double>(m[2]);
  double P = B - C * c;
  double Q = C;
  double R = C * c;
  size_t k = 2;
  // P, Q and R carry results from one pass into the next, and k moves up by two. After five passes
  // the final writes reach m[12] and m[13], so memory must hold 2 * stages + 4 values.
  for (int pass = 0; pass < stages; ++pass) {
    m[k] = f32(P);
    const double E = R - static_cast<double>(m[k + 1]);
    m[k + 1] = f32(Q - E * c);
    const double G = E * c - static_cast<double>(m[k + 2]);
    P = G * c;
    Q = G;
    R = E - G * c;
    k += 2;
  }
  m[k] = f32(R);
  const double H = static_cast<double>(m[k + 1]) + P;
  m[k + 1] = f32(c * H - Q);
  return f32(H);
}

// ---- controls ----

double controlRange::normalize(double plain) const {
  if (std::isnan(plain)) return 0;
  if (max <= min) return 0;
  const double u = std::clamp((plain - min) / (max - min), 0.0, 1.0);
  // The logarithmic curve is skipped at both ends, which stay exactly 0 and 1. For 20 to 20000
  // with factor 1000, a plain value of 1000 gives u = 0.049 and a result of about 0.566.
  if (factor > 2.220446049250313e-16 && u > 0 && u < 1)
    return std::log1p(u * factor) / std::log1p(factor);
  return u;
}

double controlRange::denormalize(double normalized) const {
  double n = std::isnan(normalized) ? 0 : std::clamp(normalized, 0.0, 1.0);
  if (factor <= 0) return n * (max - min) + min;
  // Returning the limits directly keeps rounding in the curve from shifting the ends of the range.
  if (n == 0) return min;
  if (n == 1) return max;
  if (factor > 2.220446049250313e-16)
    n = std::clamp(std::expm1(n * std::log1p(factor)) / factor, 0.0, 1.0);
  return std::min(n * (max - min) + min, max);
}

// Follows the same curves as the ranges of the released editions, but rounds to float midway, so
// it can differ from denormalize() in the last bits. For ids 2 and 3, 0.5 gives about 632 Hz.
float releasedPlain(uint32_t id, float normalized) {
  const double n = normalized;
  switch (id) {
    case 2:
    case 3: {
      const float scaled = f32(0.0010000000474974513 * std::expm1(n * std::log1p(1000.0)));
      return f32(20.0 + 19980.0 * static_cast<double>(scaled));
    }
    case 4: {
      const float scaled = f32(std::expm1(n * 0.6931471805599453));
      return f32(10.0 * static_cast<double>(scaled));
    }
    case 5:
      return f32(1.0 + 4.0 * n);
    default:
      return f32(100.0 * n);
  }
}

// ---- 2008 frequency records ----

uint64_t packHistory(float first, float second) {
  // Bits are copied, not converted, so histories can be compared exactly, including NaN and
  // negative zero.
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(first)) |
         (static_cast<uint64_t>(std::bit_cast<uint32_t>(second)) << 32);
}

float frequencyRecord::first() const {
  return std::bit_cast<float>(static_cast<uint32_t>(history));
}

float frequencyRecord::second() const {
  return std::bit_cast<float>(static_cast<uint32_t>(history >> 32));
}

// A direct edit counts only while the history is the one it was made on.
std::optional<float> frequencyRecord::validEdit() const {
  if (direct && direct->history == history) return direct->value;
  return std::nullopt;
}

float frequencyRecord::plain() const {
  return validEdit().value_or(second());
}

void frequencyRecord::setDirect(float value) {
  direct = edit{history, value};
}

// Extrapolates twice, each time solving for the input that would move a 95/5 average onto the new
// value. With both halves at 440 and a target of 450, the first becomes 640 and the second 4440.
void frequencyRecord::smooth(float target) {
  const uint64_t h = history;
  const float a = first(), b = second();
  const float first2 =
      f32(finiteFrequency(20.0 * static_cast<double>(target) - 19.0 * static_cast<double>(a)));
  const float second2 =
      f32(finiteFrequency(20.0 * static_cast<double>(first2) - 19.0 * static_cast<double>(b)));
  history = packHistory(first2, second2);
  // Dropped explicitly because a target equal to both halves leaves the history unchanged, and the
  // old edit would still count as valid.
  if (direct && direct->history == h) direct.reset();
}

// ---- processor ----

model::model(int edition) : edition_(edition) {
  if (edition_ == 3) {
    ranges_ = {controlRange{0, 100, 0},    controlRange{0, 100, 0}, controlRange{20, 20000, 0},
               controlRange{20, 20000, 0}, controlRange{0, 10, 0},  controlRange{1, 5, 0}};
    for (size_t i = 0; i < 6; ++i) normalized_[i] = ranges_[i].normalize(ranges_[i].min);
  } else {
    ranges_ = {controlRange{0, 100, 0},       controlRange{0, 100, 0},
               controlRange{20, 20000, 1000}, controlRange{20, 20000, 1000},
               controlRange{0, 10, 1},        controlRange{1, 5, 0}};
    const std::array<double, 6> plains = {30, 30, 300, 1000, 0.1, 5};
    for (size_t i = 0; i < 6; ++i) normalized_[i] = ranges_[i].normalize(plains[i]);
  }
  // Taken before edition 3 replaces its positions below, so its defaults stay at the range
  // minimum.
  for (size_t i = 0; i < 6; ++i) defaultNormalized_[i] = f32(normalized_[i]);
  if (edition_ == 3) {
    // The 2008 controls show what the engine plays, not their minimum.
    const settings heard = settings2008();
    for (size_t i = 0; i < 6; ++i) normalized_[i] = ranges_[i].normalize(heard[i]);
  }
  reported_ = normalized_;
}

void model::setNormalized(uint32_t id, double v) {
  if (!std::isfinite(v)) return;
  normalized_[id] = std::clamp(v, 0.0, 1.0);
}

bool model::initialize(double rate) {
  // Written as a negation so that NaN is refused too.
  if (!(rate >= 1) || rate > floatMax) return false;
  hostRate_ = rate;
  phase_ = 0;
  if (edition_ == 3) {
    engine08_ = engine2008{};
    engine08_.configure(settings2008());
  } else {
    engine_ = releasedEngine{};
    engine_.rate = edition_ == 2 ? f32(rate) : 44100.0f;
    updateSettings();
  }
  return true;
}

void model::automation(uint32_t id, double value) {
  setNormalized(id, value);
  // Clamps first, so 1.2 is handled as 1. controller() passes the raw value, and changed() then
  // returns early without marking the control as touched.
  if (std::isfinite(value)) changed(id, std::clamp(value, 0.0, 1.0));
}

void model::controller(uint32_t id, double value) {
  setNormalized(id, value);
  changed(id, value);
}

void model::changed(uint32_t id, double normalized) {
  // Compared as floats, so a value that went through a float and back still matches; the exact
  // double is then restored.
  if (id >= 6 || !(normalized >= 0 && normalized <= 1)) return;
  // The value the control showed before, sent back: no change at all.
  if (f32(normalized) == f32(reported_[id])) {
    normalized_[id] = reported_[id];
    return;
  }
  react(id, normalized);
  reported_[id] = normalized_[id];
}

void model::react(uint32_t id, double normalized) {
  // In edition 0 an accepted change to control 4 stores a rate of 0 whatever value arrived. The
  // touched bit tells that zero from an unset one in updateSettings().
  if (edition_ == 0 && id == 4) {
    setArchiveRate(0);
    return;
  }
  if (edition_ == 3) {
    const float v = f32(normalized);
    if (id == 2 || id == 3) {
      const double plain = ranges_[id].denormalize(v);
      records_[id - 2].smooth(f32(plain));
      publish(id);
      return;
    }
    setNormalized(id, v);
  }
  touched_ |= 1u << id;
}

void model::setArchiveRate(double normalized) {
  setNormalized(4, normalized);
  // The bits keep the value as given, while normalized_ holds the clamped one.
  archiveRate_ = std::bit_cast<uint32_t>(f32(normalized));
  touched_ |= 1u << 4;
  reported_[4] = normalized_[4];
}

void model::editFrequency2008(uint32_t id, double normalized) {
  const double plain = ranges_[id].denormalize(normalized);
  records_[id - 2].setDirect(f32(plain));
  publish(id);
}

void model::publish(uint32_t id) {
  touched_ |= 1u << id;
  // The control shows where the record ended up, not what was sent. A record outside the range
  // shows as 0 or 1, yet settings2008() still plays it unclamped.
  setNormalized(id, ranges_[id].normalize(records_[id - 2].plain()));
  reported_[id] = normalized_[id];
}

void model::restore(uint8_t mask, uint32_t archiveRateBits,
                    const std::array<std::pair<uint64_t, float>, 2>& records) {
  if (edition_ == 3) {
    for (size_t i = 0; i < 2; ++i) {
      records_[i].history = records[i].first;
      // A stored value that differs from the second half of the history can only be a direct edit,
      // so it is rebuilt as one. normalized_ and reported_ are not updated here.
      if (static_cast<uint32_t>(records[i].first >> 32) ==
          std::bit_cast<uint32_t>(records[i].second)) {
        records_[i].direct.reset();
      } else {
        records_[i].direct = frequencyRecord::edit{records[i].first, records[i].second};
      }
    }
  }
  archiveRate_ = archiveRateBits;
  touched_ = mask;
}

settings model::settings2008() const {
  settings s = {100, 70, 440, 1600, 0, 5};
  for (uint32_t i = 0; i < 6; ++i) {
    // Untouched controls play the fixed values above, whatever position they show.
    if ((touched_ & (1u << i)) == 0) continue;
    if (i == 2 || i == 3) {
      s[i] = records_[i - 2].plain();
    } else {
      s[i] = f32(ranges_[i].denormalize(normalized_[i]));
    }
  }
  return s;
}

void model::updateSettings() {
  const uint32_t mask = touched_;
  std::array<float, 6> values;
  for (size_t i = 0; i < 6; ++i) values[i] = f32(normalized_[i]);
  if (edition_ == 0) {
    float v = std::bit_cast<float>(archiveRate_);
    if (v == 0 && (mask & 16) == 0) v = defaultNormalized_[4];
    values[4] = v;
  }
  // A stage count of zero forces a configure on a fresh engine. A NaN archive rate never compares
  // equal, so it configures again on each call.
  if (engine_.stages != 0) {
    bool same = mask == lastTouched_;
    for (size_t i = 0; i < 6; ++i) same = same && values[i] == lastNormalized_[i];
    if (same) return;
  }
  lastNormalized_ = values;
  lastTouched_ = mask;
  settings s = {30, 30, 300, 1000, 0.1f, 5};
  for (uint32_t i = 0; i < 6; ++i) {
    // An untouched control at its default uses the exact constant instead of a value rounded
    // through the curve.
    if (!(values[i] == defaultNormalized_[i]) || (mask & (1u << i)) != 0)
      s[i] = releasedPlain(i, values[i]);
  }
  engine_.configure(s);
}

void model::process(std::span<const std::span<float>> inputs,
                    std::span<const std::span<float>> outputs) {
  const size_t channels = std::min({size_t{2}, inputs.size(), outputs.size()});
  size_t samples = 0;
  if (channels > 0) {
    samples = std::min(inputs[0].size(), outputs[0].size());
    if (channels == 2) samples = std::min({samples, inputs[1].size(), outputs[1].size()});
  }
  if (edition_ == 3) {
    engine08_.configure(settings2008());
    for (size_t i = 0; i < samples; ++i) {
      // Both channels feed one engine in turn, sharing its memory and feedback, and each call
      // advances the sweep. Swapping the loops would change the output.
      for (size_t ch = 0; ch < channels; ++ch) outputs[ch][i] = engine08_.sample(inputs[ch][i]);
    }
    phase_ = engine08_.phase;
  } else {
    updateSettings();
    for (size_t i = 0; i < samples; ++i) {
      const float c = engine_.coefficient();
      std::array<float, 2> in{};
      // The whole frame is read before anything is written, so an output that shares a buffer with
      // the other channel's input does no harm.
      for (size_t ch = 0; ch < channels; ++ch) in[ch] = inputs[ch][i];
      for (size_t ch = 0; ch < channels; ++ch)
        outputs[ch][i] = engine_.sample(static_cast<int>(ch), in[ch], c);
    }
    phase_ = engine_.phase;
  }
  for (size_t ch = 0; ch < outputs.size(); ++ch) {
    // Silences the unprocessed tail of the active channels and the whole of any extra output.
    const size_t from = ch < channels ? samples : 0;
    for (size_t i = from; i < outputs[ch].size(); ++i) outputs[ch][i] = 0;
  }
}

}  // namespace vortalis::reference
