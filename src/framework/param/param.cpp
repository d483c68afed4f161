/*
 * Maps values between a stored 0..1 position and the plain number a user sees, with the setup and
 * lookup around that mapping. A Builder fills in a Parameter through chained calls, Choice
 * prepares one for a list of options, and Build turns the plain default into a position once
 * range, steps and curve are known. Writes end in SetNormalized, which stores the clamped position
 * and hands the plain value to an attached Smoother; plain reads go back through Denormalize. The
 * Registry keeps a map and an order list under a lock, and publishes a sorted table that Find
 * searches without it.
 */
#include "framework/param/param.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/format.h"

namespace velkin::param {

const Error ErrInvalidNumber = Error::New("invalid number");
const Error ErrUnknownOption = Error::New("unknown option");
const Error ErrMissingName = Error::New("parameter name must not be empty");
const Error ErrInvalidRange = Error::New("parameter max must be greater than min");
const Error ErrInvalidCurveFactor = Error::New("invalid logarithmic curve factor");
const Error ErrInvalidStepCount = Error::New("invalid step count");
const Error ErrNoOptions = Error::New("choice parameter requires at least one option");
const Error ErrDuplicateID = Error::New("parameter ID already registered");
const Error ErrSyntax = Error::New("invalid syntax");
const Error ErrRange = Error::New("value out of range");

namespace {

// Below this factor the logarithmic curve is indistinguishable from a line in
// double precision, and log1p(u*f)/log1p(f) would only add rounding noise.
constexpr double kLogEpsilon = 2.220446049250313e-16;

// The atomics hold doubles as 64-bit patterns; this pair converts without changing a bit, and a
// zero-initialized atomic reads as 0.0.
uint64_t BitsOf(double v) {
  return std::bit_cast<uint64_t>(v);
}
double FromBits(uint64_t b) {
  return std::bit_cast<double>(b);
}

// NaN fails both comparisons and comes back unchanged, so SetNormalized and Denormalize deal with
// it before calling.
double Clamp01(double v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

// Changes A to Z only, whatever the locale; bytes of multi-byte UTF-8 characters pass through, so
// accented letters keep their case in comparisons.
char LowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the caller's text, valid only as long as that text; all-blank input
// gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

// Formats like Go's %.Nf: infinities and NaN as "+Inf", "-Inf", "NaN".
std::string Fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Large enough for the longest double: 309 integer digits, a sign, a point and the two decimals
  // FormatValue asks for make 313 characters.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// ---- Smoother ----------------------------------------------------------------

Smoother::Smoother(SmoothingType type, double rate, double threshold) : smoothingType_(type) {
  // Relaxed order is enough here, since no other thread can see the object while it is being
  // constructed.
  rate_.store(BitsOf(rate), std::memory_order_relaxed);
  threshold_.store(BitsOf(threshold), std::memory_order_relaxed);
}

void Smoother::SetTarget(double target) {
  if (!std::isfinite(target)) return;
  double current = FromBits(target_.load(std::memory_order_acquire));
  // The distance is measured from the previous target, not from the current ramp value. A change
  // equal to the threshold passes, so with threshold 0 even a repeated target switches smoothing
  // on.
  if (Threshold() > std::fabs(target - current)) return;
  target_.store(BitsOf(target), std::memory_order_release);
  // Raised after the target is stored, so a thread that sees this flag set also sees this target
  // or a newer one.
  smoothing_.store(true, std::memory_order_release);
}

void Smoother::Reset(double value) {
  target_.store(BitsOf(value), std::memory_order_release);
  current_.store(BitsOf(value), std::memory_order_release);
  // Cleared last, so a thread that sees this store also sees both new values. The three stores are
  // separate, not one atomic step.
  smoothing_.store(false, std::memory_order_release);
}

double Smoother::Target() const {
  return FromBits(target_.load(std::memory_order_acquire));
}
double Smoother::Current() const {
  return FromBits(current_.load(std::memory_order_acquire));
}
double Smoother::Rate() const {
  return FromBits(rate_.load(std::memory_order_acquire));
}
double Smoother::Threshold() const {
  return FromBits(threshold_.load(std::memory_order_acquire));
}

// ---- Parameter ---------------------------------------------------------------

Parameter::Parameter(uint32_t paramId, std::string paramName)
    : id(paramId), name(paramName), shortName(std::move(paramName)) {}

double Parameter::GetNormalized() const {
  return FromBits(value_.load(std::memory_order_acquire));
}

double Parameter::GetPlain() const {
  return Denormalize(GetNormalized());
}

void Parameter::SetNormalized(double v) {
  if (!std::isfinite(v)) return;
  v = Clamp01(v);
  value_.store(BitsOf(v), std::memory_order_release);
  // The smoother works in plain units: with range 0..100, a position of 0.5 sets its target to 50.
  // Its threshold is therefore in plain units too.
  if (Smoother* s = smoother_.load(std::memory_order_acquire)) s->SetTarget(Denormalize(v));
}

void Parameter::SetPlain(double plain) {
  // Infinity is dropped here, although Normalize alone would map it to an end of an ordinary
  // finite range.
  if (!std::isfinite(plain)) return;
  SetNormalized(Normalize(plain));
}

double Parameter::Normalize(double plain) const {
  if (std::isnan(plain)) return 0;
  // A stepped position is not snapped: with min 0 and 4 steps, plain 1.4 gives 0.35, and
  // Denormalize rounds 4 * 0.35 = 1.4 to 1 when it is read.
  if (stepCount > 0) {
    // Max is not consulted: validation guarantees Max - Min == StepCount.
    double u = (plain - min) / static_cast<double>(stepCount);
    if (u < 0) return 0;
    if (u > 1) return 1;
    return u;
  }
  // Avoids dividing by an empty range; a one-option choice built despite validation always sits at
  // position 0.
  if (max <= min) return 0;
  double u = Clamp01((plain - min) / (max - min));
  // Bends the linear share so low values get more travel. With range 0..300 and factor 3, plain
  // 100 has u = 1/3, and log1p(1) / log1p(3) = 0.5. The ends skip the curve and stay exact.
  if (logarithmicFactor_ > kLogEpsilon && u > 0 && u < 1) {
    return std::log1p(u * logarithmicFactor_) / logarithmicScale_;
  }
  return u;
}

double Parameter::Denormalize(double normalized) const {
  double n = std::isnan(normalized) ? 0 : Clamp01(normalized);
  if (stepCount > 0) {
    // std::round rounds halves away from zero, which the stored positions rely on.
    return std::round(static_cast<double>(stepCount) * n) + min;
  }
  if (!(logarithmicFactor_ > 0)) return n * (max - min) + min;
  // The ends are exact so that 0 and 1 land on Min and Max bit for bit.
  if (n == 0) return min;
  if (n == 1) return max;
  if (logarithmicFactor_ > kLogEpsilon) {
    // Inverse of the curve in Normalize, using the same factor and scale: with factor 3, n = 0.5
    // gives expm1(0.5 * log1p(3)) / 3 = 1/3, which is 100 in a range 0..300.
    n = Clamp01(std::expm1(n * logarithmicScale_) / logarithmicFactor_);
  }
  double plain = n * (max - min) + min;
  // Rounding in the scaling can land a hair above max, so the result is capped.
  return plain > max ? max : plain;
}

std::string Parameter::FormatValue(double normalized) const {
  double plain = Denormalize(normalized);
  if (formatFunc_) return formatFunc_(plain);
  return Fixed(plain, stepCount <= 0 ? 2 : 0);
}

Result<double> Parameter::ParseValue(std::string_view text) const {
  // A typed value is decimal or exponent notation: ParseFloat's hexadecimal
  // form and digit separators are refused, with ParseFloat's own error.
  if (!parseFunc_ && text.find_first_of("xX_") != std::string_view::npos) {
    return std::unexpected(Errorf("strconv.ParseFloat: parsing %q: %w", text, ErrSyntax));
  }
  // Either parser returns a plain value, which is then normalized and so clamped: with range
  // 0..10, "25" gives 1. "NaN" from ParseFloat gives 0.
  Result<double> plain = parseFunc_ ? parseFunc_(text) : ParseFloat(text);
  if (!plain) return plain;
  return Normalize(*plain);
}

void Parameter::AttachSmoother(std::shared_ptr<Smoother> smoother) {
  Smoother* raw = smoother.get();
  if (smoother) {
    // The list takes ownership before the raw pointer is published, so SetNormalized never loads a
    // smoother nobody holds. Entries are only added, which keeps detached ones alive.
    std::lock_guard lock(smoothersMu_);
    smoothers_.push_back(std::move(smoother));
  }
  smoother_.store(raw, std::memory_order_release);
}

// ---- Builder -----------------------------------------------------------------

Builder::Builder(uint32_t id, std::string name)
    : param_(std::make_shared<Parameter>(id, std::move(name))) {}

Builder New(uint32_t id, std::string name) {
  return Builder(id, std::move(name));
}

Builder& Builder::ShortName(std::string text) {
  param_->shortName = std::move(text);
  return *this;
}

Builder& Builder::Unit(std::string text) {
  param_->unit = std::move(text);
  return *this;
}

Builder& Builder::Range(double minVal, double maxVal) {
  param_->min = minVal;
  param_->max = maxVal;
  return *this;
}

Builder& Builder::AddFlags(uint32_t flags) {
  // Flags are added to those already set, so the initial kCanAutomate stays.
  param_->flags |= flags;
  return *this;
}

// Either function may be empty: FormatValue then prints two decimals, or none when stepped, and
// ParseValue falls back to ParseFloat.
Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->formatFunc_ = std::move(format);
  param_->parseFunc_ = std::move(parse);
  return *this;
}

Builder& Builder::Default(double plain) {
  if (!std::isfinite(plain)) {
    errs_.push_back(Errorf("default value %v: %w", plain, ErrInvalidNumber));
  } else {
    // Kept as a plain value until Build, so Default may come before Range, Steps or Logarithmic in
    // the chain.
    rawDefault_ = plain;
  }
  return *this;
}

Builder& Builder::Steps(int32_t count) {
  if (count < 0) {
    errs_.push_back(Errorf("step count %d: %w", count, ErrInvalidStepCount));
  } else {
    param_->stepCount = count;
  }
  return *this;
}

Builder& Builder::Logarithmic(double factor) {
  if (!std::isfinite(factor) || factor <= 0) {
    errs_.push_back(Errorf("factor %v: %w", factor, ErrInvalidCurveFactor));
  } else {
    param_->logarithmicFactor_ = factor;
    // Cached because both mapping directions need it; factor and scale must change together or
    // they stop being inverses.
    param_->logarithmicScale_ = std::log1p(factor);
  }
  return *this;
}

Builder& Builder::UnitID(int32_t id) {
  param_->unitId = id;
  return *this;
}

Builder& Builder::AddError(Error err) {
  if (err) errs_.push_back(std::move(err));
  return *this;
}

Error Builder::Validate() const {
  const Parameter& p = *param_;
  // Works on a copy, so validating twice does not report the range and step errors twice.
  std::vector<Error> errs = errs_;
  if (p.name.empty()) errs.push_back(ErrMissingName);
  if (p.max <= p.min) {
    errs.push_back(Errorf("%q: min %v, max %v: %w", p.name, p.min, p.max, ErrInvalidRange));
  }
  // Compared as doubles so that a NaN span never counts as matching.
  if (p.stepCount > 0 && !(static_cast<double>(p.stepCount) == p.max - p.min)) {
    errs.push_back(Errorf("%q: range %v..%v does not span %d steps: %w", p.name, p.min, p.max,
                          p.stepCount, ErrInvalidStepCount));
  }
  if (p.logarithmicFactor_ > 0 && p.stepCount > 0) {
    errs.push_back(Errorf("%q: logarithmic normalization requires a continuous parameter: %w",
                          p.name, ErrInvalidStepCount));
  }
  // Two finite ends can still overflow: -1e308..1e308 spans 2e308, which is infinity in a double,
  // and the curve mapping multiplies by the span.
  if (p.logarithmicFactor_ > 0 && !std::isfinite(p.max - p.min)) {
    errs.push_back(Errorf("%q: logarithmic normalization requires a finite range span: %w", p.name,
                          ErrInvalidRange));
  }
  return Join(std::move(errs));
}

Result<std::shared_ptr<Parameter>> Builder::TryBuild() {
  std::shared_ptr<Parameter> p = Build();
  if (Error err = Validate()) return std::unexpected(err);
  return p;
}

// Does not clone: each call returns the same object, reset to its default. Without a Default call
// the plain default is 0, which a range of 20..20000 clamps to position 0, meaning 20.
std::shared_ptr<Parameter> Builder::Build() {
  param_->defaultValue = param_->Normalize(rawDefault_);
  param_->SetNormalized(param_->defaultValue);
  return param_;
}

// ---- Choice ------------------------------------------------------------------

Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options) {
  if (options.empty()) {
    // The name is copied rather than moved because the error text below still needs it.
    Builder b = New(id, name);
    b.Formatter([](double) { return std::string(); }, nullptr);
    b.AddError(Errorf("%q: %w", name, ErrNoOptions));
    return b;
  }
  Builder b = New(id, std::move(name));
  // Validation wants the values to span one less than the option count: 0, 1, 2 gives range 0..2
  // with 2 steps and passes, while 0 and 5 gives one step over a span of 5 and is refused.
  b.Range(options.front().value, options.back().value)
      .Steps(static_cast<int32_t>(options.size() - 1))
      .Default(options.front().value)
      .AddFlags(kIsList);
  // Moved only now, after the first and last values were read. Both functions share this one
  // constant list, so copying them copies no options.
  auto shared = std::make_shared<const std::vector<ChoiceOption>>(std::move(options));
  auto format = [shared](double plain) -> std::string {
    const auto& opts = *shared;
    for (const auto& o : opts) {
      if (o.value == plain) return o.name;
    }
    double t = std::trunc(plain);
    // With no exact match the truncated value serves as an index: 1.7 picks the second option. The
    // bounds are checked before the cast, since converting an out-of-range double to size_t is
    // undefined.
    if (t >= 0 && t < static_cast<double>(opts.size())) return opts[static_cast<size_t>(t)].name;
    return "Unknown";
  };
  // Yields the option's plain value, which ParseValue normalizes. Options are tried in order, so
  // the first wins when two share a name or alias.
  auto parse = [shared](std::string_view text) -> Result<double> {
    std::string trimmed = ToLowerASCII(TrimSpace(text));
    for (const auto& o : *shared) {
      if (EqualFold(text, o.name)) return o.value;
      for (const auto& alias : o.aliases) {
        if (EqualFold(trimmed, ToLowerASCII(alias))) return o.value;
      }
    }
    return std::unexpected(Errorf("%w: %s", ErrUnknownOption, text));
  };
  b.Formatter(std::move(format), std::move(parse));
  return b;
}

// ---- Registry ----------------------------------------------------------------

Error Registry::Add(std::span<const std::shared_ptr<Parameter>> params) {
  std::unique_lock lock(mu_);
  Error err;
  for (const auto& p : params) {
    if (!p) {
      err = Error::New("parameter registry: nil parameter");
      // Leaves the loop instead of returning, so the parameters added before the failure still
      // reach the table that Find uses.
      break;
    }
    if (params_.contains(p->id)) {
      err = Errorf("%w: %d", ErrDuplicateID, p->id);
      break;
    }
    params_.emplace(p->id, p);
    order_.push_back(p->id);
  }
  PublishIndex();
  return err;
}

void Registry::PublishIndex() {
  auto index = std::make_unique<Index>();
  index->reserve(params_.size());
  for (const auto& [id, p] : params_) index->push_back({id, p.get()});
  // The hash map has no useful order, and the binary search in Find needs ascending IDs.
  std::sort(index->begin(), index->end(),
            [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
  // Published only when complete; the release store pairs with the acquire load in Find. Moving
  // the unique_ptr afterwards does not move the table itself.
  index_.store(index.get(), std::memory_order_release);
  // A reader may still search an earlier table: they all live as long as the
  // registry (a handful, since parameters are added at construction).
  indexes_.push_back(std::move(index));
}

Error Registry::Add(std::initializer_list<std::shared_ptr<Parameter>> params) {
  return Add(std::span<const std::shared_ptr<Parameter>>(params.begin(), params.size()));
}

std::shared_ptr<Parameter> Registry::Get(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  if (it == params_.end()) return nullptr;
  return it->second;
}

std::optional<double> Registry::GetNormalized(uint32_t id) const {
  Parameter* p = Find(id);
  if (!p) return std::nullopt;
  return p->GetNormalized();
}

std::shared_ptr<Parameter> Registry::GetByIndex(int32_t index) const {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) return nullptr;
  // The lookup cannot miss, because Add puts each ID into the map and the order list under the
  // same lock.
  return params_.at(order_[static_cast<size_t>(index)]);
}

int32_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(order_.size());
}

std::vector<std::shared_ptr<Parameter>> Registry::All() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Parameter>> out;
  out.reserve(order_.size());
  // Walks the order list because iterating the map would lose the registration order.
  for (uint32_t id : order_) out.push_back(params_.at(id));
  return out;
}

Parameter* Registry::Find(uint32_t id) const {
  const Index* index = index_.load(std::memory_order_acquire);
  // No table exists before the first Add.
  if (!index) return nullptr;
  auto it = std::lower_bound(index->begin(), index->end(), id,
                             [](const IndexEntry& e, uint32_t key) { return e.id < key; });
  // The search stops at the first ID not below the wanted one, so equality must be checked: among
  // 1, 5, 9 a search for 6 stops at 9 and gives null.
  return it != index->end() && it->id == id ? it->parameter : nullptr;
}

}  // namespace velkin::param
