/*
 * Replaces the global operator new and delete with malloc and free, and keeps a per-thread tally
 * that runs from the construction of a CountAllocations to its destruction.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

namespace velkin::host::testing {
CountAllocations::CountAllocations() {
  allocations = 0;
  counting = true;
}
CountAllocations::~CountAllocations() {
  counting = false;
}
int CountAllocations::Count() const {
  return allocations;
}
}  // namespace velkin::host::testing

void* operator new(std::size_t n) {
  if (counting) allocations++;
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
