// Counts heap allocations made by the test binary: every operator new, and
// (outside sanitizer builds, whose allocators must not be bypassed) every
// malloc, calloc and realloc, including those of FreeType.
#pragma once

#include <cstdint>

namespace velkin::testing {

struct AllocCount {
  uint64_t news = 0;
  uint64_t mallocs = 0;  // stays 0 when malloc cannot be counted
};

// Whether malloc-family calls are counted in this build.
bool CountsMalloc();

// Starts a counting window and ends it, returning what it saw.
void StartCounting();
AllocCount StopCounting();

}  // namespace velkin::testing
