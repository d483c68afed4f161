// A host for editor views without VST 3: an EditorContext whose timers,
// resize requests and parameter edits are recorded and driven by the test.
#pragma once

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/editor/editor.h"

namespace velkin::editorkit::testing {

using framework::EditorContext;
using framework::EditorHooks;
using framework::EditorParameters;
using framework::EditorSize;
using framework::StopFunc;
using framework::TickFunc;

// Parameter store that keeps values by id and logs each edit call as text in call order, for
// example "begin 1", "perform 1 0.3", "end 1". It does not check that a begin came before a
// perform, so a test has to read the order from the log.
class FakeParams : public EditorParameters {
 public:
  std::optional<double> Normalized(uint32_t id) override {
    auto it = values.find(id);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  Error BeginEdit(uint32_t id) override {
    log.push_back("begin " + std::to_string(id));
    // The attempt is logged even when a preset beginError makes the call fail.
    return beginError;
  }
  Error PerformEdit(uint32_t id, double v) override {
    char text[64];
    std::snprintf(text, sizeof text, "perform %u %g", id, v);
    log.push_back(text);
    values[id] = v;
    return {};
  }
  Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 matches only at the start of a line, so "begin 1" counts "begin 12" as
    // well.
    for (const std::string& s : log) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  std::map<uint32_t, double> values{{1, 0.25}, {2, 0.5}};
  std::vector<std::string> log;
  Error beginError;
};

class FakeHost {
 public:
  struct Timer {
    std::chrono::nanoseconds interval;
    TickFunc tick;
    int stops = 0;
  };

  // The hooks capture this, so the host must outlive every context made from it.
  EditorContext Context() {
    EditorHooks h;
    h.resize = [this](EditorSize s) -> Error {
      resizes.push_back(s);
      if (onResize) onResize(s);
      return resizeError;
    };
    h.startTimer = [this](std::chrono::nanoseconds interval, TickFunc tick) -> Result<StopFunc> {
      // Runs before the error check and before the timer is recorded, so a test can act while the
      // start is still in progress.
      if (duringStartTimer) duringStartTimer();
      if (timerError) return std::unexpected(timerError);
      auto t = std::make_shared<Timer>(Timer{interval, std::move(tick), 0});
      timers.push_back(t);
      if (log) log->push_back("timer started");
      // The closure shares ownership of the timer, so stops keeps counting repeated calls; only
      // the first is logged.
      return StopFunc([this, t] {
        if (t->stops++ == 0 && log) log->push_back("timer stopped");
      });
    };
    h.sized = [this](EditorSize s) { sized.push_back(s); };
    return EditorContext(params, std::move(h));
  }

  // Ticks every timer that was never stopped; returns how many ticked.
  int Tick() {
    int n = 0;
    // Iterating over a copy lets a tick start new timers, which wait for the next call. A timer
    // stopped earlier in the same round is skipped, because stops is read at its turn.
    auto round = timers;
    for (auto& t : round) {
      if (t->stops == 0) {
        t->tick();
        n++;
      }
    }
    return n;
  }
  int Live() const {
    int n = 0;
    for (auto& t : timers) n += t->stops == 0;
    return n;
  }

  std::shared_ptr<FakeParams> params = std::make_shared<FakeParams>();
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<EditorSize> resizes;
  std::vector<EditorSize> sized;  // what the view said its window's size became
  Error resizeError;
  Error timerError;
  std::function<void(EditorSize)> onResize;
  std::function<void()> duringStartTimer;
  std::vector<std::string>* log = nullptr;
};

}  // namespace velkin::editorkit::testing
