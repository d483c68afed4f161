/*
 * Turns control descriptions into widgets and supplies their value arithmetic, hit testing, input
 * handling and painting. Base works on normalized values from 0 to 1: it snaps them to the
 * parameter's steps, formats them for display and parses typed text back. Build fills in defaults,
 * settles the choice names and then moves the Base into the widget. From there Hit names the part
 * under the pointer, Press acts on that part, and Turn moves the value by a signed amount, all
 * reading and writing values through the Panel. Paint draws from the Look it is given, back to
 * front, because shapes are opaque.
 */
#include "panelkit/controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace velkin::panelkit {

namespace {

// The result points into the same characters as s, so it is valid only as long as they are.
std::string_view Trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string NoSpace(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') out += c;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The bytes go through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    unsigned char x = a[i], y = b[i];
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The whole of s as a decimal float64 (a leading "+" allowed).
std::optional<double> ParseFloat(std::string_view s) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Stopping before the end counts as failure, so "12x" is refused rather than read as 12. A
  // number out of range fails through ec.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

double RoundHalfAway(double x) {
  return std::round(x);
}

Rect Grow(Rect r, double d) {
  return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d};
}

}  // namespace

double Base::Snap(double v) const {
  double c = std::clamp(v, 0.0, 1.0);
  // NaN is passed on rather than turned into a number, so callers such as Index must test for it.
  if (std::isnan(v)) c = v;
  if (steps <= 0) return c;
  // With 4 steps, 0.6 becomes 2.4, rounds to 2 and gives 0.5.
  return RoundHalfAway(c * steps) / steps;
}

double Base::Moved(double v, double n) const {
  if (steps <= 0) return Snap(Snap(v) + n / 100);
  return Snap(Snap(v) + n / steps);
}

int Base::Index(double v) const {
  if (steps <= 0) return 0;
  double s = Snap(v);
  // Converting NaN to an int is undefined, so it maps to the first index.
  if (std::isnan(s)) return 0;
  return static_cast<int>(RoundHalfAway(s * steps));
}

// The inverse of Index for i from 0 to steps. The result is not clamped, and without steps the
// divisor is 1 to avoid dividing by zero.
double Base::At(int i) const {
  return static_cast<double>(i) / (steps <= 0 ? 1 : steps);
}

std::string Base::Label() const {
  return common.label.empty() ? param->name : common.label;
}

bool Base::Enabled() const {
  // An empty enabled callback counts as enabled, but a read-only parameter is disabled whatever
  // the callback says.
  return (param->flags & param::kIsReadOnly) == 0 && (!common.enabled || common.enabled());
}

double Base::Reset() const {
  return Snap(param->defaultValue);
}

std::string Base::Shown(double v) const {
  if (common.format) return common.format(v);
  std::string text(Trim(param->FormatValue(v)));
  const std::string& unit = param->unit;
  // The unit is added only if the text does not already end with it: with the unit "%", "50"
  // becomes "50 %" while "50%" stays as it is.
  if (!unit.empty() && !(text.size() >= unit.size() &&
                         text.compare(text.size() - unit.size(), unit.size(), unit) == 0)) {
    text += " " + unit;
  }
  return text;
}

// The length of the number at the start of t: an optional sign, then digits
// optionally followed by a point or comma and more digits, or a point or comma
// followed by digits, then optionally an exponent ("e", "E", an optional sign
// and digits: 1e3 is typed as often as 1000); 0 when t does not start with one.
static size_t NumberPrefix(std::string_view t) {
  // These three helpers answer false past the end of t, so the scan below may look ahead without
  // its own bounds checks.
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  auto point = [&](size_t i) { return i < t.size() && (t[i] == '.' || t[i] == ','); };
  auto sign = [&](size_t i) { return i < t.size() && (t[i] == '+' || t[i] == '-'); };
  size_t i = 0;
  if (sign(i)) ++i;
  if (digit(i)) {
    while (digit(i)) ++i;
    if (point(i)) {
      ++i;
      while (digit(i)) ++i;
    }
  } else if (point(i) && digit(i + 1)) {
    i += 2;
    while (digit(i)) ++i;
  } else {
    return 0;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (sign(j)) ++j;
    // The exponent is taken only when a digit follows. "1e3" has length 3, but "3e" has length 1
    // and leaves the "e" to be read as a unit.
    if (digit(j)) {
      while (digit(j)) ++j;
      i = j;
    }
  }
  return i;
}

