// The stomp-box panel's fixed geometry in logical units of its 768 × 512
// face, the logarithmic 20 Hz–20 kHz axis shared by the grips and the
// response screen, and the display text of every control.
//
// Everything here is a pure function of its arguments, so the editor, its
// painter and the command-line tool agree on where things are without a
// window. [any thread]
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vortalis {

inline constexpr double kEditorWidth = 768;
inline constexpr double kEditorHeight = 512;
inline constexpr double kKnobY = 127;
inline constexpr double kKnobRadius = 56;
inline constexpr double kKnobNameY = 200;
inline constexpr double kKnobValueY = 219;
inline constexpr double kAxisX = 134;      // the axis runs from x 134 ...
inline constexpr double kAxisWidth = 496;  // ... to x 630
inline constexpr double kGripY = 397;
inline constexpr double kGripWidth = 31;
inline constexpr double kGripHeight = 27;
inline constexpr double kRangeNameY = 422;
inline constexpr double kRangeValueY = 437;
inline constexpr double kRangeLabelDistance = 104;  // least gap between the two grip labels
inline constexpr double kStagesX = 164;
inline constexpr double kStagesY = 456;
inline constexpr double kStagesWidth = 440;
inline constexpr double kStagesHeight = 42;
inline constexpr double kAxisLowest = 20;          // Hz at the axis' left end
inline constexpr double kAxisHighestRatio = 1000;  // right end = 20 × 1000 Hz

// The x of a knob's centre for the controls that are knobs (Depth, Feedback,
// Rate); nothing for the others.
std::optional<double> KnobX(uint32_t id);

// Position of a frequency on the axis, 0 … 1: 0 at 20 Hz and below (NaN too),
// 1 at 20 kHz and above.
double Place(double frequency);

// The x on the panel of a frequency: kAxisX + kAxisWidth × Place(frequency).
double AxisX(double frequency);

// The frequency at a panel x, the inverse of AxisX inside the axis (and its
// continuation outside it).
double FrequencyAt(double x);

// The grips' x for the heard settings (depth, feedback, minimum, maximum,
// rate, stages): Minimum first, Maximum second.
std::array<double, 2> Grips(const std::array<float, 6>& heard);

// The x of the two grips' labels: the grips' x, pushed apart symmetrically
// when they are closer than kRangeLabelDistance.
std::array<double, 2> RangeLabels(const std::array<float, 6>& heard);

// The text shown under a control for a plain value: "33.4 %", "0.10 Hz", "2",
// "300 Hz", "1e+06 Hz"; for the Studio edition's further controls "1/4
// dotted", "90°", "Sine", "On".
std::string ValueText(uint32_t id, double plain);

}  // namespace vortalis
