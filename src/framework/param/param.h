// Parameters: identified values held as a normalized number in 0..1, with the
// description a host needs and the mapping to the plain value a user sees.
//
// Threads: a Parameter's value is read and written from any thread (main,
// audio) with single atomic loads and stores; its description is
// fixed once built. Normalize, Denormalize, GetNormalized, GetPlain,
// SetNormalized and SetPlain allocate nothing and take no lock, so the audio
// thread may call them. The Registry guards its map and order with a
// reader-writer lock for writers and for the [main thread] readers;
// parameters are added while a processor is constructed and looked up from
// any thread afterwards. Find, the lookup of the [audio thread], takes no
// lock: every Add publishes a complete sorted table through one atomic
// pointer, and earlier tables stay alive with the registry, so a lookup
// racing a late Add sees the table before or after it, never a torn one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velkin::param {

// VST 3 parameter flags.
inline constexpr uint32_t kCanAutomate = 1;
inline constexpr uint32_t kIsReadOnly = 2;
inline constexpr uint32_t kIsWrapAround = 4;
inline constexpr uint32_t kIsList = 8;
inline constexpr uint32_t kIsHidden = 16;
inline constexpr uint32_t kIsProgramChange = 32768;
inline constexpr uint32_t kIsBypass = 65536;

extern const Error ErrInvalidNumber;       // "invalid number"
extern const Error ErrUnknownOption;       // "unknown option"
extern const Error ErrMissingName;         // "parameter name must not be empty"
extern const Error ErrInvalidRange;        // "parameter max must be greater than min"
extern const Error ErrInvalidCurveFactor;  // "invalid logarithmic curve factor"
extern const Error ErrInvalidStepCount;    // "invalid step count"
extern const Error ErrNoOptions;           // "choice parameter requires at least one option"
extern const Error ErrDuplicateID;         // "parameter ID already registered"
// Causes of a failed text-to-number parse ("strconv.ParseFloat: parsing %q: ...").
extern const Error ErrSyntax;  // "invalid syntax"
extern const Error ErrRange;   // "value out of range"

using FormatFunc = std::function<std::string(double plain)>;
using ParseFunc = std::function<Result<double>(std::string_view text)>;

enum SmoothingType : int32_t {
  kLinearSmoothing = 0,
  kExponentialSmoothing = 1,
  kLogarithmicSmoothing = 2,
};

// A ramp target a plug-in may attach to a parameter. Only SetTarget is driven
// by the framework (from SetNormalized); advancing the ramp is the plug-in's.
class Smoother {
 public:
  Smoother(SmoothingType type, double rate, double threshold);

  // Ignores non-finite targets and changes smaller than the threshold.
  void SetTarget(double target);
  // Jumps to value: target and current both, smoothing off.
  void Reset(double value);

  SmoothingType Type() const { return smoothingType_; }
  double Target() const;
  double Current() const;
  double Rate() const;
  double Threshold() const;
  bool IsSmoothing() const { return smoothing_.load(std::memory_order_acquire); }

 private:
  SmoothingType smoothingType_;
  std::atomic<uint64_t> target_{0};
  std::atomic<uint64_t> current_{0};
  std::atomic<uint64_t> rate_{0};
  std::atomic<uint64_t> threshold_{0};
  std::atomic<bool> smoothing_{false};
};

class Builder;

class Parameter {
 public:
  // Description; fixed once the parameter is built.
  uint32_t id = 0;
  std::string name;
  std::string shortName;
  std::string unit;
  double min = 0;
  double max = 1;
  double defaultValue = 0;  // normalized
  int32_t stepCount = 0;    // <= 0 continuous, N > 0: N + 1 positions
  uint32_t flags = kCanAutomate;
  int32_t unitId = 0;

  Parameter(uint32_t paramId, std::string paramName);
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  // [any thread] single atomic operations, no allocation.
  double GetNormalized() const;
  double GetPlain() const;
  // Non-finite values are ignored; others are clamped to 0..1.
  void SetNormalized(double v);
  void SetPlain(double plain);

  // [any thread] pure mappings, no allocation.
  double Normalize(double plain) const;
  double Denormalize(double normalized) const;

  // [main thread] texts allocate.
  std::string FormatValue(double normalized) const;
  [[nodiscard]] Result<double> ParseValue(std::string_view text) const;

