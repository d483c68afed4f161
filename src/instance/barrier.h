// The fault barrier: no exception ever leaves a call-in for the C layer.
//
// Every call-in runs its body through CallIn, which catches everything, logs
//   "velkin: panic in <call-in>: <fault>\n<call stack>\n"
// to standard error and answers the call-in's fault value (kResultFalse, 0,
// 0.0 or no object). Out-records written before the fault keep their bytes.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velkin::instance {

// Writes one fault log entry for call-in `name` (any thread; allocates, which
// is acceptable only because a fault is already the exceptional path).
void LogPanic(std::string_view name, std::string_view fault) noexcept;

// Logs the exception currently being handled. Call only inside a catch block.
void LogCurrentException(std::string_view name) noexcept;

template <typename R, typename F>
R CallIn(std::string_view name, R onFault, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    LogCurrentException(name);
  }
  return onFault;
}

template <typename F>
void CallInVoid(std::string_view name, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    LogCurrentException(name);
  }
}

}  // namespace velkin::instance
