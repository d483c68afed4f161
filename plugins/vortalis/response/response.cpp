#include "vortalis/response/response.h"

#include <algorithm>
#include <cmath>

#include "vortalis/engines/dsp.h"

namespace vortalis {
namespace {

constexpr double kDesignRate = 44100;

}  // namespace

double HostRateOf(const ModelSetup& setup) {
  return setup.hostRate == 0 ? kDesignRate : setup.hostRate;
}

double EngineRate(const ModelSetup& setup) {
  return setup.designAtHostRate ? HostRateOf(setup) : kDesignRate;
}

double Sweep(const ModelSetup& setup, const std::array<float, 6>& settings, uint32_t phase) {
  double low = settings[2];
  double high = settings[3];
  if (!setup.early) {
    // The released engine limits both ends to its Nyquist frequency; the 2008
    // engine has no limit.
    const double nyquist = 0.5 * EngineRate(setup);
    low = std::min(low, nyquist);
    high = std::min(high, nyquist);
  }
  return static_cast<double>(LfoValue(phase)) * (high - low) + low;
}

Response ResponseAt(const ModelSetup& setup, const std::array<float, 6>& settings, uint32_t phase) {
  Response r;
  r.rate = HostRateOf(setup);
  r.stages = static_cast<int32_t>(std::nearbyint(static_cast<double>(settings[5])));
  r.depth = settings[0] * 0.01;
  r.feedback = settings[1] * 0.01;
  if (setup.early) {
    // The 2008 engine runs its one chain for each channel in turn, so it
    // steps twice per stereo frame.
    r.gain = 1.1;
    r.rate = 2 * HostRateOf(setup);
    r.early = true;
  }
  const double d = 2 * Sweep(setup, settings, phase) / EngineRate(setup);
  r.coefficient = (1 - d) / (1 + d);
  return r;
}

namespace {

// Complex arithmetic written out: every value here is finite, so the
// runtime's scaled division and its infinity checks buy nothing, and the
// division through one reciprocal of the denominator's squared magnitude is
// accurate to a few units in the last place.
struct Cx {
  double re;
  double im;
};

Cx operator+(Cx a, Cx b) {
  return {a.re + b.re, a.im + b.im};
}
Cx operator-(Cx a, Cx b) {
  return {a.re - b.re, a.im - b.im};
}
Cx operator*(Cx a, Cx b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Cx operator*(double k, Cx a) {
  return {k * a.re, k * a.im};
}
Cx operator/(Cx a, Cx b) {
  const double q = 1 / (b.re * b.re + b.im * b.im);
  return {(a.re * b.re + a.im * b.im) * q, (a.im * b.re - a.re * b.im) * q};
}

constexpr Cx kOne{1, 0};

// The all-pass chain's transfer for a coefficient c at z.
Cx Chain(Cx c, Cx z, int32_t stages, bool early) {
  const Cx cz = c * z;
  const Cx a = (c - z) / (kOne - cz);
  if (!early) {
    Cx w = kOne;
    for (int32_t i = 0; i < stages; ++i) w = w * a;
    return w;
  }
  // The 2008 chain, step for step: its sections hand on their state in a
  // rotated order, which makes every pass but the last a different filter.
  const Cx down = kOne / (kOne - cz);
  const Cx up = kOne / (kOne + cz);
  Cx w = a * a * a;
  Cx s = c * w;
  for (int32_t i = 0; i < stages; ++i) {
    const Cx n = (s - z * w) * down;
    w = i == stages - 1 ? a * n : c * n * up;
    s = n - c * w;
  }
  return a * w;
}

}  // namespace

std::complex<double> Response::Cascade(std::complex<double> c, std::complex<double> z) const {
  const Cx w = Chain({c.real(), c.imag()}, {z.real(), z.imag()}, stages, early);
  return {w.re, w.im};
}

Response::Tone Response::ToneAt(double frequency) const {
  // The 2008 model is read up to half the frame rate, a quarter of its own.
  const double f = std::min(frequency / rate, early ? 0.25 : 0.5);
  const double theta = -6.283185307179586 * f;
  return {std::cos(theta), std::sin(theta)};
}

double Response::Decibels(double frequency, int channel) const {
  return Decibels(ToneAt(frequency), channel);
}

double Response::Decibels(const Tone& tone, int channel) const {
  const Cx c{coefficient, 0};
  const Cx z{tone.re, tone.im};
  // The chain inside the feedback loop with its one-step delay.
  const auto wet = [&](Cx at) {
    const Cx w = Chain(c, at, stages, early);
    return w / (kOne - feedback * at * w);
  };
  Cx h;
  if (!early) {
    // With the chain's numerator and denominator kept apart, w = N / D, the
    // output 1 + depth·w / (1 - feedback·z·w) is (Q + depth·N) / Q with
    // Q = D - feedback·z·N, and its squared magnitude needs one division.
    const Cx top = c - z;
    const Cx bottom = kOne - c * z;
    Cx n = kOne, d = kOne;
    for (int32_t i = 0; i < stages; ++i) {
      n = n * top;
      d = d * bottom;
    }
    const Cx q = d - feedback * z * n;
    const Cx sum = q + depth * n;
    const double power =
        (sum.re * sum.re + sum.im * sum.im) / (q.re * q.re + q.im * q.im) * (gain * gain);
    if (power > 1e-18) return 10 * std::log10(power);
    return -180;
  } else {
    // The chain steps at `rate`, twice per frame, on a signal that holds each
    // frame's sample for two steps; the first channel keeps the even steps'
    // output, the second the odd ones'. Holding weighs the tone by (1 + z)
    // and creates its image at -z; picking every second step folds the two
    // together.
    const Cx tone = wet(z) * (kOne + z);
    const Cx image = wet({-z.re, -z.im}) * (kOne - z);
    h = channel == 0 ? 0.5 * (tone + image) : 0.5 * (tone - image) / z;
  }
  const Cx out = kOne + depth * h;
  // 20·log10 of the magnitude times the gain, from the squared magnitude.
  const double power = (out.re * out.re + out.im * out.im) * (gain * gain);
  if (power > 1e-18) return 10 * std::log10(power);
  return -180;
}

}  // namespace vortalis
