#include "vortalis/engines/studio_dsp.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vortalis {

namespace {

// One-pole glides reach 63 % of a jump in this time (95 % in three times
// it): long enough that a jump of any control is heard as a glide, short
// enough to follow a knob.
constexpr double kGlideSeconds = 0.010;
// Bypass crossfades linearly over this time; a Stages change fades the
// sections it adds or removes over the other.
constexpr double kBypassSeconds = 0.005;
constexpr double kStageFadeSeconds = 0.020;
// A glide this close to its target ends on it, so that a resting control
// plays exactly its value (Depth 0 % is then exactly the dry signal).
constexpr double kSnap = 1e-12;
// A constant added to each chain's input keeps its state away from
// subnormal numbers when the input falls silent: the chain settles on this
// (inaudible) level instead of decaying towards zero forever.
constexpr double kAntiDenormal = 1e-20;

constexpr double kTwoPi = 6.283185307179586;

double Clamp(double v, double lo, double hi) {
  return std::min(std::max(v, lo), hi);
}

// ---- two lanes: left and right ----

using V = __m128d;

inline V Splat(double v) {
  return _mm_set1_pd(v);
}
inline V Add(V a, V b) {
  return _mm_add_pd(a, b);
}
inline V Sub(V a, V b) {
  return _mm_sub_pd(a, b);
}
inline V Mul(V a, V b) {
  return _mm_mul_pd(a, b);
}
inline V Abs(V a) {
  return _mm_andnot_pd(_mm_set1_pd(-0.0), a);
}
// Where mask is set a, elsewhere b.
inline V Select(V mask, V a, V b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
inline V Limit(V v, double limit) {
  return _mm_min_pd(_mm_max_pd(v, Splat(-limit)), Splat(limit));
}

// The rounded triangle at phases p (cycles, 0..1).
inline V RoundedTriangle(V p) {
  const V folded = Sub(Splat(0.5), Abs(Sub(Add(p, p), Splat(1.0))));
  const V curve = Mul(Add(folded, folded), Sub(Splat(1.0), Abs(folded)));
  return Add(curve, Splat(0.5));
}

// 0.5 - 0.5 cos(2 pi p) as 0.5 - 0.5 sin(2 pi v) with v = |p - 1/2| - 1/4 in
// -1/4..1/4, from sine's Taylor series to x^15 (error below 1e-9), summed in
// Estrin's order.
inline V RaisedCosine(V p) {
  const V x = Mul(Sub(Abs(Sub(p, Splat(0.5))), Splat(0.25)), Splat(kTwoPi));
  const V x2 = Mul(x, x);
  const V x4 = Mul(x2, x2);
  const V x8 = Mul(x4, x4);
  const V p01 = Add(Splat(1.0), Mul(Splat(-1.0 / 6.0), x2));
  const V p23 = Add(Splat(1.0 / 120.0), Mul(Splat(-1.0 / 5040.0), x2));
  const V p45 = Add(Splat(1.0 / 362880.0), Mul(Splat(-1.0 / 39916800.0), x2));
  const V p67 = Add(Splat(1.0 / 6227020800.0), Mul(Splat(-1.0 / 1307674368000.0), x2));
  const V low = Add(p01, Mul(p23, x4));
  const V high = Add(p45, Mul(p67, x4));
  const V s = Mul(Add(low, Mul(high, x8)), x);
  return Sub(Splat(0.5), Mul(Splat(0.5), s));
}

// 2^x for |x| < 2^30: x = r + t with r the nearest integer (from the
// classic 1.5 * 2^52 rounding) and t in -1/2..1/2; 2^r goes into the
// exponent, 2^t comes from its Taylor series to t^7 (relative error below
// 1e-8), summed in Estrin's order so that the terms are computed side by side.
inline V Exp2(V x) {
  const V magic = Splat(6755399441055744.0);
  const V shifted = Add(x, magic);
  const V t = Sub(x, Sub(shifted, magic));
  constexpr double kLn2 = 0.6931471805599453;
  constexpr double k1 = kLn2, k2 = k1 * kLn2 / 2, k3 = k2 * kLn2 / 3, k4 = k3 * kLn2 / 4;
  constexpr double k5 = k4 * kLn2 / 5, k6 = k5 * kLn2 / 6, k7 = k6 * kLn2 / 7;
  const V t2 = Mul(t, t);
  const V t4 = Mul(t2, t2);
  const V p01 = Add(Splat(1.0), Mul(Splat(k1), t));
  const V p23 = Add(Splat(k2), Mul(Splat(k3), t));
  const V p45 = Add(Splat(k4), Mul(Splat(k5), t));
  const V p67 = Add(Splat(k6), Mul(Splat(k7), t));
  const V low = Add(p01, Mul(p23, t2));
  const V high = Add(p45, Mul(p67, t2));
  const V fraction = Add(low, Mul(high, t4));
  // The integer sits in the low bits of shifted; 1023 + r shifted into the
  // exponent field is 2^r.
  const __m128i r = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(magic));
  const __m128i scale = _mm_slli_epi64(_mm_add_epi64(r, _mm_set1_epi64x(1023)), 52);
  return Mul(fraction, _mm_castsi128_pd(scale));
}

// The loop's largest pole radius for coefficient c >= 0, k sections and loop
// gain g: every pole z of 1 - g z^-1 A(z)^k has |z| <= rho where
// rho ((rho - c) / (1 - c rho))^k = g, because |z^-1 A(z)^k| on a circle
// of radius r > c is largest at z = r, and that largest value falls as r
// grows. The left side rises from 0 at rho = c to 1 at rho = 1.
double PoleRadius(double c, int k, double g) {
  if (!(g > 0)) return c;
  double lo = c, hi = 1;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    const double f = mid * std::pow((mid - c) / (1 - c * mid), k);
    (f < g ? lo : hi) = mid;
  }
  return hi;
}

}  // namespace

