/*
 * Builds the program-change parameter from the provider's list and carries program selections to
 * the provider. A controller selection is applied at once while processing is off; while it runs,
 * the selection is parked in the atomic word as index + 1 and taken up by ApplyPending at the
 * start of a block. Both routes end in ApplyIndex, which calls the provider and then updates the
 * parameter. NewFactoryPrograms must have succeeded first, since it sets the parameter and the
 * apply function the rest relies on.
 */
#include "instance/programs.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/format.h"
#include "hoststream/stream.h"

namespace velkin::instance {

namespace {

constexpr int32_t kPendingMask = INT32_MAX;  // bits 0-30

int32_t TruncateToInt32(double v) {
  // Denormalize keeps the value inside the choice's range; saturating only
  // guards against a conversion the language leaves undefined.
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return INT32_MAX;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

std::optional<int32_t> FactoryPrograms::Index(double normalized) const {
  if (!std::isfinite(normalized)) return std::nullopt;
  return TruncateToInt32(parameter->Denormalize(normalized));
}

void FactoryPrograms::ApplyIndex(int32_t i) {
  // The parameter itself records the current program, so selecting the one it already shows never
  // reaches the provider. An empty Index result equals no i, so the program is then applied.
  if (Index(parameter->GetNormalized()) == i) return;
  apply(i);
  parameter->SetPlain(static_cast<double>(i));
}

Error FactoryPrograms::SelectFromController(double normalized) {
  const std::optional<int32_t> i = Index(normalized);
  if (!i) return hoststream::ErrInvalidArgument;
  int32_t cur = selection.load(std::memory_order_acquire);
  for (;;) {
    // A failed exchange reloads cur, so each pass decides afresh from the latest running mark.
    // Selecting program 3 while running stores the mark plus 4; the + 1 keeps program 0 distinct
    // from nothing pending.
    if ((cur & kProgramsRunning) != 0) {
      // The audio thread owns program changes while processing runs.
      const int32_t next = kProgramsRunning | ((*i + 1) & kPendingMask);
      if (selection.compare_exchange_weak(cur, next, std::memory_order_acq_rel)) return {};
    } else if (selection.compare_exchange_weak(cur, 0, std::memory_order_acq_rel)) {
      ApplyIndex(*i);
      return {};
    }
  }
}

void FactoryPrograms::ApplyPending(std::span<const process::ParameterChange> changes) {
  int32_t seen = selection.load(std::memory_order_acquire);
  const int32_t pending = seen & kPendingMask;
  if (pending == 0) return;
  const int32_t target = pending - 1;
  bool hostSelectsOther = false;
  for (const process::ParameterChange& c : changes) {
    if (c.paramId != list.parameterId) continue;
    const std::optional<int32_t> i = Index(c.value);
    if (!i) continue;
    if (*i == target) {
      // The block's own change carries this program and is applied in its
      // chunk; applying it here as well would apply it twice.
      selection.compare_exchange_strong(seen, seen & kProgramsRunning, std::memory_order_acq_rel);
      return;
    }
    // The scan goes on after a different program, because a later change in the same block may
    // still name the pending one.
    hostSelectsOther = true;
  }
  if (hostSelectsOther) return;
  // If a newer selection replaced the word since it was read, the exchange fails and the newer one
  // stays for a later block. The strong form matters as there is no retry loop.
  if (selection.compare_exchange_strong(seen, seen & kProgramsRunning, std::memory_order_acq_rel)) {
    ApplyIndex(target);
  }
}

void FactoryPrograms::ClearPending() {
  selection.fetch_and(kProgramsRunning, std::memory_order_acq_rel);
}

Result<std::unique_ptr<FactoryPrograms>> NewFactoryPrograms(
    framework::FactoryProgramProvider& provider, param::Registry* registry) {
  framework::FactoryProgramList list = provider.FactoryPrograms();
  const size_t count = list.names.size();
  // Requiring defaultIndex to be below count also rejects an empty list, for which no index is
  // valid.
  if (!registry || list.id < 0 || list.name.empty() ||
      count > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || list.defaultIndex < 0 ||
      static_cast<size_t>(list.defaultIndex) >= count) {
    return std::unexpected(
        Errorf("invalid factory program list: %w", hoststream::ErrInvalidArgument));
  }
  std::vector<param::ChoiceOption> options;
  options.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (list.names[i].empty()) {
      return std::unexpected(
          Errorf("empty name for factory program %d: %w", i, hoststream::ErrInvalidArgument));
    }
    // Each option's plain value is its list position, which is what lets Index turn a denormalized
    // value straight into a program index.
    options.push_back({static_cast<double>(i), list.names[i], {}});
  }

  param::Builder b = param::Choice(list.parameterId, "Program", std::move(options));
  b.Default(static_cast<double>(list.defaultIndex)).AddFlags(param::kIsProgramChange);
  // A single program makes a choice without a range, which the builder's
  // validation would flag; the parameter is usable as it is.
  std::shared_ptr<param::Parameter> parameter = b.Build();
  if (Error err = registry->Add({parameter})) {
    return std::unexpected(Errorf("register factory program parameter: %w", err));
  }

  auto programs = std::make_unique<FactoryPrograms>();
  programs->list = std::move(list);
  programs->parameter = std::move(parameter);
  // The provider is captured by reference, so it must outlive the returned object.
  programs->apply = [&provider](int32_t i) { provider.ApplyFactoryProgram(i); };
  return programs;
}

void SetRunning(FactoryPrograms* programs, bool running) {
  if (!programs) return;
  if (running) {
    programs->selection.fetch_or(kProgramsRunning, std::memory_order_acq_rel);
  } else {
    // Only bit 31 is cleared: with program 3 pending, the 4 stays in the word and is applied once
    // processing runs again, unless it is replaced or dropped first.
    programs->selection.fetch_and(kPendingMask, std::memory_order_acq_rel);
  }
}

}  // namespace velkin::instance
