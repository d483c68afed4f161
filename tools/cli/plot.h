// The magnitude response of a plug-in class, measured through its process
// call as a host drives it: the sweep is held still by automating its Rate
// to the minimum, an impulse goes in, and the spectrum of what comes out is
// evaluated at logarithmically spaced frequencies. Drawn as a chart, or
// written as a table. [main thread]
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "cli/options.h"
#include "vortalis/engines/studio_dsp.h"
#include "vortalis/response/response.h"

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

// The response model of the project's own classes, fed with what the
// measured instance's engine hears.
class ResponseModel {
 public:
  // The model for an instance of className that saved state; nothing for a
  // class that is not the project's own. Errors: the state does not restore
  // into this build's processor of that class.
  [[nodiscard]] static Result<std::optional<ResponseModel>> Of(const std::string& className,
                                                               std::span<const uint8_t> state,
                                                               double hostRate);

  // The six settings the engine hears: Depth, Feedback, Minimum, Maximum,
  // Rate, Stages.
  const std::array<float, 6>& Heard() const { return heard_; }
  // A heard value as the plug-in writes values.
  static std::string Text(float plain);

  // The levels in dB at hz of the first output channel, the sweep held after
  // heldAt frames of the given number of channels.
  std::vector<double> Levels(int64_t heldAt, int32_t channels, std::span<const double> hz) const;
  // The frames the sweep takes from Minimum to Maximum; nothing when it
  // stands still.
  std::optional<double> RiseFrames(int32_t channels) const;

 private:
  ResponseModel() = default;
  // How far the LFO's phase moves in one frame.
  uint64_t StepPerFrame(int32_t channels) const;
  // The Studio engine's left-channel LFO phase (cycles) when the impulse
  // arrives: its own engine runs the measurement's silence, the sweep
  // slowed to the lowest Rate after heldAt frames.
  double StudioPhaseAtImpulse(int64_t heldAt) const;

  std::array<float, 6> heard_{};
  vortalis::ModelSetup setup_;
  // The Studio edition's: what its engine hears, the same with the sweep
  // held, the phase it starts from and the host rate.
  bool studio_ = false;
  vortalis::StudioSettings studioHeard_, studioHeld_;
  double studioStart_ = 0, hostRate_ = 0;
};

// Silent frames between the sweep's hold and the impulse of a measurement.
inline constexpr int64_t kPlotSettleFrames = 4096;

// Whether the class is one of the project's own, which the model knows.
bool HasResponseModel(const std::string& className);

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

[[nodiscard]] Error RunPlot(const PlotOptions& opts);

}  // namespace velkin::tool
