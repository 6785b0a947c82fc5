#include "rt_watch.h"

namespace tessel::host {

namespace {
// The arming thread's tally and block. Plain thread-locals of the program: reading them takes no
// lock and allocates nothing.
thread_local RtTally* current = nullptr;
thread_local RtPlace place;
} // namespace

} // namespace tessel::host

int tessel_rt_armed = 0;

void tessel_rt_count(int call) {
  using namespace tessel::host;
  RtTally* t = current;
  if (!t || call < 0 || call >= maxWatchedCalls) return;
  RtTally::Entry& e = t->entries[call];
  if (e.count.fetch_add(1, std::memory_order_relaxed) == 0) e.first = place;
}

namespace tessel::host {

void RtWatch::arm(RtTally& tally, RtPlace where) {
  place = where;
  if (!current) __atomic_fetch_add(&tessel_rt_armed, 1, __ATOMIC_RELAXED);
  current = &tally;
}

void RtWatch::disarm() {
  if (!current) return;
  current = nullptr;
  __atomic_fetch_sub(&tessel_rt_armed, 1, __ATOMIC_RELAXED);
}

void RtTally::clear() {
  for (auto& e : entries) {
    e.count.store(0, std::memory_order_relaxed);
    e.first = {};
  }
}

long RtTally::total() const {
  long n = 0;
  for (const auto& e : entries)
    n += e.count.load(std::memory_order_relaxed);
  return n;
}

long RtTally::heapCalls() const {
  long n = 0;
  for (int i = 0; i < RtWatch::callCount(); ++i)
    if (RtWatch::callKind(i) == RtWatch::Heap)
      n += entries[i].count.load(std::memory_order_relaxed);
  return n;
}

long RtTally::count(const std::string& call) const {
  for (int i = 0; i < RtWatch::callCount(); ++i)
    if (call == RtWatch::callName(i)) return entries[i].count.load(std::memory_order_relaxed);
  return 0;
}

std::string RtTally::describe(const std::string& who) const {
  std::string out;
  for (int i = 0; i < RtWatch::callCount(); ++i) {
    long n = entries[i].count.load(std::memory_order_relaxed);
    if (n == 0) continue;
    out += out.empty() ? who + " called " : ", ";
    out += std::string(RtWatch::callName(i)) + " " + std::to_string(n) +
           (n == 1 ? " time" : " times") + " (first at block " +
           std::to_string(entries[i].first.block) + ", count " +
           std::to_string(entries[i].first.count) + ")";
  }
  return out;
}

} // namespace tessel::host
