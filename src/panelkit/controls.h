// The widgets a panel builds from its control descriptions, and the value
// functions they share: snapping to steps, stepping, display text and the
// parsing of typed values with units and multipliers.
//
// [main thread] Used only by the panel that owns them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "panelkit/panel.h"

namespace velkin::panelkit {

inline constexpr double kBoxHeight = 24;
inline constexpr double kBoxRadius = 4;
inline constexpr double kStepWidth = 24;
inline constexpr double kDialRadius = 24;
inline constexpr double kHandleSize = 18;
inline constexpr double kSwitchWidth = 28;
inline constexpr double kSwitchHeight = 16;

// The common part of every widget.
struct Base {
  Common common;
  std::shared_ptr<param::Parameter> param;
  int steps = 0;  // <= 0: continuous
  double wheel = 0;

  double Snap(double v) const;
  double Moved(double v, double n) const;
  int Index(double v) const;
  double At(int i) const;
  std::string Shown(double v) const;
  std::string Editable(double v) const;
  // Typed text -> normalized value, or nothing when the text is not a value.
  std::optional<double> Parse(std::string_view text, double v) const;
  std::optional<double> Plain(std::optional<double> x) const;
  std::optional<double> Factor(std::string_view unit, double v) const;
  std::string Label() const;
  bool Enabled() const;
  double Reset() const;
};

// Splits a typed text into its leading number and the rest (white space removed).
std::pair<std::string, std::string> Split(std::string_view text);
// The choice texts of a selector or choice; given overrides the step count.
Result<std::vector<std::string>> Names(Base& base, const std::vector<std::string>& given);

enum class Kind { kDial, kHandle, kSelector, kChoice, kNumberField, kToggle };

class Widget {
 public:
  explicit Widget(Kind kind, Base base) : kind_(kind), base_(std::move(base)) {}
  virtual ~Widget() = default;

  Kind GetKind() const { return kind_; }
  Base& Data() { return base_; }
  const Base& Data() const { return base_; }

  virtual Part Hit(double x, double y) const = 0;
  virtual void Press(Panel& p, Part part, double x, double y) = 0;
  virtual bool Turn(Panel& p, double n) = 0;
  virtual void Enter(Panel& p) = 0;
  // The box of the value text field, if the widget has one.
  virtual std::optional<Rect> Field() const { return std::nullopt; }
  virtual void Paint(Canvas& cv, const Look& look) const = 0;
  // The names of a selector or choice.
  virtual const std::vector<std::string>* Choices() const { return nullptr; }
  // The box of a box-shaped widget.
  virtual Rect Box() const { return {}; }

 private:
  Kind kind_;
  Base base_;
};

class DialWidget final : public Widget {
 public:
  DialWidget(Base b, double x, double y, double r, double valueY)
      : Widget(Kind::kDial, std::move(b)), x_(x), y_(y), r_(r), valueY_(valueY) {}
  Part Hit(double x, double y) const override;
  void Press(Panel& p, Part part, double x, double y) override;
  bool Turn(Panel& p, double n) override;
  void Enter(Panel& p) override { p.Open(*this); }
  std::optional<Rect> Field() const override;
  void Paint(Canvas& cv, const Look& look) const override;

 private:
  double x_, y_, r_, valueY_;
};

class HandleWidget final : public Widget {
 public:
  HandleWidget(Base b, const Handle& h);
  Part Hit(double x, double y) const override;
  void Press(Panel& p, Part part, double x, double y) override;
  bool Turn(Panel& p, double n) override;
  void Enter(Panel& p) override { p.Open(*this); }
  std::optional<Rect> Field() const override;
  void Paint(Canvas& cv, const Look& look) const override;

  double ShownAt(double v) const;
  double ValueAt(double t) const;
  double AxisWidth() const { return w_; }
  void SetPanel(Panel* p) { panel_ = p; }

 private:
  double GripX(double v) const { return ShownAt(v) * w_ + x_; }
  double x_, y_, w_, gripW_, gripH_;
  std::function<double(double)> place_, at_;
  std::function<Point()> center_;
  Panel* panel_ = nullptr;
};

class RowWidget : public Widget {
 public:
  RowWidget(Kind k, Base b, Rect box, double labelX)
      : Widget(k, std::move(b)), box_(box), labelX_(labelX) {}
  Part Hit(double x, double y) const override;
  Rect Box() const override { return box_; }

 protected:
  void PaintLabel(Canvas& cv, const Look& look) const;
  Rect box_;
  double labelX_;
};

class SelectorWidget final : public RowWidget {
 public:
  SelectorWidget(Base b, Rect box, double labelX, std::vector<std::string> names)
      : RowWidget(Kind::kSelector, std::move(b), box, labelX), names_(std::move(names)) {}
  Part Hit(double x, double y) const override;
  void Press(Panel& p, Part part, double x, double y) override;
  bool Turn(Panel& p, double n) override;
  void Enter(Panel& p) override;
  void Paint(Canvas& cv, const Look& look) const override;
  const std::vector<std::string>* Choices() const override { return &names_; }

 private:
  std::vector<std::string> names_;
};

class ChoiceWidget final : public RowWidget {
 public:
  ChoiceWidget(Base b, Rect box, double labelX, std::vector<std::string> names)
      : RowWidget(Kind::kChoice, std::move(b), box, labelX), names_(std::move(names)) {}
  void Press(Panel& p, Part, double, double) override { p.OpenList(*this); }
  bool Turn(Panel& p, double n) override;
  void Enter(Panel& p) override { p.OpenList(*this); }
  void Paint(Canvas& cv, const Look& look) const override;
  const std::vector<std::string>* Choices() const override { return &names_; }

 private:
  std::vector<std::string> names_;
};

class NumberFieldWidget final : public RowWidget {
 public:
  NumberFieldWidget(Base b, Rect box, double labelX)
      : RowWidget(Kind::kNumberField, std::move(b), box, labelX) {}
  Part Hit(double x, double y) const override;
  void Press(Panel& p, Part part, double x, double y) override;
  bool Turn(Panel& p, double n) override;
  void Enter(Panel& p) override { p.Open(*this); }
  std::optional<Rect> Field() const override;
  void Paint(Canvas& cv, const Look& look) const override;
};

// Builds the widget of one description.
Result<std::unique_ptr<Widget>> Build(const Control& c, Base base);
const Common& CommonOf(const Control& c);

}  // namespace velkin::panelkit
