// Counts the heap calls and lock calls the calling thread makes while a
// window is open: the one counter of every test that proves a path allocates
// nothing and takes no lock.
//
// A binary that uses it links the object library velkin_test_heap_window,
// which replaces the C allocator (malloc and its relatives) and the blocking
// calls of the thread library (pthread_mutex_*lock, pthread_rwlock_*lock,
// pthread_cond_*wait, sem_*wait) with counting wrappers, and exports them, so
// a module loaded with dlopen, whose statically linked C++ runtime ends in
// the same C calls, binds to them too. Such a test is a binary of its own.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns those calls:
// then only the C++ allocation functions are counted and Locks() stays 0
// (SeesLocks() says so).
#pragma once

namespace velkin::testing {

class HeapWindow {
 public:
  HeapWindow();
  ~HeapWindow();
  HeapWindow(const HeapWindow&) = delete;
  HeapWindow& operator=(const HeapWindow&) = delete;
  // Allocations plus frees since the window opened.
  long Count() const;
  // Lock and wait calls since the window opened.
  long Locks() const;

  // Whether lock calls (and C allocator calls, the module's included) are
  // counted in this build.
  static bool SeesLocks();
};

}  // namespace velkin::testing
