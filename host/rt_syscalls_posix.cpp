// The native watch's own thread for the blocks, under a system-call filter. Every system call
// made on it (and on any thread a block starts) traps to a handler that counts it while a block
// runs and then makes it itself, through a stub of its own that the filter lets through, so the
// plug-in goes on as it would. A filter cannot be taken off again, so it goes on this thread
// alone, which nothing else runs on and which starts no process.
#include "rt_watch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#endif

#define TESSEL_QUIET __attribute__((no_sanitize("address", "undefined")))

namespace tessel::host {

#if defined(__x86_64__)

extern "C" long tessel_rt_syscall(long number, long a, long b, long c, long d, long e, long f);
extern "C" char tessel_rt_syscall_made[];

// The stub: the only place on the thread whose system calls the filter lets through.
asm(".text\n"
    ".globl tessel_rt_syscall\n"
    ".hidden tessel_rt_syscall\n"
    ".type tessel_rt_syscall, @function\n"
    "tessel_rt_syscall:\n"
    "  mov %rdi, %rax\n"
    "  mov %rsi, %rdi\n"
    "  mov %rdx, %rsi\n"
    "  mov %rcx, %rdx\n"
    "  mov %r8, %r10\n"
    "  mov %r9, %r8\n"
    "  mov 8(%rsp), %r9\n"
    "  syscall\n"
    ".globl tessel_rt_syscall_made\n"
    ".hidden tessel_rt_syscall_made\n"
    "tessel_rt_syscall_made:\n"
    "  ret\n"
    ".size tessel_rt_syscall, .-tessel_rt_syscall\n");

namespace {

// The tally and block of the block running now, for the handler; null between blocks.
std::atomic<RtTally*> counting{nullptr};
RtPlace countingPlace;

// The code of the sanitizers' runtimes, whose own system calls are their checks' (a type check
// that tries a vtable's memory through a pipe), not the plug-in's: what the plug-in asks of them
// goes on to the C library, which is watched.
struct Range {
  std::uintptr_t from, to;
};
Range checkers[16];
int checkerCount = 0;

bool inChecker(const void* at) {
  const auto a = reinterpret_cast<std::uintptr_t>(at);
  for (int i = 0; i < checkerCount; ++i)
    if (a >= checkers[i].from && a < checkers[i].to) return true;
  return false;
}

void findCheckers() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const char* name = info->dlpi_name ? info->dlpi_name : "";
        if (!std::strstr(name, "libasan") && !std::strstr(name, "libubsan")) return 0;
        for (int i = 0; i < info->dlpi_phnum && checkerCount < 16; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr;
          checkers[checkerCount++] = {from, from + ph.p_memsz};
        }
        return 0;
      },
      nullptr);
}

TESSEL_QUIET void onSystemCall(int, siginfo_t* info, void* context) {
  if (info->si_code != 1) return; // SYS_SECCOMP: one the filter raised
  greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  long number = info->si_syscall;
  // Made in a sanitizer's runtime, or in the C library's wrapper it called (a leaf, whose return
  // address is the top of the stack).
  RtTally* t = counting.load(std::memory_order_acquire);
  if (t && !inChecker(info->si_call_addr) &&
      !inChecker(*reinterpret_cast<void* const*>(r[REG_RSP])))
    t->countSystemCall(number, countingPlace);
  // Calls of another ABI than the stub's, and clone3, whose new thread would start in the stub on
  // a stack of its own, are refused: the C library then makes a thread with clone, which the
  // filter lets through.
  if (info->si_arch != AUDIT_ARCH_X86_64 || number == SYS_clone3) {
    r[REG_RAX] = -ENOSYS;
    return;
  }
  // A vfork's child would return through this frame and spoil its parent's.
  if (number == SYS_vfork) number = SYS_fork;
  r[REG_RAX] = tessel_rt_syscall(number, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8],
                                 r[REG_R9]);
}

// Traps every system call but those made from the stub, the return from a signal handler, the
// end of a thread or process, and clone for a new thread (CLONE_VM).
int installFilter() {
  const auto made = reinterpret_cast<std::uintptr_t>(tessel_rt_syscall_made);
  const auto low = static_cast<std::uint32_t>(made), high = static_cast<std::uint32_t>(made >> 32);
  constexpr std::uint32_t ip = offsetof(seccomp_data, instruction_pointer);
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 10, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 9, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 8, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 5, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  long r = tessel_rt_syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0, 0);
  if (r == 0)
    r = tessel_rt_syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, reinterpret_cast<long>(&program),
                          0, 0, 0);
  return r < 0 ? int(-r) : 0;
}

void futexWait(std::atomic<int>& word, int value) {
  tessel_rt_syscall(SYS_futex, reinterpret_cast<long>(&word), FUTEX_WAIT_PRIVATE, value, 0, 0, 0);
}
void futexWake(std::atomic<int>& word) {
  tessel_rt_syscall(SYS_futex, reinterpret_cast<long>(&word), FUTEX_WAKE_PRIVATE, 1, 0, 0, 0);
}

