/*
 * Replaces the global operator new and delete and, outside sanitizer builds, malloc, calloc and
 * realloc, so that calls on any thread between StartCounting and StopCounting are tallied in
 * shared atomics.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made before dynamic initialization can already read it.
std::atomic<bool> counting{false};
std::atomic<uint64_t> news{0};
std::atomic<uint64_t> mallocs{0};

void* Allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) news.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for failure below. Where malloc is replaced
  // too, one new adds 1 to both news and mallocs.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKIN_COUNT_MALLOC 0
#else
#define VELKIN_COUNT_MALLOC 1
extern "C" {
// glibc's own entry points; calling malloc from its replacement would recurse forever.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
#endif

namespace velkin::testing {

bool CountsMalloc() {
  return VELKIN_COUNT_MALLOC != 0;
}

void StartCounting() {
  // Zeroed before the flag is set, so no call counted in the new window is wiped.
  news = 0;
  mallocs = 0;
  counting = true;
}

AllocCount StopCounting() {
  counting = false;
  return {news.load(), mallocs.load()};
}

}  // namespace velkin::testing
