// The crash handler on POSIX: on an alternate stack, so a stack overflow is told too; the stack
// walked by the C++ runtime's unwinder through the signal frame, each frame placed in its file by
// dladdr. Names are left to the parent, which reads the files' symbol tables.
#if !defined(_WIN32)
#include "crash_line.h"
#include "crash_report.h"
#include "messages.h"
#include "sent_block.h"

#include "core/child_process.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unwind.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace tessel::validate {

namespace {

const int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int SIGNAL_COUNT = sizeof SIGNALS / sizeof SIGNALS[0];
struct sigaction before[SIGNAL_COUNT];

cli::ChannelWriter* channel = nullptr;
const std::atomic<long>* running = nullptr;
std::atomic<bool> crashing{false};
alignas(16) char alternateStack[256 << 10];

struct Walk {
  std::uintptr_t pc[MAX_FRAMES + 16];
  bool exact[MAX_FRAMES + 16]; // the pc is the instruction that faulted, not a return address
  int n = 0;
};

_Unwind_Reason_Code step(_Unwind_Context* context, void* arg) {
  Walk& w = *static_cast<Walk*>(arg);
  if (w.n == static_cast<int>(sizeof w.pc / sizeof w.pc[0])) return _URC_END_OF_STACK;
  int exact = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &exact);
  if (pc == 0) return _URC_END_OF_STACK;
  w.pc[w.n] = pc;
  w.exact[w.n] = exact != 0;
  ++w.n;
  return _URC_NO_REASON;
}

// A sanitizer's runtime, which reports a fault before it is one.
bool inSanitizer(std::uintptr_t pc) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname &&
         (std::strstr(info.dli_fname, "libasan") || std::strstr(info.dli_fname, "libubsan"));
}

void tell() {
  CrashScene& scene = crashScene();
  FixedText sent(scene.sent, sizeof scene.sent);
  describeSent(sent);
  Walk w;
  _Unwind_Backtrace(step, &w);
  // The frames up to the signal's belong to this handler; the first after it faulted. Without a
  // signal, the frames up to the sanitizer's report are its own.
  int first = w.n > 1 ? 1 : 0;
  bool signalled = false;
  for (int i = 0; i < w.n && !signalled; ++i)
    if (w.exact[i]) first = i, signalled = true;
  for (int i = w.n; !signalled && i-- > 0;)
    if (inSanitizer(w.pc[i])) {
      first = i + 1;
      break;
    }
  FixedText out(scene.line, sizeof scene.line);
  CrashedLine line(out, running->load(), sent);
  for (int i = first; i < w.n; ++i) {
    // A return address is placed by the call before it.
    std::uintptr_t pc = w.exact[i] ? w.pc[i] : w.pc[i] - 1;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fbase) {
      line.frame("", pc, "", 0);
      continue;
    }
    // A shared object's symbols count from its base; an executable built without PIE has them
    // at their addresses.
    const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    std::uintptr_t base =
        header->e_type == ET_EXEC ? 0 : reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::uintptr_t symbol = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    line.frame(info.dli_fname, pc - base, info.dli_sname ? info.dli_sname : "",
               info.dli_sname && symbol <= pc ? pc - symbol : 0);
  }
  line.end();
  channel->write(out.data(), out.size());
}

void onCrash(int signal, siginfo_t* info, void*) {
  if (!crashing.exchange(true)) tell();
  // Whoever handled the signal before (the default, or AddressSanitizer's report) has it next:
  // a fault comes again as the handler returns; a signal sent by a process is sent again.
  for (int k = 0; k < SIGNAL_COUNT; ++k)
    if (SIGNALS[k] == signal) sigaction(signal, &before[k], nullptr);
  if (info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' reports end the process with exit code 1 and no signal. GCC links
// AddressSanitizer and UBSan as runtimes of their own, each with its own death callback.
void onSanitizerDeath() {
  if (!crashing.exchange(true)) tell();
}

void tellSanitizerDeaths() {
  __sanitizer_set_death_callback(onSanitizerDeath);
  using Set = void (*)(void (*)());
  // Opening a library loaded as a dependency gives it a search list for good, which the leak
  // checker would count.
  __lsan_disable();
  if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
    if (auto set = reinterpret_cast<Set>(dlsym(ubsan, "__sanitizer_set_death_callback")))
      set(onSanitizerDeath);
    dlclose(ubsan);
  }
  __lsan_enable();
}
#endif

} // namespace

void reportCrashes(cli::ChannelWriter& to, const std::atomic<long>& runningCheck) {
  channel = &to;
  running = &runningCheck;
  // The first walk and lookup load and set up what they need, which a handler may not.
  Walk w;
  _Unwind_Backtrace(step, &w);
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&reportCrashes), &info);
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < SIGNAL_COUNT; ++k)
    sigaction(SIGNALS[k], &action, &before[k]);
#if defined(__SANITIZE_ADDRESS__)
  tellSanitizerDeaths();
#endif
}

} // namespace tessel::validate
#endif
