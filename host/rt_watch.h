// Watches the calls a real-time routine must not make: heap calls, locks and waits, sleeps, file
// and console I/O, thread creation. While armed on a thread, every such call made on that thread
// is counted into a tally with the block it first came in; other threads and unarmed stretches
// cost one relaxed load per call.
//
// Natively the program defines those functions itself and passes each call on to the real one,
// so everything a loaded plug-in calls goes through here (under AddressSanitizer too, which then
// gets the calls). A Windows plug-in carries its own runtime: watch() points its import table at
// counting hooks, and catches the locks of its linked-in threading runtime by breakpoints.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

// The hooks' side, shared with the C hooks: how many threads are armed now, and the count of one
// call on the calling thread.
extern "C" {
extern int tessel_rt_armed;
void tessel_rt_count(int call);
}

namespace tessel::host {

// One relaxed load when no thread is armed.
inline void rtSeen(int call) {
  if (__atomic_load_n(&tessel_rt_armed, __ATOMIC_RELAXED) != 0) tessel_rt_count(call);
}

constexpr int maxWatchedCalls = 96;

// Where a block starts: its index and its sample count.
struct RtPlace {
  int block = 0;
  int count = 0;
};

class RtTally {
public:
  struct Entry {
    std::atomic<long> count{0};
    RtPlace first;
  };
  void clear();
  long total() const;
  long heapCalls() const;
  long count(const std::string& call) const;
  // "processBlock called malloc 4 times (first at block 0, count 512), free 4 times (...)", or
  // "" when nothing was called.
  std::string describe(const std::string& who) const;

  Entry entries[maxWatchedCalls];
};

class RtWatch {
public:
  // Whether calls are watched on this platform at all.
  static bool available();
  // Counts the calling thread's watched calls into the tally until disarm().
  static void arm(RtTally& tally, RtPlace where);
  static void disarm();
  // Makes a loaded plug-in's own calls reach the watch (Windows; natively they already do).
  // False when none of them can; `unseen` says what goes unwatched, "" when nothing does.
  // Calling it again is harmless.
  static bool watch(const std::filesystem::path& plugin, std::string& unseen);

  // The platform's list of watched calls.
  enum Kind { Heap, Lock, Blocking };
  static int callCount();
  static const char* callName(int call);
  static Kind callKind(int call);
};

} // namespace tessel::host