double StudioLfo(LfoShape shape, double phase) {
  const V p = Splat(phase);
  const V v = shape == LfoShape::kSine ? RaisedCosine(p) : RoundedTriangle(p);
  return _mm_cvtsd_f64(v);
}

double StudioCoefficient(double frequency, double sampleRate) {
  const double d = frequency * (2 / sampleRate);
  return (1 - d) / (1 + d);
}

namespace {

// The ends of the sweep in log2 Hz.
std::array<double, 2> SweepEnds(const StudioSettings& s, double sampleRate) {
  const double top = std::max(kStudioLowestHz, std::min(kStudioHighestHz, 0.5 * sampleRate));
  const auto end = [&](double hz) {
    if (!(hz >= kStudioLowestHz)) hz = kStudioLowestHz;  // NaN too
    return std::log2(std::min(hz, top));
  };
  return {end(s.minimum), end(s.maximum)};
}

}  // namespace

double StudioSweep(const StudioSettings& s, double sampleRate, double lfo) {
  const auto [lo, hi] = SweepEnds(s, sampleRate);
  return _mm_cvtsd_f64(Exp2(Splat(lo + lfo * (hi - lo))));
}

double StudioLoopGain(double feedback) {
  if (!(feedback > 0)) return 0;
  return kStudioMaxLoopGain * std::min(feedback, 100.0) * 0.01;
}

