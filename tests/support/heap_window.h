// Counts heap allocations and frees made by the calling thread while a
// window is open. A binary that uses it links the object library
// velkin_test_heap_window, which replaces the global allocation functions,
// so such a test is a binary of its own.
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
};

}  // namespace velkin::testing
