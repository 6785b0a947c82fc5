// The crash handler of tessel.exe: the unhandled-exception filter walks the crashed thread's
// stack with the debug-help library on a thread of its own (the crashed one's stack may be all
// but used up), names each frame's module and, where the library knows it, its function; then
// the process ends with the exception's code, without a debugger or a dialog.
#if defined(_WIN32)
#include "crash_line.h"
#include "crash_report.h"
#include "messages.h"
#include "sent_block.h"

#include "core/child_process.h"

#include <cstdio>
#include <windows.h>

#include <dbghelp.h>

namespace tessel::validate {

namespace {

cli::ChannelWriter* channel = nullptr;
const std::atomic<long>* running = nullptr;
LONG crashing = 0;

struct Crash {
  CONTEXT context;
  HANDLE thread;
};

char moduleName[MAX_NAME * 2];
wchar_t moduleWide[MAX_NAME];
alignas(SYMBOL_INFO) char symbolSpace[sizeof(SYMBOL_INFO) + MAX_NAME];

// The module's file in UTF-8; empty when the address is in none.
const char* moduleOf(DWORD64 address, DWORD64& base) {
  HMODULE module = nullptr;
  base = 0;
  moduleName[0] = 0;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(address)), &module))
    return moduleName;
  base = reinterpret_cast<std::uintptr_t>(module);
  DWORD n = GetModuleFileNameW(module, moduleWide, MAX_NAME);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, moduleWide, static_cast<int>(n), moduleName,
                                  sizeof moduleName - 1, nullptr, nullptr);
  moduleName[bytes > 0 ? bytes : 0] = 0;
  return moduleName;
}

DWORD WINAPI walk(void* arg) {
  Crash& crash = *static_cast<Crash*>(arg);
  CrashScene& scene = crashScene();
  FixedText sent(scene.sent, sizeof scene.sent);
  describeSent(sent);
  FixedText out(scene.line, sizeof scene.line);
  CrashedLine line(out, running->load(), sent);

  HANDLE process = GetCurrentProcess();
  SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
  SymInitialize(process, nullptr, TRUE);
  CONTEXT context = crash.context;
  STACKFRAME64 frame{};
#if defined(_WIN64)
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
#else
  const DWORD machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
#endif
  frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
  for (std::size_t k = 0; k < MAX_FRAMES; ++k) {
    if (!StackWalk64(machine, process, crash.thread, &frame, &context, nullptr,
                     SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
        frame.AddrPC.Offset == 0)
      break;
    // A return address is placed by the call before it.
    DWORD64 pc = k == 0 ? frame.AddrPC.Offset : frame.AddrPC.Offset - 1, base = 0;
    const char* module = moduleOf(pc, base);
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolSpace);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_NAME - 1;
    DWORD64 displacement = 0;
    bool named = SymFromAddr(process, pc, &displacement, symbol) && symbol->NameLen > 0;
    line.frame(module, base ? pc - base : pc, named ? symbol->Name : "", named ? displacement : 0);
  }
  line.end();
  channel->write(out.data(), out.size());
  return 0;
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* e) {
  if (InterlockedExchange(&crashing, 1) == 0) {
    static Crash crash;
    crash.context = *e->ContextRecord;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &crash.thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    if (HANDLE walker = CreateThread(nullptr, 1 << 20, walk, &crash, 0, nullptr)) {
      WaitForSingleObject(walker, 30000);
      CloseHandle(walker);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void reportCrashes(cli::ChannelWriter& to, const std::atomic<long>& runningCheck) {
  channel = &to;
  running = &runningCheck;
  SetUnhandledExceptionFilter(onCrash);
}

} // namespace tessel::validate
#endif
