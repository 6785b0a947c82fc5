// `tessel validate` watching what processBlock calls: each real-time mutant fails the real-time
// check with the calls it made named and counted, run as a user runs the tool, natively and with
// the Windows DLLs.
#include "tool_run.h"

#include "rt_watch.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

using namespace tessel;
using test::runTessel;

namespace {

using test::fixtureArg;

struct Mutant {
  const char* fixture;
  std::vector<const char*> calls; // each named in the reason, with where it first came
};

// A Windows DLL's calls are caught at its imports from its C runtime and the system, and at
// its linked-in threading runtime, which the uncontended mutex and the sleep go to.
const Mutant mutants[] = {
#if defined(_WIN32)
    {"bad_alloc", {"malloc", "free"}},
#else
    {"bad_alloc", {"operator new", "operator delete"}},
#endif
    {"bad_malloc", {"malloc", "free"}},          {"bad_mutex", {"pthread_mutex_lock"}},
    {"bad_file", {"fopen", "fwrite", "fclose"}}, {"bad_sleep", {"nanosleep"}},
};

TEST(ValidateRealtime, NamesEveryWatchedCallOfEachMutant) {
  for (const Mutant& m : mutants) {
    test::Ran r =
        runTessel({"validate", "--seed", "5", "--only", "real-time", fixtureArg(m.fixture)});
    EXPECT_EQ(1, r.code) << m.fixture << "\n" << r.out << r.err;
    std::size_t at = r.out.find("  failed   real-time             processBlock called ");
    ASSERT_NE(std::string::npos, at) << m.fixture << "\n" << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    // The first block the check runs is 256 samples long, and each fault is in every block.
    for (const char* call : m.calls)
      EXPECT_NE(std::string::npos, line.find(std::string(" ") + call + " "))
          << call << ": " << line;
    EXPECT_NE(std::string::npos, line.find(" (first at block 0, count 256)")) << line;
    EXPECT_NE(std::string::npos, r.out.find(test::onlyCheck("real-time") + " ")) << r.out;
  }
}

// Routes around the usual names, one per run of the same fixture (TESSEL_EVADE): each is caught
// at a name of its own or at the system-call boundary of the thread that runs processBlock.
struct Evasion {
  const char* route;
  std::vector<const char*> calls;
};

const Evasion evasions[] = {
#if defined(_WIN32)
    {"proc_malloc", {"malloc", "free"}},
    {"proc_heapalloc", {"HeapAlloc", "HeapFree"}},
    {"proc_sleep", {"Sleep"}},
    {"nt_heap", {"RtlAllocateHeap", "RtlFreeHeap"}},
#else
    {"mmap", {"mmap", "munmap", "system call mmap", "system call munmap"}},
    {"c11_lock", {"mtx_lock"}},
    {"c11_sleep", {"thrd_sleep", "system call clock_nanosleep"}},
    {"clocklock", {"pthread_mutex_clocklock"}},
    {"poll", {"poll", "system call poll"}},
    {"unlocked_write", {"fwrite_unlocked"}},
    {"fork", {"fork", "waitpid", "system call clone", "system call wait4"}},
    {"next_malloc", {"malloc", "free"}},
    {"libc_malloc", {"__libc_malloc", "__libc_free"}},
    {"syscall", {"syscall", "system call write"}},
#if defined(__x86_64__)
    {"raw_syscall", {"system call getppid"}},
#endif
#endif
};

TEST(ValidateRealtime, CatchesEachRouteAroundTheWatchedNames) {
  for (const Evasion& e : evasions) {
    test::Ran r =
        runTessel({"validate", "--seed", "5", "--only", "real-time", fixtureArg("bad_evade")},
                  {{"TESSEL_EVADE", e.route}});
    EXPECT_EQ(1, r.code) << e.route << "\n" << r.out << r.err;
    std::size_t at = r.out.find("  failed   real-time             processBlock called ");
    if (at == std::string::npos) {
      ADD_FAILURE() << e.route << " passed:\n" << r.out;
      continue;
    }
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    // Each in every block, so first in the first, of 256 samples.
    for (const char* call : e.calls)
      EXPECT_TRUE(std::regex_search(line, std::regex(std::string("(called |, )") + call +
                                                     " [0-9]+ times? \\(first at block 0, count "
                                                     "256\\)")))
          << e.route << ", " << call << ": " << line;
  }
  // Without a route chosen it is the sound module.
  nlohmann::json j =
      test::validateJson({"--seed", "5", "--only", "real-time", fixtureArg("bad_evade")}, 0);
  const nlohmann::json* c = test::checkNamed(j["plugins"][0], "real-time");
  ASSERT_TRUE(c);
  EXPECT_EQ("passed", (*c)["status"]);
}

// A crash in a watched block (which natively runs on the watch's own thread) is told as any
// other: the call, the block and the crashing thread's stack.
TEST(ValidateRealtime, TellsACrashInAWatchedBlock) {
  test::TempDir logs;
  test::Ran r = runTessel({"validate", "--seed", "5", "--only", "real-time", "--log-dir",
                           logs.path.string(), fixtureArg("bad_evade")},
                          {{"TESSEL_EVADE", "crash"}});
  EXPECT_EQ(1, r.code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  failed   real-time             crashed (")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(") in processBlock of 256 samples (block 0)")) << r.out;
  std::string log;
  for (const auto& f : std::filesystem::directory_iterator(logs.path)) {
    std::ifstream in(f.path());
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(std::string::npos, log.find("Evading::processBlock")) << log;
}

// What a Windows DLL leaves unseen whatever it is: the system calls it makes without ntdll.
// Natively the filter on the blocks' thread sees every one.
#if defined(_WIN32)
const std::string unseenSystemCalls =
    "system calls the DLL makes itself, past ntdll, go unseen, and so does RtlFreeHeap reached but "
    "through the DLL's imports and GetProcAddress";
#else
const std::string unseenSystemCalls;
#endif

// The sound module passes, saying only what the platform cannot watch.
TEST(ValidateRealtime, PassesTheSoundModuleWithNothingUnseen) {
  nlohmann::json j =
      test::validateJson({"--seed", "5", "--only", "real-time", fixtureArg("tool_gain")}, 0);
  const nlohmann::json* c = test::checkNamed(j["plugins"][0], "real-time");
  ASSERT_TRUE(c);
  EXPECT_EQ("passed", (*c)["status"]);
  EXPECT_EQ(unseenSystemCalls, (*c)["reason"]) << "nothing else went unwatched";
}

// Without its symbols a DLL's linked-in threading runtime cannot be watched: the check passes
// with a note saying so, never as a full pass. Natively nothing depends on the symbol table.
TEST(ValidateRealtime, SaysWhatAStrippedPlugInLeavesUnseen) {
  nlohmann::json j = test::validateJson(
      {"--seed", "5", "--only", "real-time", fixtureArg("tool_gain_stripped")}, 0);
  const nlohmann::json* c = test::checkNamed(j["plugins"][0], "real-time");
  ASSERT_TRUE(c);
  EXPECT_EQ("passed", (*c)["status"]);
#if defined(_WIN32)
  EXPECT_EQ("the DLL carries no symbol table, so locks taken inside its linked-in threading "
            "runtime went unseen; " +
                unseenSystemCalls,
            (*c)["reason"]);
#else
  EXPECT_EQ("", (*c)["reason"]);
#endif
}

// A plug-in unloaded and loaded again (at the same place, as Windows does) is watched afresh.
TEST(ValidateRealtime, WatchesAPlugInLoadedAgain) {
  for (int round = 0; round < 2; ++round) {
    host::Library lib(test::fixture("bad_mutex"));
    std::string unseen;
    ASSERT_TRUE(host::RtWatch::watch(lib.path(), unseen));
    EXPECT_EQ(unseenSystemCalls, unseen);
    host::AudioHost h;
    h.record = false;
    host::AudioInstance module(lib, u"QEL Test Gain", h);
    std::vector<float> in(64, 0.5f), out(64);
    module.attach(0, in.data());
    module.attach(2, out.data());
    host::EventList start;
    start.initialUpdate(0);
    start.streaming(0, 0, true); // so that it stays awake
    module.process(64, start);
    host::RtTally calls;
    host::RtWatch::arm(calls, {round, 64});
    module.process(64);
    host::RtWatch::disarm();
    EXPECT_EQ(1, calls.count("pthread_mutex_lock")) << round << ": " << calls.describe("it");
  }
}

} // namespace
