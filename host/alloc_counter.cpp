/*
 * Lends each arming thread a tally of its own and passes it to the real-time watch, whose heap
 * calls disarm() reports.
 */
#include "alloc_counter.h"
#include "rt_watch.h"

namespace tessel::host {

namespace {
thread_local RtTally* tally = nullptr;
} // namespace

bool AllocationCounter::available() {
#if defined(_WIN32)
  return false;
#else
  return RtWatch::available();
#endif
}

void AllocationCounter::arm() {
  static thread_local RtTally own;
  tally = &own;
  own.clear();
  RtWatch::arm(own, {});
}

long AllocationCounter::disarm() {
  RtWatch::disarm();
  // Null on a thread that never armed: no calls.
  return tally ? tally->heapCalls() : 0;
}

} // namespace tessel::host
