// The vortalis command line: what each command was asked to do, parsed and
// checked before anything is loaded, so that a mistake costs one line on
// standard error and nothing else. [main thread]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velkin::tool {

// A point in time as typed: "1.5" or "1.5s" (seconds), "250ms", "44100smp"
// (samples). Samples stay exact; seconds become samples at the host rate.
struct Time {
  double seconds = 0;
  int64_t samples = -1;  // >= 0 when given in samples
  int64_t ToSamples(double rate) const;
  bool operator==(const Time&) const = default;
};
[[nodiscard]] Result<Time> ParseTime(std::string_view text);

// --set NAME=TEXT
struct Assignment {
  std::string name, text;
  bool operator==(const Assignment&) const = default;
};
// --automate NAME=T1:V1,T2:V2,...
struct AutomationPoint {
  Time at;
  std::string text;
  bool operator==(const AutomationPoint&) const = default;
};
struct Automation {
  std::string name;
  std::vector<AutomationPoint> points;
  bool operator==(const Automation&) const = default;
};
[[nodiscard]] Result<Assignment> ParseAssignment(std::string_view arg);
[[nodiscard]] Result<Automation> ParseAutomation(std::string_view arg);

// --block N | --block random: random sizes from 1 to 512 drawn from --seed.
struct BlockPlan {
  int32_t size = 512;
  bool random = false;
  // The largest block the plan can ask for (the host's maxSamplesPerBlock).
  int32_t Max() const { return random ? kRandomMax : size; }
  static constexpr int32_t kRandomMax = 512;
  static constexpr int32_t kLargest = 65536;
};
[[nodiscard]] Result<BlockPlan> ParseBlock(std::string_view text);

struct ListOptions {
  std::string bundle;     // empty: the default bundle
  std::string className;  // empty: classes only; "all": every class
};

struct RenderOptions {
  std::string bundle;
  std::string className;       // empty: the module's first class
  std::optional<double> rate;  // the host rate; default: the input's
  BlockPlan block;
  uint32_t seed = 1;
  std::vector<Assignment> sets;
  std::vector<Automation> automations;
  std::string stateIn, stateOut;
  Time tail;             // silence processed after the input ends
  std::string input;     // empty when generating
  std::string generate;  // "noise" or "chord"
  Time length{5, -1};    // of a generated input
  int bits = 0;          // output sample format; 0: the format's default
  std::string output;
  std::string spectrogram;  // a PNG of the output's spectrogram, when not empty
  bool quiet = false;
};

struct BenchOptions {
  std::string bundle;
  std::string className;
  int32_t block = 512;
  double rate = 48000;
  Time length{10, -1};  // audio processed per round
  int rounds = 5;
};

struct SpectrogramOptions {
  std::string input, output;
};

struct PlotOptions {
  std::string bundle;
  std::string className;
  double rate = 44100;  // the host rate of the measurement
  std::vector<Assignment> sets;
  std::string stateIn;
  int positions = 1;  // sweep positions measured, evenly spread over 1 / Rate seconds
  bool csv = false;   // text instead of a picture
  std::string output;
};

struct ShotOptions {
  std::string bundle;
  std::string className;
  std::vector<Assignment> sets;
  std::string stateIn;
  double scale = 0;    // the content scale factor given to the editor; 0: none given
  Time time{0.5, -1};  // how long the editor ticks before the picture is taken
  std::string output;
};

struct Command {
  enum class Kind { kHelp, kList, kRender, kBench, kSpectrogram, kPlot, kShot } kind = Kind::kHelp;
  ListOptions list{};
  RenderOptions render{};
  BenchOptions bench{};
  SpectrogramOptions spectrogram{};
  PlotOptions plot{};
  ShotOptions shot{};
};

// Parses everything after the program name. Errors are one line, naming the
// offending argument.
[[nodiscard]] Result<Command> ParseCommandLine(std::span<const std::string_view> args);

// The help text.
std::string Usage();

}  // namespace velkin::tool
