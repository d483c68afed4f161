// The magnitude response of a plug-in class, measured through its process
// call as a host drives it: the sweep is held still by automating its Rate
// to the minimum, an impulse goes in, and the spectrum of what comes out is
// evaluated at logarithmically spaced frequencies. Drawn as a chart, or
// written as a table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "vortalis/options.h"

namespace velkin::tool {

// One measured sweep position.
struct ResponseCurve {
  std::string label;             // "sweep held at its start", "... at 50 % of its rise"
  std::vector<double> measured;  // dB, one per frequency
  std::vector<double> model;     // dB, one per frequency; empty without a model
};

struct ResponsePlot {
  std::string title;     // the class
  std::string settings;  // "Depth 30 %, Feedback 30 %, ..."
  std::vector<double> hz;
  std::vector<ResponseCurve> curves;
};

// What the response model needs to know of a measurement of the project's
// own classes.
struct ModelRequest {
  std::string className;  // one of the project's class names
  // Depth, Feedback, Minimum, Maximum, Rate, Stages: the values, their
  // defaults, and which of them --set changed.
  std::array<double, 6> normalized{}, defaultNormalized{};
  std::array<bool, 6> touched{};
  double hostRate = 0;
  int64_t heldAt = 0;  // frames the sweep ran from its start before it was held
  std::span<const double> hz;
};

// The model's levels in dB at request.hz, or nothing when there is no model
// for the class.
std::optional<std::vector<double>> ModelLevels(const ModelRequest& request);

// The frequencies of every plot: 20 Hz to 20 kHz (or half the rate) in
// steps of 1/48 octave, both ends included.
std::vector<double> PlotFrequencies(double rate);

// The level in dB at each frequency of an impulse response h to an impulse
// of the given amplitude.
std::vector<double> LevelsOf(std::span<const float> h, double amplitude, double rate,
                             std::span<const double> hz);

// Where things are in a response chart, in pixels.
struct PlotLayout {
  int width = 0, height = 0;
  int plotX = 0, plotY = 0, plotW = 0, plotH = 0;
  double lowHz = 0, highHz = 0;
  double bottomDb = 0, topDb = 0, stepDb = 0;
  double X(double hz) const;
  double Y(double db) const;
};
PlotLayout LayoutPlot(const ResponsePlot& plot);

image::RGBA DrawPlot(const ResponsePlot& plot);
// The table: "hz,measured_db,model_db" and, for further curves,
// ",measured_db_2,model_db_2" and so on; one row per frequency.
std::string PlotTable(const ResponsePlot& plot);

Error RunPlot(const PlotOptions& opts);

}  // namespace velkin::tool
