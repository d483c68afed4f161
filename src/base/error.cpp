/*
 * Builds errors as shared immutable nodes and searches the tree their causes form.
 */
#include "base/error.h"

namespace velkin {

Error Error::New(std::string message) {
  return Wrap(std::move(message), {});
}

Error Error::Wrap(std::string message, std::vector<Error> causes) {
  Error e;
  e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), std::move(causes)});
  return e;
}

const std::string& Error::Message() const noexcept {
  // Message returns a reference, so the empty text needs storage that outlives the call.
  static const std::string kEmpty;
  return impl_ ? impl_->message : kEmpty;
}

std::span<const Error> Error::Causes() const noexcept {
  if (!impl_) return {};
  return impl_->causes;
}

// An empty err matches only an empty target.
bool Is(const Error& err, const Error& target) {
  if (!err) return !target;
  if (err.SameAs(target)) return true;
  for (const Error& cause : err.Causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  std::string text;
  for (Error& e : errs) {
    if (!e) continue;
    if (!kept.empty()) text += '\n';
    text += e.Message();
    kept.push_back(std::move(e));
  }
  // Empty errors were skipped, so if nothing is kept the result means success.
  if (kept.empty()) return {};
  return Error::Wrap(std::move(text), std::move(kept));
}

}  // namespace velkin