// Waits until `word` is `wanted`: spins a while (blocks come one after the other), then sleeps,
// saying so in `sleeping` for the side that changes it.
void waitFor(std::atomic<int>& word, int wanted, std::atomic<int>& sleeping) {
  for (int spin = 0; spin < 20000; ++spin) {
    if (word.load(std::memory_order_acquire) == wanted) return;
    __builtin_ia32_pause();
  }
  for (int now; (now = word.load()) != wanted;) {
    sleeping.store(1);
    if (word.load() == now) futexWait(word, now);
    sleeping.store(0);
  }
}
void change(std::atomic<int>& word, int value, std::atomic<int>& sleeping) {
  word.store(value);
  if (sleeping.load()) futexWake(word);
}

enum { Idle, Posted, Done };
std::atomic<int> state{Idle}, threadSleeps{0}, callerSleeps{0};
struct Job {
  RtTally* tally;
  RtPlace where;
  void (*call)(void*);
  void* argument;
  std::exception_ptr thrown; // passed on to the caller, as on its own thread
} job;
std::atomic<int> filterError{-1}; // errno of the filter's installation, 0 once it is in place
alignas(16) char signalStack[256 << 10];

void blockThread() {
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGSYS);
  pthread_sigmask(SIG_UNBLOCK, &trap, nullptr);
  stack_t s{};
  s.ss_sp = signalStack;
  s.ss_size = sizeof signalStack;
  sigaltstack(&s, nullptr);
  filterError.store(installFilter());
  for (;;) {
    waitFor(state, Posted, threadSleeps);
    RtWatch::arm(*job.tally, job.where);
    countingPlace = job.where;
    counting.store(job.tally, std::memory_order_release);
    try {
      job.call(job.argument);
    } catch (...) {
      job.thrown = std::current_exception();
    }
    counting.store(nullptr, std::memory_order_release);
    RtWatch::disarm();
    change(state, Done, callerSleeps);
  }
}

// Starts the thread once, with the handler in place first; true when its calls are filtered.
bool filtered() {
  static const bool on = [] {
    findCheckers();
    struct sigaction a {};
    a.sa_sigaction = onSystemCall;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&a.sa_mask);
    sigaction(SIGSYS, &a, nullptr);
    std::thread(blockThread).detach();
    while (filterError.load() < 0)
      std::this_thread::yield();
    return filterError.load() == 0;
  }();
  return on;
}

} // namespace

bool rtSystemCallsWatched(std::string& unseen) {
  if (filtered()) return true;
  unseen = std::string("the kernel refused a filter of system calls (") +
           std::strerror(filterError.load()) +
           "), so calls made past the watched names went unseen";
  return false;
}

void RtWatch::runArmedCall(RtTally& tally, RtPlace where, void (*call)(void*), void* argument) {
  if (!filtered()) {
    arm(tally, where);
    call(argument);
    disarm();
    return;
  }
  static std::mutex oneAtATime; // the thread runs one block at a time, whoever sends it
  std::lock_guard<std::mutex> hold(oneAtATime);
  job = {&tally, where, call, argument, nullptr};
  change(state, Posted, threadSleeps);
  waitFor(state, Done, callerSleeps);
  state.store(Idle);
  if (job.thrown) std::rethrow_exception(std::exchange(job.thrown, nullptr));
}

#else

bool rtSystemCallsWatched(std::string& unseen) {
  unseen = "system calls are not filtered on this processor, so calls made past the watched "
           "names went unseen";
  return false;
}

void RtWatch::runArmedCall(RtTally& tally, RtPlace where, void (*call)(void*), void* argument) {
  arm(tally, where);
  call(argument);
  disarm();
}

#endif

const char* RtWatch::systemCallName(long number) {
  static const struct {
    long number;
    const char* name;
  } names[] = {
#if defined(__x86_64__)
#define TESSEL_NAME(n) {SYS_##n, #n},
    TESSEL_NAME(read) TESSEL_NAME(write) TESSEL_NAME(open) TESSEL_NAME(close) TESSEL_NAME(stat)
        TESSEL_NAME(fstat) TESSEL_NAME(newfstatat) TESSEL_NAME(poll) TESSEL_NAME(lseek)
            TESSEL_NAME(mmap) TESSEL_NAME(mprotect) TESSEL_NAME(munmap) TESSEL_NAME(brk)
                TESSEL_NAME(ioctl) TESSEL_NAME(pread64) TESSEL_NAME(pwrite64) TESSEL_NAME(readv)
                    TESSEL_NAME(writev) TESSEL_NAME(select) TESSEL_NAME(sched_yield)
                        TESSEL_NAME(mremap) TESSEL_NAME(madvise) TESSEL_NAME(nanosleep)
                            TESSEL_NAME(getpid) TESSEL_NAME(clone) TESSEL_NAME(fork)
                                TESSEL_NAME(vfork) TESSEL_NAME(execve) TESSEL_NAME(exit)
                                    TESSEL_NAME(wait4) TESSEL_NAME(kill) TESSEL_NAME(fsync)
                                        TESSEL_NAME(getppid) TESSEL_NAME(gettid) TESSEL_NAME(futex)
                                            TESSEL_NAME(epoll_wait) TESSEL_NAME(clock_nanosleep)
                                                TESSEL_NAME(openat) TESSEL_NAME(pselect6)
                                                    TESSEL_NAME(ppoll) TESSEL_NAME(epoll_pwait)
                                                        TESSEL_NAME(waitid) TESSEL_NAME(clone3)
#undef TESSEL_NAME
#endif
                                                            {-1, nullptr}
  };
  for (const auto& n : names)
    if (n.number == number) return n.name;
  return nullptr;
}

} // namespace tessel::host
