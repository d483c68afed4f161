// What the spectrogram and the response plot share: the picture's colours,
// frequency ticks on a logarithmic axis, and round steps for linear axes.
// [main thread], the tool's only one.
#pragma once

#include <string>
#include <vector>

#include "panelkit/canvas.h"
#include "panelkit/theme.h"

namespace velkin::tool::chart {

// The frequencies labelled on a logarithmic axis from lo to hi (both
// included when they are ticks): 20, 50, 100, 200, 500, 1k, 2k, 5k, 10k, 20k.
std::vector<double> FrequencyTicks(double lo, double hi);
// Lighter lines between the labelled ones: 30, 40, 60, 70, 80, 90, 300, ...
std::vector<double> MinorFrequencyTicks(double lo, double hi);
// "50", "500", "1k", "2.5k", "20k".
std::string HzLabel(double hz);

// The smallest of 1, 2, 5 × 10^k (and 3, 6 when allowThirds, as for
// decibels) that splits range into at most maxTicks steps.
double NiceStep(double range, int maxTicks, bool allowThirds = false);
// v with as many decimals as step needs ("0.25", "2", "-12").
std::string StepLabel(double v, double step);

// Text sizes and colours of every chart.
inline constexpr double kTitleSize = 15, kLabelSize = 12, kSmallSize = 11;
inline constexpr panelkit::Color kGrid = panelkit::Rgb(0x2C2C30);
inline constexpr panelkit::Color kGridMajor = panelkit::Rgb(0x45454B);

// A one-pixel frame just outside the rectangle x, y, w, h.
void Frame(panelkit::Canvas& c, double x, double y, double w, double h, panelkit::Color ink);

}  // namespace velkin::tool::chart
