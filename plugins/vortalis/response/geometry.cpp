#include "vortalis/response/geometry.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "vortalis/engines/studio_dsp.h"
#include "vortalis/processor/control_ids.h"

namespace vortalis {
namespace {

// Knob centres by control ID, fixed before any editor exists. NaN marks the
// controls that are not knobs.
constexpr std::array<double, 6> kKnobXs = {208, 384, NAN, NAN, 560, NAN};

// Non-finite values as the other display texts of the product spell them.
std::optional<std::string> NonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return std::nullopt;
}

std::string Printf1(const char* format, double v) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The shortest plain decimal (never an exponent) that reads back as v.
std::string ShortestPlain(double v) {
  if (auto t = NonFinite(v)) return *t;
  char buf[400];  // the longest fixed form of a double is 309 digits and a sign
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

std::optional<double> KnobX(uint32_t id) {
  if (id >= kKnobXs.size() || std::isnan(kKnobXs[id])) return std::nullopt;
  return kKnobXs[id];
}

double Place(double frequency) {
  if (!(frequency > kAxisLowest)) return 0;
  return std::min(std::log(frequency / kAxisLowest) / std::log(kAxisHighestRatio), 1.0);
}

double AxisX(double frequency) {
  return kAxisX + kAxisWidth * Place(frequency);
}

double FrequencyAt(double x) {
  return kAxisLowest * std::pow(kAxisHighestRatio, (x - kAxisX) / kAxisWidth);
}

std::array<double, 2> Grips(const std::array<float, 6>& heard) {
  return {AxisX(heard[kMinId]), AxisX(heard[kMaxId])};
}

std::array<double, 2> RangeLabels(const std::array<float, 6>& heard) {
  std::array<double, 2> x = Grips(heard);
  const size_t left = x[1] < x[0] ? 1 : 0;  // on a tie Minimum is the left one
  const size_t right = 1 - left;
  const double gap = x[right] - x[left];
  if (gap < kRangeLabelDistance) {
    const double d = (kRangeLabelDistance - gap) / 2;
    x[left] -= d;
    x[right] += d;
  }
  return x;
}

std::string ValueText(uint32_t id, double plain) {
  switch (id) {
    case kDepthId:
    case kFeedbackId:
      return ShortestPlain(std::round(plain * 10) / 10) + " %";
    case kRateId:
      if (auto t = NonFinite(plain)) return *t + " Hz";
      return Printf1("%.2f", plain) + " Hz";
    case kSyncId: {
      if (auto t = NonFinite(plain)) return *t;
      const double i = std::nearbyint(plain);
      if (i < 0 || i >= static_cast<double>(kSyncNotes.size())) return Printf1("%.0f", i);
      return kSyncNotes[static_cast<size_t>(i)].name;
    }
    case kSpreadId:
      if (auto t = NonFinite(plain)) return *t + "°";
      return Printf1("%.0f", plain) + "°";
    case kShapeId:
      return plain >= 0.5 ? "Sine" : "Rounded triangle";
    case kBypassId:
      return plain >= 0.5 ? "On" : "Off";
    case kStagesId:
      if (auto t = NonFinite(plain)) return *t;
      // The default rounding mode rounds ties to even, as the engine counts stages.
      return Printf1("%.0f", std::nearbyint(plain));
    default:
      if (auto t = NonFinite(plain)) return *t + " Hz";
      // printf rounds the exact binary value, so ties go to even.
      if (std::fabs(plain) >= 1e6) return Printf1("%.3g", plain) + " Hz";
      return Printf1("%.0f", plain) + " Hz";
  }
}

}  // namespace vortalis