// Separates a leading number from the rest, whose inner spaces are dropped: " 1.5 k Hz" gives
// "1.5" and "kHz". Without a leading number the first string is empty.
std::pair<std::string, std::string> Split(std::string_view text) {
  std::string_view t = Trim(text);
  size_t n = NumberPrefix(t);
  return {std::string(t.substr(0, n)), NoSpace(t.substr(n))};
}

// Gives the number without its unit, or the whole shown text when that does not start with a
// number, as with "Off".
std::string Base::Editable(double v) const {
  std::string shown = Shown(v);
  auto [digits, rest] = Split(shown);
  return digits.empty() ? shown : digits;
}

// Takes a value in the parameter's own units and returns it normalized and snapped. A missing
// value, NaN and both infinities give nothing.
std::optional<double> Base::Plain(std::optional<double> x) const {
  if (!x || std::isnan(*x) || std::abs(*x) > std::numeric_limits<double>::max())
    return std::nullopt;
  return Snap(param->Normalize(*x));
}

std::optional<double> Base::Factor(std::string_view unit, double v) const {
  // The unit is the parameter's or, for a control whose display text
  // carries its own ("0.50 Hz" of a parameter without one), the shown one;
  // either is compared ignoring case, as are their kilo forms.
  const std::string& u = param->unit;
  const std::string shown = Split(Shown(v)).second;
  // The kilo forms must be tested before the plain units. If a "Hz" parameter is displayed in kHz,
  // a typed "kHz" also equals the shown unit, and testing that first would give 1 instead of 1000.
  if (EqualFold(unit, "k") || (!u.empty() && EqualFold(unit, "k" + u)) ||
      (!shown.empty() && EqualFold(unit, "k" + shown))) {
    return 1000;
  }
  if (unit.empty() || EqualFold(unit, u) || EqualFold(unit, shown)) return 1;
  // Seconds typed for a millisecond parameter: "2 s" becomes 2000.
  if (u == "ms" && unit == "s") return 1000;
  return std::nullopt;
}

