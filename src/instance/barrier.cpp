#include "instance/barrier.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.h"

namespace velkin::instance {

namespace {

std::string StackText() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::string out;
  char** symbols = backtrace_symbols(frames, n);
  if (!symbols) return out;
  // Frame 0 is this function; the caller's frames are what tell the story.
  for (int i = 1; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += symbols[i];
  }
  std::free(symbols);
  return out;
}

void WriteAll(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void LogPanic(std::string_view name, std::string_view fault) noexcept {
  try {
    // One write for the whole entry keeps concurrent entries from interleaving.
    WriteAll(Sprintf("velkin: panic in %s: %v\n%s\n", name, fault, StackText()));
  } catch (...) {
    // Out of memory while reporting a fault: nothing better left to do.
  }
}

void LogCurrentException(std::string_view name) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    LogPanic(name, e.what());
  } catch (...) {
    LogPanic(name, "unknown exception");
  }
}

}  // namespace velkin::instance
