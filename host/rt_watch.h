// Watches the calls a real-time routine must not make: heap calls, locks and waits, sleeps, file
// and console I/O, thread creation. While armed on a thread, every such call made on that thread
// is counted into a tally with the block it first came in; other threads and unarmed stretches
// cost one relaxed load per call.
//
// Natively the program defines those functions itself (the C library's other names for them, and
// dlsym, included) and passes each call on to the real one, so everything a loaded plug-in calls
// goes through here (under AddressSanitizer too, which then gets the calls); a filter of system
// calls on the thread that runs the blocks sees what goes past the names. Only the calls the vDSO
// answers without entering the kernel (clock_gettime, gettimeofday, time, getcpu) go unseen,
// and they neither wait nor allocate. A Windows plug-in carries its own runtime: watch() points its
// import table at counting hooks, and catches the locks of its linked-in threading runtime by
// breakpoints.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <type_traits>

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

constexpr int maxWatchedCalls = 160;
// The system calls a tally tells apart; any beyond are counted together.
constexpr int maxSystemCalls = 32;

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
  // A watched call by its name ("malloc"), or a system call by "system call " and its name.
  long count(const std::string& call) const;
  // "processBlock called malloc 4 times (first at block 0, count 512), free 4 times (...),
  // system call mmap 1 time (...)", or "" when nothing was called.
  std::string describe(const std::string& who) const;
  // One system call, by its number; safe in a signal handler.
  void countSystemCall(long number, RtPlace where);

  Entry entries[maxWatchedCalls];
  // Each slot's system call number plus one, 0 while free.
  std::atomic<long> systemCallNumbers[maxSystemCalls] = {};
  Entry systemCalls[maxSystemCalls];
  Entry otherSystemCalls;
};

class RtWatch {
public:
  // Whether calls are watched on this platform at all.
  static bool available();
  // Counts the calling thread's watched calls into the tally until disarm().
  static void arm(RtTally& tally, RtPlace where);
  static void disarm();
  // Runs `block` armed on `tally` at `where`. Natively it runs on the watch's own thread, whose
  // every system call is counted as well (which no route in user space avoids); elsewhere, and
  // where the kernel refuses the filter, on the calling thread. Returns once it has run.
  template <class F> static void runArmed(RtTally& tally, RtPlace where, F&& block) {
    using Block = std::remove_reference_t<F>;
    runArmedCall(
        tally, where, [](void* b) { (*static_cast<Block*>(b))(); },
        const_cast<void*>(static_cast<const void*>(&block)));
  }
  static void runArmedCall(RtTally& tally, RtPlace where, void (*call)(void*), void* argument);
  // Makes a loaded plug-in's own calls reach the watch (Windows; natively they already do).
  // False when none of them can; `unseen` says what goes unwatched, "" when nothing does.
  // Calling it again is harmless.
  static bool watch(const std::filesystem::path& plugin, std::string& unseen);

  // The platform's list of watched calls.
  enum Kind { Heap, Lock, Blocking };
  static int callCount();
  static const char* callName(int call);
  static Kind callKind(int call);
  // A system call's name by its number, or null for one without a name here.
  static const char* systemCallName(long number);
};

} // namespace tessel::host
