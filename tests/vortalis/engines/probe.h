// Measures the steady-state complex response of a linear sample-by-sample
// filter at one frequency, for checking engines against closed forms.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace vortalis::testing {

// filter maps one input sample to one output sample. The frequency is
// 2 pi cycles / period radians per sample; the result H is such that the
// input cos(w n) yields |H| cos(w n + arg H).
inline std::complex<double> measureResponse(const std::function<double(double)>& filter, int cycles,
                                            int period, int settlePeriods = 40) {
  const double w = 2 * std::numbers::pi * cycles / period;
  for (int n = 0; n < settlePeriods * period; ++n) filter(std::cos(w * n));
  std::complex<double> sum;
  for (int n = 0; n < period; ++n) {
    const double y = filter(std::cos(w * n));
    sum += y * std::polar(1.0, -w * n);
  }
  return sum * (2.0 / period);
}

}  // namespace vortalis::testing