int64_t StudioTailSamples(const StudioSettings& s, double sampleRate) {
  if (!(sampleRate > 0)) return 0;
  const auto [lo, hi] = SweepEnds(s, sampleRate);
  const double c = std::max(0.0, StudioCoefficient(std::exp2(std::min(lo, hi)), sampleRate));
  const int k = std::clamp(s.stages, 1, kStudioMaxStages);
  const double g = StudioLoopGain(s.feedback);
  const double rho = PoleRadius(c, k, g);
  if (!(rho > 0)) return k + 1;
  if (rho >= 1) return INT32_MAX;
  // The ring is taken to stay below 2^k / (1 - g) * C(n + k, k) (1 - rho)^k
  // rho^n of the input's level: up to k + 1 modes at radius rho and below,
  // close together, each started by at most 1 / (1 - g) of the input. That
  // is an estimate, not a proof (the sweep makes the chain time-varying);
  // the tests hold it against the measured ring at the extremes, where it
  // leaves a margin of 1.2 to 6 (far more for one section with feedback). The tail is
  // the n from which it stays below 1e-6 (-120 dB).
  const double logStart = k * std::log(2.0) - std::log(1 - g) + std::log(1e6);
  const double logRho = std::log(rho);
  const double log1mRho = std::log(1 - rho);
  const auto logBound = [&](double n) {
    double logChoose = 0;  // log C(n + k, k), without lgamma and its shared signgam
    for (int i = 1; i <= k; ++i) logChoose += std::log((n + i) / i);
    return logStart + logChoose + k * log1mRho + n * logRho;
  };
  // The bound peaks near n = k rho / (1 - rho) and falls from there on.
  double lo2 = std::max(0.0, k * rho / (1 - rho));
  double hi2 = lo2 + 1;
  while (logBound(hi2) > 0 && hi2 < 1e12) hi2 = lo2 + 2 * (hi2 - lo2);
  if (logBound(lo2) <= 0) return static_cast<int64_t>(std::ceil(lo2)) + k + 1;
  for (int i = 0; i < 200 && hi2 - lo2 > 0.5; ++i) {
    const double mid = 0.5 * (lo2 + hi2);
    (logBound(mid) > 0 ? lo2 : hi2) = mid;
  }
  const double n = std::ceil(hi2) + k + 1;
  return n >= INT32_MAX ? INT32_MAX : static_cast<int64_t>(n);
}

// ---- the engine ----

void StudioPhaser::Reset(double sampleRate, const StudioSettings& s) {
  rate_ = sampleRate > 0 ? sampleRate : 48000;
  glideKeep_ = std::exp(-1 / (kGlideSeconds * rate_));
  bypassStep_ = 1 / std::max(1.0, kBypassSeconds * rate_);
  fadeStep_ = 1 / std::max(1.0, kStageFadeSeconds * rate_);
  memory_.fill(0);
  last_.fill(0);
  phase_ = 0;
  lastTempo_ = 120;
  full_ = std::clamp(s.stages, 1, kStudioMaxStages);
  fading_ = 0;
  weight_ = weightTarget_ = 1;
  SetTargets(s);
  StepTargets(HostPosition{});
  value_ = target_;
  active_ = activeTarget_;
}

void StudioPhaser::SetTargets(const StudioSettings& s) {
  settings_ = s;
  const auto [lo, hi] = SweepEnds(s, rate_);
  target_[kDepth] = std::isnan(s.depth) ? 0 : Clamp(s.depth, 0, 100) * 0.01;
  target_[kGain] = StudioLoopGain(s.feedback);
  target_[kLogMin] = lo;
  target_[kLogMax] = hi;
  target_[kSpread] = std::isnan(s.spread) ? 0 : Clamp(s.spread, 0, 180) / 360;
  target_[kSineMix] = s.shape == LfoShape::kSine ? 1 : 0;
  activeTarget_ = s.bypass ? 0 : 1;
  // kStep follows the host in StepTargets.
}

void StudioPhaser::SetPhase(double cycles) {
  if (!std::isfinite(cycles)) return;
  phase_ = cycles - std::floor(cycles);
  if (phase_ >= 1) phase_ = 0;
}

bool StudioPhaser::Gliding() const {
  return value_ != target_ || active_ != activeTarget_ || fading_ != 0;
}

