/*
 * Forwards an editor's requests to the context's hooks, testing each hook first because calling an
 * empty std::function throws std::bad_function_call.
 */
#include "framework/editor/editor.h"

namespace velkin::framework {

Error EditorContext::RequestResize(EditorSize size) const {
  if (!hooks_.resize) return ErrNotImplemented;
  return hooks_.resize(size);
}

Result<StopFunc> EditorContext::StartTimer(std::chrono::nanoseconds interval, TickFunc tick) const {
  // The error travels inside the Result, so a caller must check it before taking the StopFunc.
  if (!hooks_.startTimer) return std::unexpected(ErrNotImplemented);
  return hooks_.startTimer(interval, std::move(tick));
}

Result<StopFunc> EditorContext::WatchFd(int fd, TickFunc ready) const {
  if (!hooks_.watchFd) return std::unexpected(ErrNotImplemented);
  return hooks_.watchFd(fd, std::move(ready));
}

Error EditorContext::MarkDirty() const {
  if (!hooks_.markDirty) return ErrNotImplemented;
  return hooks_.markDirty();
}

// Returns nothing, so a caller cannot tell whether a hook received the size.
void EditorContext::Sized(EditorSize size) const {
  if (hooks_.sized) hooks_.sized(size);
}

}  // namespace velkin::framework
