// The factory program list of an instance whose processor offers
// FactoryProgramProvider: the program-change parameter in the processor's
// registry, and the selection word through which a program chosen on the
// controller side reaches the audio thread.
//
// The selection word (one atomic int32):
//
//   | running mark (bit 31) | pending (bits 0-30) | meaning                          |
//   |-----------------------|---------------------|----------------------------------|
//   | clear                 | 0                   | idle                             |
//   | set                   | 0                   | processing runs, nothing pending |
//   | set                   | index + 1           | applied at the next block        |
//   | clear                 | index + 1           | postponed, processing stopped    |
//
// Every change is a compare-and-swap or an atomic OR/AND, and a program is
// applied only by the path that won its compare-and-swap, so a pending
// selection is applied at most once. While processing runs, programs are
// applied only on the audio thread; otherwise on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/error.h"
#include "framework/contracts/plugin.h"
#include "framework/param/param.h"
#include "framework/process/context.h"

namespace velkin::instance {

inline constexpr int32_t kProgramsRunning = INT32_MIN;  // the running mark, bit 31

struct FactoryPrograms {
  framework::FactoryProgramList list;           // a copy, with its own names
  std::shared_ptr<param::Parameter> parameter;  // "Program", also in the registry
  std::function<void(int32_t)> apply;           // the provider's ApplyFactoryProgram
  std::atomic<int32_t> selection{0};

  // [any thread] The program a normalized value of the program parameter
  // selects: its plain value truncated toward zero; none for NaN or infinity.
  std::optional<int32_t> Index(double normalized) const;

  // [any thread] (the main thread, or the audio thread while processing) Applies program i
  // unless it is already the current one, then shows it on the parameter.
  void ApplyIndex(int32_t i);

  // [main thread] A selection through setParamNormalized: applied now
  // when processing is off, otherwise left for the next block (replacing an
  // earlier pending one). ErrInvalidArgument for a non-finite value.
  [[nodiscard]] Error SelectFromController(double normalized);

  // [audio thread] At the start of a block, before any audio: applies a
  // pending selection unless the block's own changes select a program. The
  // same program is left to the block's change (applied once, at its
  // offset); a different one keeps the pending selection for a later block.
  // No allocation, no lock.
  void ApplyPending(std::span<const process::ParameterChange> changes);

  // [main thread] After a state load: drops a pending selection,
  // keeping the running mark.
  void ClearPending();
};

// [main thread] at instance creation: The list state for the provider's list, its
// program parameter registered in `registry`. Errors:
//   "invalid factory program list: %w" (ErrInvalidArgument)
//   "empty name for factory program %d: %w" (ErrInvalidArgument)
//   "register factory program parameter: %w"
[[nodiscard]] Result<std::unique_ptr<FactoryPrograms>> NewFactoryPrograms(
    framework::FactoryProgramProvider& provider, param::Registry* registry);

// [main thread] Sets (true) or clears (false) the running mark, keeping any
// pending selection. A null list is ignored.
void SetRunning(FactoryPrograms* programs, bool running);

}  // namespace velkin::instance