void StudioPhaser::StepTargets(const HostPosition& host) {
  const int sync = std::clamp(settings_.sync, 0, static_cast<int>(kSyncNotes.size()) - 1);
  if (sync == 0) {
    const double hz = std::isfinite(settings_.rate) ? Clamp(settings_.rate, 0, 100) : 0;
    target_[kStep] = hz / rate_;
    return;
  }
  const double quarters = kSyncNotes[static_cast<size_t>(sync)].quarters;
  const bool tempoKnown = std::isfinite(host.tempo) && host.tempo > 0;
  if (tempoKnown) lastTempo_ = host.tempo;
  target_[kStep] = lastTempo_ / (60 * rate_ * quarters);
  if (host.playing && tempoKnown && host.hasQuarters && std::isfinite(host.quarters)) {
    // Locked: the phase is where the host's position puts it, at once, and
    // the step exact, so the phase at the next block's start agrees.
    const double cycles = host.quarters / quarters;
    phase_ = cycles - std::floor(cycles);
    if (phase_ >= 1) phase_ = 0;
    value_[kStep] = target_[kStep];
  }
}

void StudioPhaser::UpdateStages() {
  const int wanted = std::clamp(settings_.stages, 1, kStudioMaxStages);
  if (fading_ != 0) {
    // Mid-fade: head back or on; a further change waits for its end.
    weightTarget_ = wanted > full_ ? 1 : 0;
    return;
  }
  if (wanted > full_) {
    // The new sections start from silence at weight 0.
    for (int i = full_; i < wanted; ++i) {
      memory_[static_cast<size_t>(2 * i)] = 0;
      memory_[static_cast<size_t>(2 * i + 1)] = 0;
    }
    fading_ = wanted - full_;
    weight_ = 0;
    weightTarget_ = 1;
  } else if (wanted < full_) {
    fading_ = full_ - wanted;
    full_ = wanted;
    weight_ = 1;
    weightTarget_ = 0;
  }
}

void StudioPhaser::Process(const float* inL, const float* inR, float* outL, float* outR,
                           size_t frames, const HostPosition& host) {
  StepTargets(host);
  UpdateStages();
  const bool sineMoving = value_[kSineMix] != target_[kSineMix];
  const int shapeMode = sineMoving ? 2 : (target_[kSineMix] == 1 ? 1 : 0);
  const bool fade = fading_ != 0;
  switch (shapeMode * 2 + (fade ? 1 : 0)) {
    case 0:
      Run<0, false>(inL, inR, outL, outR, frames);
      break;
    case 1:
      Run<0, true>(inL, inR, outL, outR, frames);
      break;
    case 2:
      Run<1, false>(inL, inR, outL, outR, frames);
      break;
    case 3:
      Run<1, true>(inL, inR, outL, outR, frames);
      break;
    case 4:
      Run<2, false>(inL, inR, outL, outR, frames);
      break;
    default:
      Run<2, true>(inL, inR, outL, outR, frames);
      break;
  }
  for (int i = 0; i < kGlides; ++i) {
    if (std::fabs(value_[i] - target_[i]) <= kSnap) value_[i] = target_[i];
  }
  if (fading_ != 0 && weight_ == weightTarget_) {
    if (weight_ == 1) full_ += fading_;
    fading_ = 0;
    weight_ = weightTarget_ = 1;
  }
  // The loop is bounded, so this never fires on finite input; it keeps a
  // fault from sounding forever.
  for (double& m : memory_) {
    if (!std::isfinite(m)) {
      memory_.fill(0);
      last_.fill(0);
      break;
    }
  }
}

