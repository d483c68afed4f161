#include "vortalis/response.h"

#include <algorithm>
#include <cmath>

#include "vortalis/dsp.h"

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

std::complex<double> Response::Cascade(std::complex<double> c, std::complex<double> z) const {
  const std::complex<double> one(1, 0);
  const std::complex<double> a = (c - z) / (one - c * z);
  if (!early) {
    std::complex<double> w = one;
    for (int32_t i = 0; i < stages; ++i) w *= a;
    return w;
  }
  // The 2008 chain, step for step: its sections hand on their state in a
  // rotated order, which makes every pass but the last a different filter.
  std::complex<double> w = a * a * a;
  std::complex<double> s = c * w;
  for (int32_t i = 0; i < stages; ++i) {
    const std::complex<double> n = (s - z * w) / (one - c * z);
    w = i == stages - 1 ? a * n : c * n / (one + c * z);
    s = n - c * w;
  }
  return a * w;
}

double Response::Decibels(double frequency, int channel) const {
  const std::complex<double> c(coefficient, 0);
  // The chain inside the feedback loop with its one-step delay.
  const auto wet = [&](std::complex<double> z) {
    const std::complex<double> w = Cascade(c, z);
    return w / (1.0 - feedback * z * w);
  };
  std::complex<double> h;
  if (!early) {
    const double f = std::min(frequency / rate, 0.5);
    const double theta = -6.283185307179586 * f;
    h = wet({std::cos(theta), std::sin(theta)});
  } else {
    // The chain steps at `rate`, twice per frame, on a signal that holds each
    // frame's sample for two steps; the first channel keeps the even steps'
    // output, the second the odd ones'. Holding weighs the tone by (1 + z)
    // and creates its image at -z; picking every second step folds the two
    // together.
    const double f = std::min(frequency / rate, 0.25);
    const double theta = -6.283185307179586 * f;
    const std::complex<double> z(std::cos(theta), std::sin(theta));
    const std::complex<double> tone = wet(z) * (1.0 + z);
    const std::complex<double> image = wet(-z) * (1.0 - z);
    h = channel == 0 ? 0.5 * (tone + image) : 0.5 * (tone - image) / z;
  }
  const std::complex<double> out = 1.0 + depth * h;
  const double x = std::hypot(out.real(), out.imag()) * gain;
  if (x > 1e-9) return std::log(x) * 0.4342944819032518 * 20;
  return -180;
}

}  // namespace vortalis
