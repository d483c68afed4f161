// The demonstration panel attached to a recording window, with a clock the
// test advances and helpers that make window events in logical units.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "demo.h"
#include "panelkit/controls.h"
#include "panelkit/panel.h"
#include "support/expect_ok.h"

namespace velkin::panelkit::testing {

// Builds a registry, a recording parameter layer and a panel for each test, then attaches the
// panel to a recording window. Helpers turn coordinates and keys into native events, pass them to
// the panel and return whether it used them. Tests then read the results from the registry, the
// parameter log, the window's counters or the panel itself. Time moves just when a test calls
// Advance.
class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override { Make(DemoLayout()); }

  // May be called again within a test to swap the layout. Registry, parameters and panel are then
  // new, so earlier values, log and focus are gone, while the window's records and the clock carry
  // on.
  void Make(Layout layout) {
    reg = DemoRegistry();
    params = std::make_unique<RecordingParams>(*reg);
    auto p = Panel::New(params.get(), SourceOf(*reg), std::move(layout));
    ASSERT_OK(p);
    panel = std::move(*p);
    panel->now = [this] { return clock; };
    panel->Attach(&win);
  }

  void Advance(int ms) { clock += std::chrono::milliseconds(ms); }
  double N(uint32_t id) const { return reg->Get(id)->GetNormalized(); }
  // Writes straight to the registry, so nothing appears in the parameter log.
  void SetN(uint32_t id, double v) { reg->Get(id)->SetNormalized(v); }
  Widget& W(size_t i) { return *panel->Widgets()[i]; }

  static native::Event Pointer(native::EventKind k, double x, double y, native::Modifiers mods = 0,
                               native::Button b = native::kButtonLeft) {
    native::Event e;
    e.kind = k;
    e.x = x;
    e.y = y;
    e.button = b;
    e.mods = mods;
    return e;
  }
  bool Down(double x, double y, native::Button b = native::kButtonLeft) {
    return panel->Event(Pointer(native::EventKind::kPointerDown, x, y, 0, b));
  }
  bool Up(double x, double y) { return panel->Event(Pointer(native::EventKind::kPointerUp, x, y)); }
  bool MoveTo(double x, double y, native::Modifiers mods = 0) {
    return panel->Event(Pointer(native::EventKind::kPointerMove, x, y, mods));
  }
  // Returns whether the press was used and drops the release's answer. No time passes between the
  // two.
  bool Click(double x, double y) {
    bool used = Down(x, y);
    Up(x, y);
    return used;
  }
  bool Wheel(double x, double y, double notches, native::Modifiers mods = 0) {
    native::Event e = Pointer(native::EventKind::kWheel, x, y, mods, native::kButtonNone);
    e.wheelY = notches;
    return panel->Event(e);
  }
  bool Key(native::Key k, native::Modifiers mods = 0, int32_t rune = 0, uint32_t rawKey = 0) {
    native::Event e;
    e.kind = native::EventKind::kKeyDown;
    e.key = k;
    e.mods = mods;
    e.rune = rune;
    e.rawKey = rawKey;
    return panel->Event(e);
  }
  bool Type(char32_t c) { return Key(native::kKeyNone, 0, static_cast<int32_t>(c)); }
  void TypeText(std::u32string_view s) {
    for (char32_t c : s) Type(c);
  }
  // A Control+letter shortcut as the native window reports it.
  bool Ctrl(char letter) {
    // The rune is the control character, 3 for 'c', and the raw key keeps the letter. The sum
    // holds for lower-case letters.
    return Key(native::kKeyNone, native::kModControl, letter - 'a' + 1,
               static_cast<uint32_t>(letter));
  }

  // Positions on the demonstration layout.
  static constexpr double kDialX = 90, kDialY = 126;
  static constexpr double kAxisX = 200, kAxisY = 126, kAxisW = 240;
  // Left edge and width of the column of rows; the values below are the rows' top edges.
  static constexpr double kRowX = 560, kRowW = 180;
  static constexpr double kStagesY = 70, kModeY = 114, kGainY = 158;

  std::unique_ptr<param::Registry> reg;
  std::unique_ptr<RecordingParams> params;
  std::unique_ptr<Panel> panel;
  RecordingWindow win;
  Time clock{std::chrono::seconds(1000)};
};

}  // namespace velkin::panelkit::testing
