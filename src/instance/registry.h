// The instance registry and the call-in helper every call-in runs its body
// through.
//
// The registry maps instance IDs to wrappers. It is an immutable table
// published copy-on-write through one atomic pointer: readers (every call-in,
// the process call included) never lock and never allocate; writers
// (creation and final release) serialise on one mutex. IDs start at 1 and are
// never reused, so a stale ID can never reach a later instance.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "instance/barrier.h"
#include "instance/callins.h"
#include "instance/component.h"

namespace velkin::instance {

// [main thread] Enters the wrapper under the next ID, sets its id and returns it.
InstanceID RegisterInstance(std::shared_ptr<ComponentWrapper> wrapper);
// [main thread] Removes the entry; the wrapper, or null when none was registered.
std::shared_ptr<ComponentWrapper> UnregisterInstance(InstanceID id);
// [any thread] lock-free: The registered wrapper, or null. The returned
// reference keeps the instance alive for the caller's call.
std::shared_ptr<ComponentWrapper> LookupInstance(InstanceID id) noexcept;

// Runs body(ComponentImpl&) for the instance under the fault barrier named
// `name`: noInstance when the ID is not registered, onFault when the body
// throws (after logging the fault).
template <typename R, typename F>
R WithInstance(std::string_view name, InstanceID id, R noInstance, R onFault, F&& body) noexcept {
  return CallIn(name, onFault, [&]() -> R {
    std::shared_ptr<ComponentWrapper> w = LookupInstance(id);
    if (!w) return noInstance;
    return std::forward<F>(body)(*w->component);
  });
}

// The common case: the same answer for no instance and for a fault.
template <typename R, typename F>
R WithInstance(std::string_view name, InstanceID id, R fallback, F&& body) noexcept {
  return WithInstance(name, id, fallback, fallback, std::forward<F>(body));
}

// The result code of an instance-layer outcome.
inline Steinberg_tresult ResultOf(const Error& err) {
  return err ? kFalse : kOk;
}

}  // namespace velkin::instance