template <int kShapeMode, bool kFade>
void StudioPhaser::Run(const float* inL, const float* inR, float* outL, float* outR,
                       size_t frames) {
  if (frames == 0) return;
  std::array<double, kGlides> v = value_;
  const std::array<double, kGlides> t = target_;
  const double keep = glideKeep_;
  double active = active_;
  const double activeTarget = activeTarget_;
  const double bypassStep = bypassStep_;
  double weight = weight_;
  const double weightTarget = weightTarget_;
  const double fadeStep = fadeStep_;
  const int full = full_;
  const int fading = fading_;
  double phase = phase_;
  const V twoOverRate = Splat(2 / rate_);
  const V one = Splat(1.0);
  const V finite = Splat(DBL_MAX);
  V last = _mm_load_pd(last_.data());
  double* mem = memory_.data();

  // What the chain needs of a sample besides its input: the glides moved
  // one step, the sweep's coefficient for both channels from the LFO, then
  // the LFO moved on.
  struct Control {
    V c;
    double gain, wet, weight;
  };
  const auto control = [&]() {
    for (int j = 0; j < kGlides; ++j) v[j] = t[j] + keep * (v[j] - t[j]);
    active += Clamp(activeTarget - active, -bypassStep, bypassStep);
    if constexpr (kFade) weight += Clamp(weightTarget - weight, -fadeStep, fadeStep);
    V p = _mm_set_pd(phase + v[kSpread], phase);
    p = Sub(p, _mm_and_pd(_mm_cmpge_pd(p, one), one));
    V lfo;
    if constexpr (kShapeMode == 0) {
      lfo = RoundedTriangle(p);
    } else if constexpr (kShapeMode == 1) {
      lfo = RaisedCosine(p);
    } else {
      const V tri = RoundedTriangle(p);
      lfo = Add(tri, Mul(Splat(v[kSineMix]), Sub(RaisedCosine(p), tri)));
    }
    const V logHz = Add(Splat(v[kLogMin]), Mul(lfo, Splat(v[kLogMax] - v[kLogMin])));
    const V d = Mul(Exp2(logHz), twoOverRate);
    phase += v[kStep];
    if (phase >= 1) phase -= std::floor(phase);
    return Control{.c = _mm_div_pd(Sub(one, d), Add(one, d)),
                   .gain = v[kGain],
                   .wet = v[kDepth] * active,
                   .weight = weight};
  };

  // The control path of the next sample is computed a sample ahead: its
  // long chain of dependent operations (LFO, 2^x, division) then overlaps
  // with the chain of sections instead of preceding it.
  Control next = control();
  for (size_t n = 0; n < frames; ++n) {
    const Control now = next;
    if (n + 1 < frames) next = control();
    const V c = now.c;

    // The input pair, non-finite samples heard as 0.
    const V in = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inL + n), _mm_load_ss(inR + n)));
    const V dry = _mm_and_pd(in, _mm_cmple_pd(Abs(in), finite));

    // The chain. The first section is written so that the path from the
    // previous output is one product and one sum: c x + m = (c in + m) + (c g) y.
    const V g = Splat(now.gain);
    const V in0 = Add(dry, Splat(kAntiDenormal));
    const V x = Add(in0, Mul(g, last));
    V y = Add(Add(Mul(c, in0), _mm_load_pd(mem)), Mul(Mul(c, g), last));
    _mm_store_pd(mem, Limit(Sub(Mul(c, y), x), kStateLimit));
    for (int i = 1; i < full; ++i) {
      double* m = mem + 2 * i;
      const V out = Add(Mul(c, y), _mm_load_pd(m));
      _mm_store_pd(m, Limit(Sub(Mul(c, out), y), kStateLimit));
      y = out;
    }
    if constexpr (kFade) {
      const V w = Splat(now.weight);
      for (int i = full; i < full + fading; ++i) {
        double* m = mem + 2 * i;
        const V out = Add(Mul(c, y), _mm_load_pd(m));
        _mm_store_pd(m, Limit(Sub(Mul(c, out), y), kStateLimit));
        y = Add(y, Mul(w, Sub(out, y)));
      }
    }
    last = y;

    // Dry plus wet; with no wet at all exactly the dry input.
    const V wet = Splat(now.wet);
    const V mixed = Limit(Add(dry, Mul(wet, y)), FLT_MAX);
    const V out = Select(_mm_cmpeq_pd(wet, _mm_setzero_pd()), dry, mixed);
    const __m128 f = _mm_cvtpd_ps(out);
    _mm_store_ss(outL + n, f);
    _mm_store_ss(outR + n, _mm_shuffle_ps(f, f, 1));
  }
  value_ = v;
  active_ = active;
  weight_ = weight;
  phase_ = phase;
  _mm_store_pd(last_.data(), last);
}

}  // namespace vortalis
