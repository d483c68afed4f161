// A demonstration panel for the toolkit's tests: a dial, a handle, a
// selector, a choice and a number field over a small parameter registry,
// with parameters that record every edit and a window that records every
// request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/editor/editor.h"
#include "framework/param/param.h"
#include "panelkit/panel.h"

namespace velkin::panelkit::testing {

inline constexpr uint32_t kDepth = 1;      // dial, 0 … 100 %, continuous, default 50
inline constexpr uint32_t kFrequency = 2;  // handle, 0 … 1000 Hz, continuous, default 300
inline constexpr uint32_t kStages = 3;     // selector, 1 … 5, 4 steps, default 1
inline constexpr uint32_t kMode = 4;       // choice, Sine / Triangle / Square
inline constexpr uint32_t kGain = 5;       // number field, −12 … 12 dB, 24 steps, default 0

// The registry of the demonstration, every parameter at its default.
std::unique_ptr<param::Registry> DemoRegistry();

// The layout: 768 × 240 logical units, title "Demo".
Layout DemoLayout();

// Parameter access over a registry; every call is logged as
// "begin ID", "perform ID VALUE" (%g) or "end ID".
class RecordingParams : public framework::EditorParameters {
 public:
  explicit RecordingParams(const param::Registry& r) : registry(r) {}
  std::optional<double> Normalized(uint32_t id) override;
  Error BeginEdit(uint32_t id) override;
  Error PerformEdit(uint32_t id, double v) override;
  Error EndEdit(uint32_t id) override;
  int Count(const std::string& prefix) const;

  const param::Registry& registry;
  std::vector<std::string> log;
  Error beginError;
};

// A window that records what the panel asks of it.
class RecordingWindow : public Window {
 public:
  bool Capture() override;
  void ReleaseCapture() override { captured = false; }
  void Focus() override { ++focusRequests; }
  void TakeFocus() override {
    ++focusTakes;
    holdsFocus = true;
  }
  bool ReturnFocus() override {
    ++focusReturns;
    const bool held = holdsFocus;
    holdsFocus = false;
    return held;
  }
  void Invalidate() override { ++invalidations; }
  bool OpenList(double x, double y, double width, double height) override;
  void InvalidateList() override { ++listPaints; }
  void CloseList() override { listOpen = false; }
  void SetClipboardText(std::string_view text) override { clipboard = std::string(text); }
  void RequestClipboardText() override { ++clipboardRequests; }

  bool allowCapture = true;
  bool allowList = true;
  bool captured = false;
  bool listOpen = false;
  double listX = 0, listY = 0, listW = 0, listH = 0;
  int focusRequests = 0;
  int focusTakes = 0;
  int focusReturns = 0;
  bool holdsFocus = false;
  int invalidations = 0;
  int listPaints = 0;
  int clipboardRequests = 0;
  std::string clipboard;
};

}  // namespace velkin::panelkit::testing
