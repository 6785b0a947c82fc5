/*
 * Keeps which tally the current thread reports to, and turns the reported calls into numbers and
 * text. arm() ties the calling thread to a tally and a block, and until disarm() tessel_rt_count,
 * reached through rtSeen, adds that thread's calls to it. System calls come by another way,
 * countSystemCall, whose caller names the place itself and needs no armed thread. The counters are
 * relaxed atomics, while the places beside them are plain data, so a tally is to be cleared or
 * read while nothing counts into it.
 */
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
  // The armed count is shared by all threads, so an unarmed thread gets here while another is
  // armed, and leaves on its own null tally.
  if (!t || call < 0 || call >= maxWatchedCalls) return;
  RtTally::Entry& e = t->entries[call];
  // fetch_add returns the value before, so just the call that moves the count from 0 to 1 notes
  // its block.
  if (e.count.fetch_add(1, std::memory_order_relaxed) == 0) e.first = place;
}

namespace tessel::host {

void RtWatch::arm(RtTally& tally, RtPlace where) {
  place = where;
  // Arming again without a disarm() changes tally and block but counts the thread once, which
  // keeps the one subtraction in disarm() enough.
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
  for (int i = 0; i < maxSystemCalls; ++i) {
    systemCallNumbers[i].store(0, std::memory_order_relaxed);
    systemCalls[i].count.store(0, std::memory_order_relaxed);
    systemCalls[i].first = {};
  }
  otherSystemCalls.count.store(0, std::memory_order_relaxed);
  otherSystemCalls.first = {};
}

long RtTally::total() const {
  long n = otherSystemCalls.count.load(std::memory_order_relaxed);
  for (const auto& e : entries)
    n += e.count.load(std::memory_order_relaxed);
  for (const auto& e : systemCalls)
    n += e.count.load(std::memory_order_relaxed);
  return n;
}

void RtTally::countSystemCall(long number, RtPlace where) {
  Entry* e = &otherSystemCalls;
  for (int i = 0; i < maxSystemCalls; ++i) {
    long was = systemCallNumbers[i].load(std::memory_order_relaxed);
    // Numbers are kept plus one, so system call 0 is stored as 1 and 0 still means free. A lost
    // exchange leaves the winner's value in `was`, which the next line compares: it may be the
    // same call.
    if (was == 0 && systemCallNumbers[i].compare_exchange_strong(was, number + 1)) was = number + 1;
    if (was == number + 1) {
      e = &systemCalls[i];
      break;
    }
  }
  if (e->count.fetch_add(1, std::memory_order_relaxed) == 0) e->first = where;
}

long RtTally::heapCalls() const {
  long n = 0;
  for (int i = 0; i < RtWatch::callCount(); ++i)
    if (RtWatch::callKind(i) == RtWatch::Heap)
      n += entries[i].count.load(std::memory_order_relaxed);
  return n;
}

namespace {

std::string systemCallText(long number) {
  const char* name = RtWatch::systemCallName(number);
  return "system call " + (name ? std::string(name) : std::to_string(number));
}

} // namespace

long RtTally::count(const std::string& call) const {
  for (int i = 0; i < RtWatch::callCount(); ++i)
    if (call == RtWatch::callName(i)) return entries[i].count.load(std::memory_order_relaxed);
  for (int i = 0; i < maxSystemCalls; ++i) {
    // A free slot gives -1 here and is passed over.
    long number = systemCallNumbers[i].load(std::memory_order_relaxed) - 1;
    if (number >= 0 && call == systemCallText(number))
      return systemCalls[i].count.load(std::memory_order_relaxed);
  }
  return 0;
}

std::string RtTally::describe(const std::string& who) const {
  std::string out;
  auto add = [&](const std::string& name, const Entry& e) {
    long n = e.count.load(std::memory_order_relaxed);
    if (n == 0) return;
    out += out.empty() ? who + " called " : ", ";
    out += name + " " + std::to_string(n) + (n == 1 ? " time" : " times") + " (first at block " +
           std::to_string(e.first.block) + ", count " + std::to_string(e.first.count) + ")";
  };
  for (int i = 0; i < RtWatch::callCount(); ++i)
    add(RtWatch::callName(i), entries[i]);
  for (int i = 0; i < maxSystemCalls; ++i) {
    long number = systemCallNumbers[i].load(std::memory_order_relaxed) - 1;
    if (number >= 0) add(systemCallText(number), systemCalls[i]);
  }
  add("other system calls", otherSystemCalls);
  return out;
}

} // namespace tessel::host
