/*
 * Supplies the registry, the layout and the two recorders that the panel tests run on. The layout
 * names its parameters only by id, so the ids must be the ones the registry holds. RecordingParams
 * logs the edit calls and writes performed values into the registry, where a test can read them
 * back. RecordingWindow keeps requests in public fields and can be told to refuse the pointer
 * capture or the list.
 */
#include "demo.h"

#include <cmath>
#include <cstdio>

namespace velkin::panelkit::testing {

namespace {

param::FormatFunc Whole() {
  return [](double plain) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", plain);
    return std::string(text);
  };
}

}  // namespace

std::unique_ptr<param::Registry> DemoRegistry() {
  auto r = std::make_unique<param::Registry>();
  auto depth = param::New(kDepth, "Depth").Unit("%").Range(0, 100).Default(50);
  depth.Formatter(Whole(), nullptr);
  auto freq = param::New(kFrequency, "Frequency").Unit("Hz").Range(0, 1000).Default(300);
  freq.Formatter(Whole(), nullptr);
  auto stages = param::New(kStages, "Stages").Range(1, 5).Steps(4).Default(1);
  auto mode =
      param::Choice(kMode, "Mode", {{0, "Sine", {}}, {1, "Triangle", {}}, {2, "Square", {}}});
  auto gain = param::New(kGain, "Gain").Unit("dB").Range(-12, 12).Steps(24).Default(0);
  std::vector<std::shared_ptr<param::Parameter>> all = {depth.Build(), freq.Build(), stages.Build(),
                                                        mode.Build(), gain.Build()};
  // The default is held in normalized form, so it goes straight into SetNormalized; frequency 300
  // of 1000 starts at 0.3.
  for (auto& p : all) p->SetNormalized(p->defaultValue);
  if (Error err = r->Add(all)) std::fprintf(stderr, "demo registry: %s\n", err.Message().c_str());
  return r;
}

Layout DemoLayout() {
  Layout l;
  l.title = "Demo";
  l.width = 768;
  l.height = 240;
  Dial depth;
  depth.common.id = kDepth;
  depth.x = 90;
  depth.y = 126;
  depth.radius = 36;
  Handle freq;
  freq.common.id = kFrequency;
  freq.x = 200;
  freq.y = 126;
  freq.w = 240;
  Selector stages;
  stages.common.id = kStages;
  stages.x = 560;
  stages.y = 70;
  stages.w = 180;
  stages.labelX = 490;
  ChoiceBox mode;
  mode.common.id = kMode;
  mode.x = 560;
  mode.y = 114;
  mode.w = 180;
  mode.labelX = 490;
  NumberBox gain;
  gain.common.id = kGain;
  gain.x = 560;
  gain.y = 158;
  gain.w = 180;
  gain.labelX = 490;
  l.controls = {depth, freq, stages, mode, gain};
  return l;
}

std::optional<double> RecordingParams::Normalized(uint32_t id) {
  auto p = registry.Get(id);
  if (!p) return std::nullopt;
  return p->GetNormalized();
}

Error RecordingParams::BeginEdit(uint32_t id) {
  log.push_back("begin " + std::to_string(id));
  return beginError;
}

Error RecordingParams::PerformEdit(uint32_t id, double v) {
  char text[64];
  std::snprintf(text, sizeof text, "perform %u %g", id, v);
  log.push_back(text);
  // An unknown id is still logged but changes no value, and the call succeeds either way.
  if (auto p = registry.Get(id)) p->SetNormalized(v);
  return {};
}

Error RecordingParams::EndEdit(uint32_t id) {
  log.push_back("end " + std::to_string(id));
  return {};
}

int RecordingParams::Count(const std::string& prefix) const {
  int n = 0;
  // Searching from position 0 only matches at the start of an entry. "begin" counts edits of all
  // parameters, "begin 5" those of ids that start with 5.
  for (const std::string& s : log) n += s.rfind(prefix, 0) == 0;
  return n;
}

bool RecordingWindow::Capture() {
  captured = allowCapture;
  return allowCapture;
}

bool RecordingWindow::OpenList(double x, double y, double width, double height) {
  if (!allowList) return false;
  listOpen = true;
  listX = x;
  listY = y;
  listW = width;
  listH = height;
  return true;
}

}  // namespace velkin::panelkit::testing
