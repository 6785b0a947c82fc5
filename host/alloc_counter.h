// Counts the heap calls made on the calling thread while armed, so a test can show that
// processBlock allocates and frees nothing: the heap side of the real-time watch (rt_watch.h).
// Natively only: a Windows deliverable's calls reach the watch once it is watched.
#pragma once

namespace tessel::host {

class AllocationCounter {
public:
  static bool available();
  static void arm();
  static long disarm(); // heap calls since arm()
};

template <class F> long allocationsDuring(F&& f) {
  AllocationCounter::arm();
  f();
  return AllocationCounter::disarm();
}

} // namespace tessel::host
