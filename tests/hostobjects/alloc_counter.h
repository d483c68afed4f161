// Counts operator new calls made by this thread while a Counting scope is open.
#pragma once

namespace velkin::host::testing {

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  int Count() const;
};

}  // namespace velkin::host::testing
