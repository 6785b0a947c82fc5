// Counts heap allocations made through operator new anywhere in the process while armed, so a
// test or the validator can show that processBlock allocates nothing. Native builds only: a
// Windows deliverable carries its own runtime and allocator, out of the host's reach.
#pragma once

namespace tessel::host {

class AllocationCounter {
public:
  static bool available();
  static void arm();
  static long disarm(); // allocations since arm()
};

template <class F> long allocationsDuring(F&& f) {
  AllocationCounter::arm();
  f();
  return AllocationCounter::disarm();
}

} // namespace tessel::host
