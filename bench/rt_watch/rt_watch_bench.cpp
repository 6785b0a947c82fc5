// What the real-time watch costs: a watched call with no thread armed (against the C library's
// own malloc), with another thread armed, counted on an armed thread, the arming of one block
// and its hand-over to the watch's thread, a system call counted there, and the tally.
#include "rt_watch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
}

using namespace tessel;

namespace {

void mallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(64);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void BM_LibcMallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* p = __libc_malloc(64);
    benchmark::DoNotOptimize(p);
    __libc_free(p);
  }
}
BENCHMARK(BM_LibcMallocFree);

void BM_MallocFreeUnarmed(benchmark::State& state) { mallocFree(state); }
BENCHMARK(BM_MallocFreeUnarmed);

// Another thread stays armed: every call here reads its own thread's tally, which is empty.
void BM_MallocFreeOtherThreadArmed(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, done = false;
  std::thread other([&] {
    host::RtTally t;
    host::RtWatch::arm(t, {});
    std::unique_lock<std::mutex> l(m);
    armed = true;
    cv.notify_all();
    cv.wait(l, [&] { return done; });
    host::RtWatch::disarm();
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return armed; });
  }
  mallocFree(state);
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  cv.notify_all();
  other.join();
}
BENCHMARK(BM_MallocFreeOtherThreadArmed);

void BM_MallocFreeCounted(benchmark::State& state) {
  host::RtTally t;
  host::RtWatch::arm(t, {});
  mallocFree(state);
  host::RtWatch::disarm();
  if (t.count("malloc") < long(state.iterations())) state.SkipWithError("calls went uncounted");
}
BENCHMARK(BM_MallocFreeCounted);

// The C library's lock itself, past the program's definition.
void BM_LibcMutex(benchmark::State& state) {
  auto lock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    lock(&m);
    pthread_mutex_unlock(&m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LibcMutex);

void BM_MutexUnarmed(benchmark::State& state) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MutexUnarmed);

// What the validator adds to each block: arm and disarm.
void BM_ArmDisarm(benchmark::State& state) {
  host::RtTally t;
  int block = 0;
  for (auto _ : state) {
    host::RtWatch::arm(t, {block++, 64});
    host::RtWatch::disarm();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ArmDisarm);

// What the validator adds to each block natively: the hand-over to the watch's own thread, whose
// system calls are filtered, and back.
void BM_RunArmedBlock(benchmark::State& state) {
  host::RtTally t;
  int block = 0;
  std::string unseen;
  host::RtWatch::watch("", unseen);
  if (!unseen.empty()) state.SkipWithError(unseen.c_str());
  for (auto _ : state) {
    host::RtWatch::runArmed(t, {block++, 64}, [] { benchmark::ClobberMemory(); });
  }
}
BENCHMARK(BM_RunArmedBlock);

// A system call made in a block: the trap, the count and the call made again by the handler,
// against the call itself.
void BM_SystemCall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(getppid());
}
BENCHMARK(BM_SystemCall);

void BM_SystemCallInBlock(benchmark::State& state) {
  host::RtTally t;
  host::RtWatch::runArmed(t, {}, [&] {
    for (auto _ : state)
      benchmark::DoNotOptimize(getppid());
  });
  if (t.count("system call getppid") < long(state.iterations()))
    state.SkipWithError("calls went uncounted");
}
BENCHMARK(BM_SystemCallInBlock);

// And once after the blocks: the tally's total.
void BM_TallyTotal(benchmark::State& state) {
  host::RtTally t;
  for (auto _ : state)
    benchmark::DoNotOptimize(t.total());
}
BENCHMARK(BM_TallyTotal);

} // namespace

BENCHMARK_MAIN();