  double LogarithmicFactor() const { return logarithmicFactor_; }
  double LogarithmicScale() const { return logarithmicScale_; }
  bool HasFormatter() const { return static_cast<bool>(formatFunc_); }
  bool HasParser() const { return static_cast<bool>(parseFunc_); }

  // Attaches (or with nullptr detaches) a smoother. A detached smoother stays
  // alive as long as the parameter, so a concurrent SetNormalized that loaded
  // it just before never touches freed memory.
  void AttachSmoother(std::shared_ptr<Smoother> smoother);
  Smoother* GetSmoother() const { return smoother_.load(std::memory_order_acquire); }

 private:
  friend class Builder;

  std::atomic<uint64_t> value_{0};  // bits of the normalized double
  std::atomic<Smoother*> smoother_{nullptr};
  double logarithmicFactor_ = 0;
  double logarithmicScale_ = 0;
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;

  std::mutex smoothersMu_;  // guards smoothers_ only (never on the audio path)
  std::vector<std::shared_ptr<Smoother>> smoothers_;
};

// Fluent construction; configuration errors are collected, not thrown.
class Builder {
 public:
  Builder(uint32_t id, std::string name);

  Builder& ShortName(std::string text);
  Builder& Unit(std::string text);
  Builder& Range(double minVal, double maxVal);
  Builder& AddFlags(uint32_t flags);
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  Builder& Default(double plain);
  Builder& Steps(int32_t count);
  Builder& Logarithmic(double factor);
  Builder& UnitID(int32_t id);

  // The parameter, starting at its default, or every configuration error
  // found, joined.
  [[nodiscard]] Result<std::shared_ptr<Parameter>> TryBuild();
  // The parameter starting at its default, built whatever the configuration
  // errors (a range that validation would refuse, say a one-option choice,
  // is still usable).
  std::shared_ptr<Parameter> Build();

  // Records a configuration error (used by Choice).
  Builder& AddError(Error err);

 private:
  [[nodiscard]] Error Validate() const;

  std::shared_ptr<Parameter> param_;
  double rawDefault_ = 0;
  std::vector<Error> errs_;
};

// A fresh parameter: shortName = name, range 0..1, flags kCanAutomate.
Builder New(uint32_t id, std::string name);

struct ChoiceOption {
  double value = 0;
  std::string name;
  std::vector<std::string> aliases;
};

// A list parameter whose positions are the options, formatted and parsed by
// their names (and aliases).
Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // [main thread] while the processor is built: adds in order; the first
  // duplicate ID stops with "parameter ID already registered: <id>", keeping
  // those added before.
  [[nodiscard]] Error Add(std::span<const std::shared_ptr<Parameter>> params);
  [[nodiscard]] Error Add(std::initializer_list<std::shared_ptr<Parameter>> params);

  // [main thread] read lock. Null for an unknown ID.
  std::shared_ptr<Parameter> Get(uint32_t id) const;
  // [any thread] lock-free (Find). None for an unknown ID.
  std::optional<double> GetNormalized(uint32_t id) const;
  std::shared_ptr<Parameter> GetByIndex(int32_t index) const;
  int32_t Count() const;
  // A new list in registration order, owned by the caller.
  std::vector<std::shared_ptr<Parameter>> All() const;

  // [any thread] like Get but lock-free, allocation-free and without
  // touching reference counts; the pointer stays valid as long as the
  // registry (parameters are never removed).
  Parameter* Find(uint32_t id) const;

 private:
  struct IndexEntry {
    uint32_t id;
    Parameter* parameter;
  };
  using Index = std::vector<IndexEntry>;  // sorted by id

  // [under mu_] a new table from params_, published for Find.
  void PublishIndex();

  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<Parameter>> params_;
  std::vector<uint32_t> order_;
  std::atomic<const Index*> index_{nullptr};
  std::vector<std::unique_ptr<const Index>> indexes_;  // every table published
};

// Go-compatible text-to-double parse: decimal or hexadecimal (0x...p...)
// notation, optional sign, "Inf"/"Infinity"/"NaN" in any case, underscores
// between digits; nothing trimmed. Errors read
// strconv.ParseFloat: parsing "<text>": invalid syntax | value out of range.
[[nodiscard]] Result<double> ParseFloat(std::string_view text);

}  // namespace velkin::param