std::optional<double> Base::Parse(std::string_view text, double v) const {
  // A custom parser replaces all the rules below, and its result is taken as a value in the
  // parameter's units, not a normalized one.
  if (common.parse) return Plain(common.parse(text));
  auto [digits, rest] = Split(text);
  if (!digits.empty()) {
    auto f = Factor(rest, v);
    if (!f) return std::nullopt;
    std::string number = digits;
    // ParseFloat knows only the point. Replacing one comma is enough, since NumberPrefix accepts
    // at most one separator.
    if (auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
    if (*f == 1) {
      // The parameter's own parser goes first, but only for an unscaled number, because it sees
      // the digits without their unit. Its result is already normalized, so it is snapped without
      // passing through Plain.
      if (auto n = param->ParseValue(number)) return Snap(*n);
    }
    auto x = ParseFloat(number);
    // A scaled number, or one the parameter did not accept, is converted here: "1.5k" becomes 1500
    // and is then normalized.
    return Plain(x ? std::optional<double>(*x * *f) : std::nullopt);
  }
  std::string t = NoSpace(text);
  // std::from_chars also reads words such as "inf" and "nan", which NumberPrefix does not treat as
  // numbers; they are refused here. Other words, such as a choice's name, go on to the parameter.
  if (ParseFloat(t)) return std::nullopt;
  if (auto n = param->ParseValue(t)) return Snap(*n);
  return std::nullopt;
}

Result<std::vector<std::string>> Names(Base& base, const std::vector<std::string>& given) {
  // Given names override the parameter's own step count: three names make 2 steps. This changes
  // the caller's Base, so it must happen before that Base is moved into a widget.
  if (!given.empty()) base.steps = static_cast<int>(given.size()) - 1;
  if (base.steps > 0) {
    if (!given.empty()) return given;
    std::vector<std::string> out;
    // Without given names, each of the steps + 1 positions is labelled with its display text. A
    // single given name leaves 0 steps and so ends in the error below.
    for (int i = 0; i <= base.steps; ++i)
      out.push_back(base.Shown(static_cast<double>(i) / base.steps));
    return out;
  }
  return std::unexpected(
      Error::New("panelkit: parameter " + Quote(base.param->name) + " has no choices"));
}

const Common& CommonOf(const Control& c) {
  // The explicit reference return type matters: a deduced one would copy the member and leave the
  // caller with a dangling reference.
  return std::visit([](const auto& d) -> const Common& { return d.common; }, c);
}

Result<std::unique_ptr<Widget>> Build(const Control& c, Base base) {
  if (const auto* d = std::get_if<Dial>(&c)) {
    double r = d->radius == 0 ? kDialRadius : d->radius;
    double vy = d->valueY == 0 ? d->y + r + 14 : d->valueY;
    return std::make_unique<DialWidget>(std::move(base), d->x, d->y, r, vy);
  }
  if (const auto* h = std::get_if<Handle>(&c)) {
    // The two functions map value to axis position and back, so one alone is refused. With
    // neither, HandleWidget's constructor uses the identity for both.
    if (static_cast<bool>(h->place) != static_cast<bool>(h->at)) {
      return std::unexpected(Error::New("panelkit: the axis of " + Quote(base.param->name) +
                                        " needs both Place and At"));
    }
    return std::make_unique<HandleWidget>(std::move(base), *h);
  }
  auto row = [&](const auto& d, Kind kind) -> Result<std::unique_ptr<Widget>> {
    Rect box{d.x, d.y, d.w, kBoxHeight};
    if (d.height > 0) box.h = d.height;
    // Chosen at compile time by whether the description has a choices member; a number box has
    // none, and its kind is not consulted.
    if constexpr (requires { d.choices; }) {
      auto names = Names(base, d.choices);
      if (!names) return std::unexpected(names.error());
      if (kind == Kind::kSelector) {
        return std::make_unique<SelectorWidget>(std::move(base), box, d.labelX, std::move(*names));
      }
      return std::make_unique<ChoiceWidget>(std::move(base), box, d.labelX, std::move(*names));
    } else {
      return std::make_unique<NumberFieldWidget>(std::move(base), box, d.labelX);
    }
  };
  if (const auto* s = std::get_if<Selector>(&c)) return row(*s, Kind::kSelector);
  if (const auto* s = std::get_if<ChoiceBox>(&c)) return row(*s, Kind::kChoice);
  // Whatever is left must be a NumberBox, or std::get throws. A new alternative in Control needs
  // its own branch above this line.
  return row(std::get<NumberBox>(c), Kind::kNumberField);
}

// Dial.

std::optional<Rect> DialWidget::Field() const {
  // The field is at least 56 units wide, the width reached at radius 20, and grows with larger
  // dials.
  double bw = std::max(56.0, 16 + 2 * r_);
  return Rect{x_ - bw / 2, valueY_ - 10, bw, 20};
}

Part DialWidget::Hit(double x, double y) const {
  // The dial reacts up to 4 units beyond its radius, and it wins wherever that margin overlaps the
  // value field.
  if (std::hypot(x - x_, y - y_) <= r_ + 4) return kPartBody;
  if (Field()->Contains(x, y)) return kPartValue;
  return kPartNone;
}

void DialWidget::Press(Panel& p, Part part, double x, double y) {
  if (part == kPartValue) {
    p.Open(*this);
    return;
  }
  if (p.Hold(*this)) {
    // The held value starts clamped but not snapped, unlike the value Paint uses for the pointer.
    p.raw = std::clamp(p.Value(*this), 0.0, 1.0);
    p.lastX = x;
    p.lastY = y;
  }
}

bool DialWidget::Turn(Panel& p, double n) {
  double v = p.Value(*this);
  double to = Data().Moved(v, n);
  // Nothing is set when the snapped value would stay the same, for instance when turning up at 1.
  if (to != Data().Snap(v)) p.Set(*this, to);
  return true;
}

void DialWidget::Paint(Canvas& cv, const Look& look) const {
  const double pi = std::numbers::pi;
  // Angles grow clockwise on screen, so the 270 degree sweep runs from lower left over the top to
  // lower right. A value of 0.5 gives 3π/2, straight up.
  double a = 3 * pi / 4 + 3 * pi / 2 * Data().Snap(look.value);
  if (look.focused) {
    // The background disc covers all but the outer 1.5 units of the focus disc, leaving a ring.
    // Both must come before the dial, which they would otherwise hide.
    cv.Disc(x_, y_, r_ + 5.5, FocusColor());
    cv.Disc(x_, y_, r_ + 4, kColorBackground);
  }
  cv.Arc(x_, y_, r_, 3 * pi / 4, 9 * pi / 4, r_ / 5, kColorTrack);
  // At 0 the arc is skipped, because ArcPoints returns coincident points for an empty sweep and
  // they would still be stroked.
  if (look.value > 0) cv.Arc(x_, y_, r_, 3 * pi / 4, a, r_ / 5, Ink(look, kColorAccent));
  cv.Disc(x_, y_, 0.72 * r_, kColorBody);
  cv.Line({{x_ + 0.3 * r_ * std::cos(a), y_ + 0.3 * r_ * std::sin(a)},
           {x_ + 0.62 * r_ * std::cos(a), y_ + 0.62 * r_ * std::sin(a)}},
          std::max(2.0, r_ / 10), Ink(look, kColorText));
  cv.Text(x_, y_ - r_ - 12, kTextSize, false, kAlignCenter, Ink(look, kColorLabel), Data().Label());
  if (look.entry != nullptr) {
    look.entry->Paint(cv, *Field());
  } else {
    cv.Text(x_, valueY_ + 4, kTextSize, true, kAlignCenter, Ink(look, kColorText),
            Data().Shown(look.value));
  }
}

// Handle.

HandleWidget::HandleWidget(Base b, const Handle& h)
    : Widget(Kind::kHandle, std::move(b)),
      x_(h.x),
      y_(h.y),
      w_(h.w),
      gripW_(h.gripW == 0 ? kHandleSize : h.gripW),
      gripH_(h.gripH == 0 ? kHandleSize : h.gripH),
      place_(h.place),
      at_(h.at),
      center_(h.field) {
  if (!place_) {
    place_ = [](double v) { return v; };
    at_ = [](double t) { return t; };
  }
}

double HandleWidget::ShownAt(double v) const {
  return std::clamp(place_(Data().Snap(v)), 0.0, 1.0);
}

double HandleWidget::ValueAt(double t) const {
  return Data().Snap(at_(std::clamp(t, 0.0, 1.0)));
}

std::optional<Rect> HandleWidget::Field() const {
  if (center_) {
    Point c = center_();
    return Rect{c.x - 36, c.y - 10, 72, 20};
  }
  // Without custom placement the field follows the grip, so its position depends on the panel's
  // current value, or on 0 while there is no panel.
  double gx = GripX(panel_ != nullptr ? panel_->Value(*this) : 0);
  return Rect{gx - 36, y_ + gripH_ / 2 + 4, 72, 20};
}

Part HandleWidget::Hit(double x, double y) const {
  double gx = GripX(panel_ != nullptr ? panel_->Value(*this) : 0);
  Rect grip{gx - gripW_ / 2 - 2, y_ - gripH_ / 2 - 2, gripW_ + 4, gripH_ + 4};
  if (grip.Contains(x, y)) return kPartBody;
  if (Field()->Contains(x, y)) return kPartValue;
  return kPartNone;
}

void HandleWidget::Press(Panel& p, Part part, double x, double y) {
  if (part == kPartValue) {
    p.Open(*this);
    return;
  }
  if (p.Hold(*this)) {
    // Here raw holds a position along the axis, not a value as in the dial.
    p.raw = ShownAt(p.Value(*this));
    p.lastX = x;
    p.lastY = y;
  }
}

bool HandleWidget::Turn(Panel& p, double n) {
  double s = Data().Snap(p.Value(*this));
  // Without steps, the move is a hundredth of the axis rather than of the value. If place squares
  // the value, 0.5 sits at 0.25, moves to 0.26 and comes back as about 0.51.
  double to = Data().steps > 0 ? Data().Moved(s, n) : ValueAt(ShownAt(s) + n / 100);
  if (to != s) p.Set(*this, to);
  return true;
}

void HandleWidget::Paint(Canvas& cv, const Look& look) const {
  double gx = GripX(look.value);
  double gr = std::min(gripW_, gripH_) / 2;
  cv.Line({{x_, y_}, {x_ + w_, y_}}, 3, kColorTrack);
  if (look.focused) {
    cv.Disc(gx, y_, gr + 3.5, FocusColor());
    cv.Disc(gx, y_, gr + 2, kColorBackground);
  }
  cv.Disc(gx, y_, gr, Ink(look, kColorAccent));
  cv.Text(gx, y_ - gripH_ / 2 - 6, kTextSize, false, kAlignCenter, Ink(look, kColorLabel),
          Data().Label());
  // The position comes from the painted value, not from Field, which would ask the panel; the text
  // thus stays under the grip as drawn.
  Rect f = center_ ? *Field() : Rect{gx - 36, y_ + gripH_ / 2 + 4, 72, 20};
  if (look.entry != nullptr) {
    look.entry->Paint(cv, f);
  } else {
    cv.Text(f.x + f.w / 2, f.y + 14, kTextSize, true, kAlignCenter, Ink(look, kColorText),
            Data().Shown(look.value));
  }
}

// Rows.

Part RowWidget::Hit(double x, double y) const {
  return box_.Contains(x, y) ? kPartBody : kPartNone;
}

// Row widgets call this before painting their contents, since the opaque box it ends with would
// cover them. A labelX_ of 0 or less leaves the label out.
void RowWidget::PaintLabel(Canvas& cv, const Look& look) const {
  if (labelX_ > 0) {
    cv.Text(labelX_, box_.y + box_.h / 2 + 4.5, kTextSize, false, kAlignLeft,
            Ink(look, kColorLabel), Data().Label());
  }
  if (look.focused) {
    cv.Round(Grow(box_, 2.5), 6.5, FocusColor());
    cv.Round(Grow(box_, 1), 5, kColorBackground);
  }
  cv.Box(box_, kBoxRadius, kColorBody, kColorBorder);
}

Part SelectorWidget::Hit(double x, double y) const {
  if (!box_.Contains(x, y)) return kPartNone;
  int k = static_cast<int>(names_.size());
  int i = static_cast<int>(std::floor((x - box_.x) / box_.w * k));
  // The choice's index is carried in the part number, and Press subtracts kPartChoice to get it
  // back. In a box 200 wide with 4 names, 130 units from the left gives 2.6, so index 2. The
  // minimum guards against rounding up to k at the right edge.
  return kPartChoice + std::min(k - 1, i);
}

void SelectorWidget::Press(Panel& p, Part part, double, double) {
  p.Set(*this, Data().At(part - kPartChoice));
}

bool SelectorWidget::Turn(Panel& p, double n) {
  // The sign is reversed compared with the dial: a positive turn goes to an earlier choice.
  p.Set(*this, Data().Moved(p.Value(*this), -n));
  return true;
}

void SelectorWidget::Enter(Panel& p) {
  int k = static_cast<int>(names_.size());
  // Wraps around, so with three names index 2 is followed by 0.
  p.Set(*this, Data().At((Data().Index(p.Value(*this)) + 1) % k));
}

void SelectorWidget::Paint(Canvas& cv, const Look& look) const {
  PaintLabel(cv, look);
  double k = static_cast<double>(names_.size());
  double sw = box_.w / k;
  int chosen = Data().Index(look.value);
  for (size_t i = 0; i < names_.size(); ++i) {
    double sx = box_.x + static_cast<double>(i) * sw;
    bool on = static_cast<int>(i) == chosen;
    Color c = Ink(look, kColorLabel);
    if (on) {
      cv.Round({sx + 2, box_.y + 2, sw - 4, box_.h - 4}, 3,
               look.disabled ? kColorTrack : kColorAccent);
      c = look.disabled ? kColorQuiet : kColorOnAccent;
    }
    cv.Text(sx + sw / 2, box_.y + box_.h / 2 + 4.5, kTextSize, on, kAlignCenter, c, names_[i]);
  }
}

bool ChoiceWidget::Turn(Panel& p, double n) {
  p.Set(*this, Data().Moved(p.Value(*this), -n));
  return true;
}

void ChoiceWidget::Paint(Canvas& cv, const Look& look) const {
  PaintLabel(cv, look);
  // Keeps the index inside names_; a list from Names has at least two entries.
  int i = std::clamp(Data().Index(look.value), 0, static_cast<int>(names_.size()) - 1);
  cv.Text(box_.x + 9, box_.y + 16.5, kTextSize, false, kAlignLeft, Ink(look, kColorText),
          names_[i]);
  double r = box_.x + box_.w;
  cv.Line({{r - 18, box_.y + 10}, {r - 14, box_.y + 14}, {r - 10, box_.y + 10}}, 1.5,
          Ink(look, kColorLabel));
}

std::optional<Rect> NumberFieldWidget::Field() const {
  return Rect{box_.x + kStepWidth, box_.y, box_.w - 2 * kStepWidth, box_.h};
}

Part NumberFieldWidget::Hit(double x, double y) const {
  if (!box_.Contains(x, y)) return kPartNone;
  // The edges agree with Field: its left edge belongs to the value, its right edge to the plus
  // button.
  if (x < box_.x + kStepWidth) return kPartMinus;
  if (x >= box_.x + box_.w - kStepWidth) return kPartPlus;
  return kPartValue;
}

void NumberFieldWidget::Press(Panel& p, Part part, double, double) {
  if (part == kPartValue) {
    p.Open(*this);
    return;
  }
  p.step = part == kPartMinus ? -1 : 1;
  if (p.Hold(*this)) {
    // The first step is applied at once below; this sets the time from which repeating is due.
    p.repeat = p.now() + kRepeatDelay;
    double v = p.Value(*this);
    double n = Data().Moved(v, p.step);
    // At a limit the value does not move and no change is sent, though the button remains held.
    if (n != v) p.Change(n);
  }
}

bool NumberFieldWidget::Turn(Panel& p, double n) {
  p.Set(*this, Data().Moved(p.Value(*this), n));
  return true;
}

void NumberFieldWidget::Paint(Canvas& cv, const Look& look) const {
  PaintLabel(cv, look);
  const Rect& b = box_;
  cv.Fill({b.x + 24, b.y + 1, 1, b.h - 2}, kColorBorder);
  cv.Fill({b.x + b.w - 25, b.y + 1, 1, b.h - 2}, kColorBorder);
  Color c = Ink(look, kColorLabel);
  // Two bars and one upright form the signs, each centred 12.5 units from its side of the box; the
  // upright crosses only the right bar, making the plus.
  cv.Line({{b.x + 8.5, b.y + 12}, {b.x + 16.5, b.y + 12}}, 1.5, c);
  cv.Line({{b.x + b.w - 16.5, b.y + 12}, {b.x + b.w - 8.5, b.y + 12}}, 1.5, c);
  cv.Line({{b.x + b.w - 12.5, b.y + 8}, {b.x + b.w - 12.5, b.y + 16}}, 1.5, c);
  if (look.entry != nullptr) {
    look.entry->Paint(cv, *Field());
  } else {
    cv.Text(b.x + b.w / 2, b.y + 16.5, kTextSize, true, kAlignCenter, Ink(look, kColorText),
            Data().Shown(look.value));
  }
}

}  // namespace velkin::panelkit
