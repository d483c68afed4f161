// Errors as values: a message and zero or more causes.
//
// An empty Error means success. Sentinels made with Error::New are distinct
// and compared by identity; Is() follows causes, so a wrapped error (Errorf
// with %w) or a joined one still matches the sentinels it carries.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

class [[nodiscard]] Error {
 public:
  Error() noexcept = default;  // no error

  // A new distinct error value with a fixed message (a sentinel).
  static Error New(std::string message);
  // An error with a message and the causes it wraps.
  static Error Wrap(std::string message, std::vector<Error> causes);

  explicit operator bool() const noexcept { return impl_ != nullptr; }
  // The full text; empty for no error.
  const std::string& Message() const noexcept;
  std::span<const Error> Causes() const noexcept;

  // Identity: true when both are the same error value (or both empty).
  bool SameAs(const Error& other) const noexcept { return impl_ == other.impl_; }

 private:
  struct Impl {
    std::string message;
    std::vector<Error> causes;
  };
  std::shared_ptr<const Impl> impl_;
};

// True when err is target or any cause of err (depth first) is target.
bool Is(const Error& err, const Error& target);

// Joins non-empty errors: none gives no error; the text is the messages one
// per line and the result matches every cause.
Error Join(std::vector<Error> errs);

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace velkin
