// The real-time watch itself: it counts on the arming thread only, between arm and disarm, and
// says which calls came and in which block first.
#include "rt_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace tessel::host;

namespace {

int callNamed(const std::string& name) {
  for (int i = 0; i < RtWatch::callCount(); ++i)
    if (name == RtWatch::callName(i)) return i;
  return -1;
}

TEST(RtWatch, CountsTheArmingThreadOnlyAndSaysWhereEachCallFirstCame) {
  const int malloc = callNamed("malloc"), free = callNamed("free");
  ASSERT_GE(malloc, 0);
  ASSERT_GE(free, 0);
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() != 1) {
    }
    rtSeen(malloc); // while this thread is not armed
    step = 2;
  });
  RtTally t;
  rtSeen(malloc); // before arming
  RtWatch::arm(t, {3, 64});
  step = 1;
  while (step.load() != 2) {
  }
  rtSeen(malloc);
  RtWatch::arm(t, {4, 128});
  rtSeen(free);
  rtSeen(malloc);
  RtWatch::disarm();
  rtSeen(free); // after
  other.join();
  EXPECT_EQ(2, t.count("malloc"));
  EXPECT_EQ(1, t.count("free"));
  EXPECT_EQ(3, t.total());
  EXPECT_EQ(3, t.heapCalls());
  EXPECT_EQ("processBlock called malloc 2 times (first at block 3, count 64), free 1 time (first "
            "at block 4, count 128)",
            t.describe("processBlock"));
  t.clear();
  EXPECT_EQ("", t.describe("processBlock"));
}

// A plug-in the watch cannot reach is said to be so, for the check to skip rather than pass.
TEST(RtWatch, SaysWhenAPlugInCannotBeWatched) {
  std::string unseen = "x";
#if defined(_WIN32)
  EXPECT_FALSE(RtWatch::watch("no_such_plugin.dll", unseen));
  EXPECT_EQ("the plug-in is not loaded in this process, so none of its calls can be watched",
            unseen);
#else
  // Natively every call of the process is watched, loaded or not.
  EXPECT_TRUE(RtWatch::watch("no_such_plugin.so", unseen));
  EXPECT_EQ("", unseen);
#endif
}

#if !defined(_WIN32)
// Natively the program's own calls reach the watch as a plug-in's do.
TEST(RtWatch, SeesTheRealCallsOfTheProgram) {
  RtTally t;
  RtWatch::arm(t, {0, 1});
  void* volatile p = std::malloc(16);
  std::free(p);
  std::string* s = new std::string(100, 'x');
  delete s;
  RtWatch::disarm();
  EXPECT_EQ(1, t.count("malloc"));
  EXPECT_EQ(1, t.count("free"));
  EXPECT_EQ(2, t.count("operator new"));
  EXPECT_EQ(2, t.count("operator delete"));
}

// A block's every system call is counted, by name, however it was made; those before and after
// it are not.
TEST(RtWatch, CountsTheSystemCallsOfABlockOnly) {
  std::string unseen = "x";
  ASSERT_TRUE(RtWatch::watch("no_such_plugin.so", unseen));
  ASSERT_EQ("", unseen);
  RtTally t;
  getppid();
  RtWatch::runArmed(t, {2, 32}, [] {
#if defined(__x86_64__)
    long number = SYS_getppid; // the instruction itself, past every name
    asm volatile("syscall" : "+a"(number) : : "rcx", "r11", "memory");
#else
    getppid();
#endif
    syscall(SYS_getppid);
  });
  getppid();
  EXPECT_EQ(2, t.count("system call getppid"));
  EXPECT_EQ(1, t.count("syscall"));
  EXPECT_EQ("processBlock called syscall 1 time (first at block 2, count 32), system call getppid "
            "2 times (first at block 2, count 32)",
            t.describe("processBlock"));
}
#endif

// What a block throws reaches the caller, wherever the block ran.
TEST(RtWatch, PassesOnWhatABlockThrows) {
  RtTally t;
  EXPECT_THROW(RtWatch::runArmed(t, {0, 1}, [] { throw std::runtime_error("thrown"); }),
               std::runtime_error);
  int ran = 0;
  RtWatch::runArmed(t, {1, 1}, [&] { ++ran; });
  EXPECT_EQ(1, ran);
}

} // namespace
