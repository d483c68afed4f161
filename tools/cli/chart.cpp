/*
 * Chooses where the ticks of a chart's axes fall, turns values into label text and draws the frame
 * around a plot.
 */
#include "cli/chart.h"

#include <cmath>

#include "base/format.h"

namespace velkin::tool::chart {

namespace {

// A tolerance for comparing tick frequencies with the axis ends.
bool Within(double v, double lo, double hi) {
  return v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9);
}

}  // namespace

std::vector<double> FrequencyTicks(double lo, double hi) {
  std::vector<double> out;
  // Rising decades and rising multiples give the ticks in ascending order. Powers of ten up to 1e5
  // are exact in a double, so the last decade is reached.
  for (double decade = 1; decade <= 1e5; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (Within(m * decade, lo, hi)) out.push_back(m * decade);
    }
  }
  return out;
}

std::vector<double> MinorFrequencyTicks(double lo, double hi) {
  std::vector<double> out;
  for (double decade = 1; decade <= 1e5; decade *= 10) {
    for (double m : {3.0, 4.0, 6.0, 7.0, 8.0, 9.0}) {
      if (Within(m * decade, lo, hi)) out.push_back(m * decade);
    }
  }
  return out;
}

std::string HzLabel(double hz) {
  if (hz >= 1000) return FormatShortest(hz / 1000) + "k";
  return FormatShortest(hz);
}

double NiceStep(double range, int maxTicks, bool allowThirds) {
  if (!(range > 0) || maxTicks < 1) return 1;
  const double raw = range / maxTicks;
  // For a range of 50 in 10 steps raw is 5 and decade 1, which gives 5, or 6 with allowThirds.
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  static constexpr double kPlainSteps[] = {1, 2, 5, 10};
  static constexpr double kThirdSteps[] = {1, 2, 3, 6, 10};
  if (allowThirds) {
    for (double m : kThirdSteps) {
      if (m * decade >= raw * (1 - 1e-9)) return m * decade;
    }
  }
  for (double m : kPlainSteps) {
    if (m * decade >= raw * (1 - 1e-9)) return m * decade;
  }
  return 10 * decade;
}

std::string StepLabel(double v, double step) {
  // Step 0.05 gives 1.30, rounded up to 2 decimals; the 1e-9 keeps a rounding error in log10 from
  // adding one to a step like 0.001.
  int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
  return Sprintf(Sprintf("%%.%df", decimals), v);
}

void Frame(panelkit::Canvas& c, double x, double y, double w, double h, panelkit::Color ink) {
  // The horizontal edges include the corners, so no pixel is painted twice.
  c.Fill({x - 1, y - 1, w + 2, 1}, ink);
  c.Fill({x - 1, y + h, w + 2, 1}, ink);
  c.Fill({x - 1, y, 1, h}, ink);
  c.Fill({x + w, y, 1, h}, ink);
}

}  // namespace velkin::tool::chart
