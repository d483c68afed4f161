/*
 * Computes a stereo phaser sample by sample in double precision: an LFO sweeps a chain of
 * first-order allpass sections whose output feeds back one sample later and is added to the input.
 * Process turns the settings into targets once per call, and the running values glide towards
 * them. Reset must come first, as it sets the rate and puts the values on their targets. Glides
 * and stage fades are closed only at the end of a call, so the block size affects the result.
 */
#include "studio_reference.h"

#include <algorithm>
#include <cmath>

namespace vortalis::studioref {

namespace {

constexpr double kPi = 3.141592653589793;

struct Targets {
  double depth, gain, lowLog, highLog, spread, sine, wet;
};

// Returns log2 of the frequency, so glides and the sweep move evenly in octaves. The outer max
// keeps the clamp's upper end from falling below 20.
double LimitHz(double hz, double rate) {
  const double top = std::max(20.0, std::min(20000.0, rate / 2));
  return std::log2(std::clamp(hz, 20.0, top));
}

// Full feedback gives a loop gain of 0.95, below 1 so that the ring dies away; a spread of 180
// becomes half a cycle.
Targets TargetsOf(const StudioSettings& s, double rate) {
  return {std::clamp(s.depth, 0.0, 100.0) / 100,
          0.95 * std::clamp(s.feedback, 0.0, 100.0) / 100,
          LimitHz(s.minimum, rate),
          LimitHz(s.maximum, rate),
          std::clamp(s.spread, 0.0, 180.0) / 360,
          s.shape == LfoShape::kSine ? 1.0 : 0.0,
          s.bypass ? 0.0 : 1.0};
}

double ShapeValue(double p, double sineWeight) {
  // The rounded triangle: |2p - 1| folded about 1/2, parabolic turns.
  const double u = 0.5 - std::fabs(2 * p - 1);
  // Rises from 0 at p = 0 (u = -0.5) through 0.5 at p = 0.25 to 1 at p = 0.5, with zero slope at
  // both turns.
  const double triangle = 2 * u * (1 - std::fabs(u)) + 0.5;
  const double sine = (1 - std::cos(2 * kPi * p)) / 2;
  return triangle + sineWeight * (sine - triangle);
}

// Lands exactly on the goal, which the equality test that ends a stage fade relies on.
double Towards(double value, double goal, double most) {
  if (value < goal) return std::min(value + most, goal);
  return std::max(value - most, goal);
}

}  // namespace

void Model::Reset(double sampleRate, const StudioSettings& s) {
  *this = Model{};
  rate = sampleRate;
  settings = s;
  const Targets t = TargetsOf(s, rate);
  depth = t.depth;
  gain = t.gain;
  lowLog = t.lowLog;
  highLog = t.highLog;
  spread = t.spread;
  sine = t.sine;
  wet = t.wet;
  stages = std::clamp(s.stages, 1, kStudioMaxStages);
  step = s.sync == 0 ? s.rate / rate
                     : 120.0 / 60 / rate / kSyncNotes[static_cast<size_t>(s.sync)].quarters;
}

void Model::Process(const std::vector<float>& inL, const std::vector<float>& inR,
                    std::vector<float>& outL, std::vector<float>& outR, const HostPosition& host) {
  const Targets t = TargetsOf(settings, rate);
  // The LFO: a rate, or a note value at the host's tempo (the last one known
  // when it gives none), its phase set from the host's position while it plays.
  double stepGoal = settings.rate / rate;
  if (settings.sync != 0) {
    const double quarters = kSyncNotes[static_cast<size_t>(settings.sync)].quarters;
    if (host.tempo > 0) tempo = host.tempo;
    stepGoal = tempo / 60 / rate / quarters;
    if (host.playing && host.tempo > 0 && host.hasQuarters) {
      const double cycles = host.quarters / quarters;
      phase = cycles - std::floor(cycles);
      // Taken at once, without a glide, so the phase keeps the host's tempo through the whole
      // block.
      step = stepGoal;
    }
  }
  // Stages: one fade at a time; a fade in progress turns back when the count
  // asked for is no longer above the sections at full weight.
  const int wanted = std::clamp(settings.stages, 1, kStudioMaxStages);
  if (extra > 0) {
    weightGoal = wanted > stages ? 1 : 0;
  } else if (wanted > stages) {
    // Joining sections start from silence, not from what an earlier use left in them.
    for (auto& ch : state) std::fill(ch.begin() + stages, ch.begin() + wanted, 0.0);
    extra = wanted - stages;
    weight = 0;
    weightGoal = 1;
  } else if (wanted < stages) {
    extra = stages - wanted;
    stages = wanted;
    weight = 1;
    weightGoal = 0;
  }

  const double keep = std::exp(-1 / (kGlideSeconds * rate));
  const auto glide = [keep](double& v, double goal) { v = goal + keep * (v - goal); };
  for (size_t n = 0; n < inL.size(); ++n) {
    glide(depth, t.depth);
    glide(gain, t.gain);
    glide(lowLog, t.lowLog);
    glide(highLog, t.highLog);
    glide(spread, t.spread);
    glide(step, stepGoal);
    glide(sine, t.sine);
    wet = Towards(wet, t.wet, 1 / (kBypassSeconds * rate));
    if (extra > 0) weight = Towards(weight, weightGoal, 1 / (kFadeSeconds * rate));

    for (int ch = 0; ch < 2; ++ch) {
      double p = phase + (ch == 1 ? spread : 0);
      if (p >= 1) p -= 1;
      const double lfo = ShapeValue(p, sine);
      const double hz = std::exp2(lowLog + lfo * (highLog - lowLog));
      // For 1000 Hz at a rate of 48000, d is about 0.0417 and c is 0.92; at half the rate c is 0.
      const double d = 2 * hz / rate;
      const double c = (1 - d) / (1 + d);

      float in = (ch == 0 ? inL : inR)[n];
      if (!std::isfinite(in)) in = 0;
      auto& m = state[static_cast<size_t>(ch)];
      double u = in + gain * previous[static_cast<size_t>(ch)];
      for (int i = 0; i < stages + extra; ++i) {
        const double y = c * u + m[static_cast<size_t>(i)];
        m[static_cast<size_t>(i)] = c * y - u;
        u = i < stages ? y : u + weight * (y - u);
      }
      // Taken before depth and wet, so the loop keeps running through bypass and at depth 0.
      previous[static_cast<size_t>(ch)] = u;
      const double out = in + depth * wet * u;
      (ch == 0 ? outL : outR)[n] = static_cast<float>(out);
    }
    phase += step;
    if (phase >= 1) phase -= std::floor(phase);
  }
  // Glides end on their targets; a fade that arrived ends.
  for (auto [v, goal] : {std::pair<double*, double>{&depth, t.depth},
                         {&gain, t.gain},
                         {&lowLog, t.lowLog},
                         {&highLog, t.highLog},
                         {&spread, t.spread},
                         {&step, stepGoal},
                         {&sine, t.sine}}) {
    // The exponential glide slows as it nears its goal; the snap makes it exact, so a depth of 0
    // then adds nothing to the input.
    if (std::fabs(*v - goal) <= 1e-12) *v = goal;
  }
  if (extra > 0 && weight == weightGoal) {
    if (weight == 1) stages += extra;
    extra = 0;
    weight = weightGoal = 1;
  }
}

}  // namespace vortalis::studioref
