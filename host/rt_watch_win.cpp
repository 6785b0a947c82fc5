// The watch of a Windows plug-in. The DLL carries its own C runtime and threading runtime, so the
// program's functions are not its: once it is loaded, watch() points its import table at counting
// hooks that pass each call on, and puts a breakpoint on each lock and wait of its linked-in
// threading runtime (an uncontended mutex there is an atomic swap that never reaches an import),
// found through the DLL's own symbol table and counted by a vectored exception handler.
#include "rt_watch.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace tessel::host {

namespace {

// Imported calls: identifier, kind.
#define TESSEL_RT_IMPORTS(X)                                                                       \
  X(malloc, Heap)                                                                                  \
  X(calloc, Heap)                                                                                  \
  X(realloc, Heap)                                                                                 \
  X(free, Heap)                                                                                    \
  X(_aligned_malloc, Heap)                                                                         \
  X(_aligned_realloc, Heap)                                                                        \
  X(_aligned_free, Heap)                                                                           \
  X(_strdup, Heap)                                                                                 \
  X(HeapAlloc, Heap)                                                                               \
  X(HeapReAlloc, Heap)                                                                             \
  X(HeapFree, Heap)                                                                                \
  X(VirtualAlloc, Heap)                                                                            \
  X(VirtualFree, Heap)                                                                             \
  X(LocalAlloc, Heap)                                                                              \
  X(LocalFree, Heap)                                                                               \
  X(GlobalAlloc, Heap)                                                                             \
  X(GlobalFree, Heap)                                                                              \
  X(EnterCriticalSection, Lock)                                                                    \
  X(TryEnterCriticalSection, Lock)                                                                 \
  X(AcquireSRWLockExclusive, Lock)                                                                 \
  X(AcquireSRWLockShared, Lock)                                                                    \
  X(TryAcquireSRWLockExclusive, Lock)                                                              \
  X(TryAcquireSRWLockShared, Lock)                                                                 \
  X(WaitForSingleObject, Lock)                                                                     \
  X(WaitForSingleObjectEx, Lock)                                                                   \
  X(WaitForMultipleObjects, Lock)                                                                  \
  X(WaitForMultipleObjectsEx, Lock)                                                                \
  X(SleepConditionVariableCS, Lock)                                                                \
  X(SleepConditionVariableSRW, Lock)                                                               \
  X(Sleep, Lock)                                                                                   \
  X(SleepEx, Lock)                                                                                 \
  X(CreateFileA, Blocking)                                                                         \
  X(CreateFileW, Blocking)                                                                         \
  X(ReadFile, Blocking)                                                                            \
  X(WriteFile, Blocking)                                                                           \
  X(WriteConsoleA, Blocking)                                                                       \
  X(WriteConsoleW, Blocking)                                                                       \
  X(CreateThread, Blocking)                                                                        \
  X(_beginthreadex, Blocking)                                                                      \
  X(_beginthread, Blocking)                                                                        \
  X(fopen, Blocking)                                                                               \
  X(_wfopen, Blocking)                                                                             \
  X(fclose, Blocking)                                                                              \
  X(fflush, Blocking)                                                                              \
  X(fread, Blocking)                                                                               \
  X(fwrite, Blocking)                                                                              \
  X(fputs, Blocking)                                                                               \
  X(puts, Blocking)                                                                                \
  X(fputc, Blocking)                                                                               \
  X(putc, Blocking)                                                                                \
  X(putchar, Blocking)                                                                             \
  X(printf, Blocking)                                                                              \
  X(fprintf, Blocking)                                                                             \
  X(vprintf, Blocking)                                                                             \
  X(vfprintf, Blocking)                                                                            \
  X(_read, Blocking)                                                                               \
  X(_write, Blocking)                                                                              \
  X(_close, Blocking)                                                                              \
  X(GetProcAddress, Lock)                                                                          \
  X(RtlFreeHeap, Heap)

// Functions of the linked-in threading runtime, caught by breakpoints.
#define TESSEL_RT_TRAPS(X)                                                                         \
  X(pthread_mutex_lock)                                                                            \
  X(pthread_mutex_trylock)                                                                         \
  X(pthread_mutex_timedlock)                                                                       \
  X(pthread_rwlock_rdlock)                                                                         \
  X(pthread_rwlock_wrlock)                                                                         \
  X(pthread_rwlock_tryrdlock)                                                                      \
  X(pthread_rwlock_trywrlock)                                                                      \
  X(pthread_rwlock_timedrdlock)                                                                    \
  X(pthread_rwlock_timedwrlock)                                                                    \
  X(pthread_spin_lock)                                                                             \
  X(pthread_spin_trylock)                                                                          \
  X(pthread_cond_wait)                                                                             \
  X(pthread_cond_timedwait)                                                                        \
  X(sem_wait)                                                                                      \
  X(sem_trywait)                                                                                   \
  X(sem_timedwait)                                                                                 \
  X(nanosleep)

// ntdll's own entry points for the heap, waits and delays, where every route to them ends (an
// import, GetProcAddress, a walk of the export table), caught by breakpoints while a block runs.
// Not RtlFreeHeap, which the exception dispatcher calls before any handler sees the breakpoint:
// it is watched where the DLL imports it or looks it up, as HeapFree and free are.
#define TESSEL_RT_NTDLL(X)                                                                         \
  X(RtlAllocateHeap, Heap)                                                                         \
  X(RtlReAllocateHeap, Heap)                                                                       \
  X(NtAllocateVirtualMemory, Heap)                                                                 \
  X(NtFreeVirtualMemory, Heap)                                                                     \
  X(NtWaitForSingleObject, Lock)                                                                   \
  X(NtWaitForMultipleObjects, Lock)                                                                \
  X(NtWaitForAlertByThreadId, Lock)                                                                \
  X(NtDelayExecution, Lock)                                                                        \
  X(NtYieldExecution, Lock)                                                                        \
  X(NtCreateFile, Blocking)                                                                        \
  X(NtReadFile, Blocking)                                                                          \
  X(NtWriteFile, Blocking)

// One number per watched call, in three runs: imports (c_), functions of the threading runtime
// (t_) and ntdll's entry points (n_). The number indexes the tally's entries as well as names,
// kinds and original. The breakpoints' numbers are worked out as an offset from the start of a
// run, so a call is added in its X list, and the tables follow in the same order. malloc stands
// first, which makes c_malloc 0.
enum Call {
#define TESSEL_ID(id, kind) c_##id,
  TESSEL_RT_IMPORTS(TESSEL_ID)
#undef TESSEL_ID
#define TESSEL_ID(id) t_##id,
      TESSEL_RT_TRAPS(TESSEL_ID)
#undef TESSEL_ID
#define TESSEL_ID(id, kind) n_##id,
          TESSEL_RT_NTDLL(TESSEL_ID)
#undef TESSEL_ID
              callTotal
};
// tessel_rt_count drops numbers from maxWatchedCalls up, so a list grown past it would lose calls
// without a word.
static_assert(callTotal <= maxWatchedCalls);

// In the order of Call. RtTally::count compares the name it is asked for with these spellings, so
// they are what a caller has to write.
const char* const names[] = {
#define TESSEL_NAME(id, kind) #id,
    TESSEL_RT_IMPORTS(TESSEL_NAME)
#undef TESSEL_NAME
#define TESSEL_NAME(id) #id,
        TESSEL_RT_TRAPS(TESSEL_NAME)
#undef TESSEL_NAME
#define TESSEL_NAME(id, kind) #id,
            TESSEL_RT_NTDLL(TESSEL_NAME)
#undef TESSEL_NAME
};

// The threading runtime's list carries no kind of its own: all of it counts as Lock, the try forms
// and nanosleep included.
const RtWatch::Kind kinds[] = {
#define TESSEL_KIND(id, kind) RtWatch::kind,
    TESSEL_RT_IMPORTS(TESSEL_KIND)
#undef TESSEL_KIND
#define TESSEL_KIND(id) RtWatch::Lock,
        TESSEL_RT_TRAPS(TESSEL_KIND)
#undef TESSEL_KIND
#define TESSEL_KIND(id, kind) RtWatch::kind,
            TESSEL_RT_NTDLL(TESSEL_KIND)
#undef TESSEL_KIND
};

// What each hooked import pointed at, and the va_list forms the formatted ones pass on through.
void* original[callTotal];
// Both stay null until findPassOn has met a hooked printf or fprintf.
int(__cdecl* passVprintf)(const char*, va_list);
int(__cdecl* passVfprintf)(FILE*, const char*, va_list);

// Gives the kept original the hook's own type, calling convention included. The entry is null
// until an import or a lookup of that name was hooked, so only the hook of that same call may ask
// for it.
template <class F> F real(Call c) { return reinterpret_cast<F>(original[c]); }

// Counts before passing on, so a call that waits or does not return is still seen. The parameter
// list serves twice, for the hook and for the type of the original: malloc becomes
// hook_malloc(size_t n), which calls rtSeen(c_malloc) and then returns real<void*(__cdecl*)(size_t
// n)>(c_malloc)(n). Returning a void expression is allowed, so the void functions need no form of
// their own.
#define TESSEL_HOOK(conv, id, ret, params, args)                                                   \
  ret conv hook_##id params {                                                                      \
    rtSeen(c_##id);                                                                                \
    return real<ret(conv*) params>(c_##id) args;                                                   \
  }
// The two conventions differ in 32-bit code, where a WINAPI function removes its arguments from
// the stack and a __cdecl one leaves that to its caller. A hook has to match the function it
// stands in for, or the caller's stack is off after the call.
#define CRT(id, ret, params, args) TESSEL_HOOK(__cdecl, id, ret, params, args)
#define SYS(id, ret, params, args) TESSEL_HOOK(WINAPI, id, ret, params, args)

// Nothing checks these signatures against the import slots they are written into, so each has to
// agree with the real function. printf, fprintf and GetProcAddress are missing here because their
// hooks are written out below.
CRT(malloc, void*, (size_t n), (n))
CRT(calloc, void*, (size_t n, size_t s), (n, s))
CRT(realloc, void*, (void* p, size_t n), (p, n))
CRT(free, void, (void* p), (p))
CRT(_aligned_malloc, void*, (size_t n, size_t a), (n, a))
CRT(_aligned_realloc, void*, (void* p, size_t n, size_t a), (p, n, a))
CRT(_aligned_free, void, (void* p), (p))
CRT(_strdup, char*, (const char* s), (s))
SYS(HeapAlloc, LPVOID, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))
SYS(HeapReAlloc, LPVOID, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n))
SYS(HeapFree, BOOL, (HANDLE h, DWORD f, LPVOID p), (h, f, p))
SYS(VirtualAlloc, LPVOID, (LPVOID p, SIZE_T n, DWORD t, DWORD pr), (p, n, t, pr))
SYS(VirtualFree, BOOL, (LPVOID p, SIZE_T n, DWORD t), (p, n, t))
SYS(LocalAlloc, HLOCAL, (UINT f, SIZE_T n), (f, n))
SYS(LocalFree, HLOCAL, (HLOCAL h), (h))
SYS(GlobalAlloc, HGLOBAL, (UINT f, SIZE_T n), (f, n))
SYS(GlobalFree, HGLOBAL, (HGLOBAL h), (h))
SYS(RtlFreeHeap, BOOLEAN, (HANDLE h, ULONG f, PVOID p), (h, f, p))
SYS(EnterCriticalSection, void, (LPCRITICAL_SECTION c), (c))
SYS(TryEnterCriticalSection, BOOL, (LPCRITICAL_SECTION c), (c))
SYS(AcquireSRWLockExclusive, void, (PSRWLOCK l), (l))
SYS(AcquireSRWLockShared, void, (PSRWLOCK l), (l))
SYS(TryAcquireSRWLockExclusive, BOOLEAN, (PSRWLOCK l), (l))
SYS(TryAcquireSRWLockShared, BOOLEAN, (PSRWLOCK l), (l))
SYS(WaitForSingleObject, DWORD, (HANDLE h, DWORD t), (h, t))
SYS(WaitForSingleObjectEx, DWORD, (HANDLE h, DWORD t, BOOL a), (h, t, a))
SYS(WaitForMultipleObjects, DWORD, (DWORD n, const HANDLE* h, BOOL all, DWORD t), (n, h, all, t))
SYS(WaitForMultipleObjectsEx, DWORD, (DWORD n, const HANDLE* h, BOOL all, DWORD t, BOOL a),
    (n, h, all, t, a))
SYS(SleepConditionVariableCS, BOOL, (PCONDITION_VARIABLE v, PCRITICAL_SECTION c, DWORD t),
    (v, c, t))
SYS(SleepConditionVariableSRW, BOOL, (PCONDITION_VARIABLE v, PSRWLOCK l, DWORD t, ULONG f),
    (v, l, t, f))
SYS(Sleep, void, (DWORD t), (t))
SYS(SleepEx, DWORD, (DWORD t, BOOL a), (t, a))
SYS(CreateFileA, HANDLE,
    (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
    (n, a, s, sa, c, f, t))
SYS(CreateFileW, HANDLE,
    (LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
    (n, a, s, sa, c, f, t))
SYS(ReadFile, BOOL, (HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o), (h, b, n, r, o))
SYS(WriteFile, BOOL, (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o), (h, b, n, w, o))
SYS(WriteConsoleA, BOOL, (HANDLE h, const VOID* b, DWORD n, LPDWORD w, LPVOID r), (h, b, n, w, r))
SYS(WriteConsoleW, BOOL, (HANDLE h, const VOID* b, DWORD n, LPDWORD w, LPVOID r), (h, b, n, w, r))
SYS(CreateThread, HANDLE,
    (LPSECURITY_ATTRIBUTES a, SIZE_T s, LPTHREAD_START_ROUTINE f, LPVOID p, DWORD c, LPDWORD id),
    (a, s, f, p, c, id))
CRT(_beginthreadex, uintptr_t,
    (void* a, unsigned s, unsigned(__stdcall* f)(void*), void* p, unsigned c, unsigned* id),
    (a, s, f, p, c, id))
CRT(_beginthread, uintptr_t, (void(__cdecl * f)(void*), unsigned s, void* p), (f, s, p))
CRT(fopen, FILE*, (const char* n, const char* m), (n, m))
CRT(_wfopen, FILE*, (const wchar_t* n, const wchar_t* m), (n, m))
CRT(fclose, int, (FILE * f), (f))
CRT(fflush, int, (FILE * f), (f))
CRT(fread, size_t, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
CRT(fwrite, size_t, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
CRT(fputs, int, (const char* s, FILE* f), (s, f))
CRT(puts, int, (const char* s), (s))
CRT(fputc, int, (int c, FILE* f), (c, f))
CRT(putc, int, (int c, FILE* f), (c, f))
CRT(putchar, int, (int c), (c))
CRT(vprintf, int, (const char* f, va_list a), (f, a))
CRT(vfprintf, int, (FILE * s, const char* f, va_list a), (s, f, a))
CRT(_read, int, (int fd, void* b, unsigned n), (fd, b, n))
CRT(_write, int, (int fd, const void* b, unsigned n), (fd, b, n))
CRT(_close, int, (int fd), (fd))

int __cdecl hook_printf(const char* f, ...) {
  rtSeen(c_printf);
  va_list a;
  va_start(a, f);
  // Variable arguments cannot be passed on as they came, so they go as a va_list to the same
  // runtime's vprintf. Without one the hook returns a negative number, as printf does when it
  // fails.
  int r = passVprintf ? passVprintf(f, a) : -1;
  va_end(a);
  return r;
}
int __cdecl hook_fprintf(FILE* s, const char* f, ...) {
  rtSeen(c_fprintf);
  va_list a;
  va_start(a, f);
  int r = passVfprintf ? passVfprintf(s, f, a) : -1;
  va_end(a);
  return r;
}

// Declared ahead because the table of imports takes its address, while its body searches that
// table.
FARPROC WINAPI hook_GetProcAddress(HMODULE module, LPCSTR name);

struct Import {
  const char* name;
  void* hook;
};
// Built from the same list as the first run of Call, so an index into this table is also the
// call's number; the searches below rely on it when they use the index for original[] and cast it
// to Call.
const Import imports[] = {
#define TESSEL_IMPORT(id, kind) {#id, reinterpret_cast<void*>(&hook_##id)},
    TESSEL_RT_IMPORTS(TESSEL_IMPORT)
#undef TESSEL_IMPORT
};

// The va_list forms from the runtime that holds the formatted call itself.
void findPassOn(Call c, void* was) {
  // The address of the function tells which module holds it. The reference count is left as it
  // was, so nothing has to be released; an address in no module ends the search with the pointers
  // unchanged.
  HMODULE m = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(was), &m))
    return;
  // Called for whatever import is hooked, but acts on the two formatted ones alone, and the first
  // form found is kept.
  if (c == c_printf && !passVprintf)
    passVprintf = reinterpret_cast<decltype(passVprintf)>(
        reinterpret_cast<void*>(GetProcAddress(m, "vprintf")));
  if (c == c_fprintf && !passVfprintf)
    passVfprintf = reinterpret_cast<decltype(passVfprintf)>(
        reinterpret_cast<void*>(GetProcAddress(m, "vfprintf")));
}

// A watched call looked up at run time is handed its hook, as an import of it is. Only one
// original is kept per name: one of that name from another module than the first is handed out
// as it is, since the hook would pass it on to the other.
FARPROC WINAPI hook_GetProcAddress(HMODULE module, LPCSTR name) {
  // The lookup is itself a watched call, counted as a Lock whether or not it finds anything.
  rtSeen(c_GetProcAddress);
  FARPROC found = real<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(c_GetProcAddress)(module, name);
  // A name may be an ordinal held in the pointer's low word, which strcmp could not read as text.
  if (!found || IS_INTRESOURCE(name)) return found;
  auto* was = reinterpret_cast<void*>(found);
  for (int c = 0; c < int(std::size(imports)); ++c) {
    if (std::strcmp(name, imports[c].name) != 0) continue;
    // Kept as the original, the hook's own address would make the hook call itself without end.
    if (was == imports[c].hook) break;
    // Two threads may look up the same name at once. The exchange lets one address in, and the
    // next line compares what was kept with what this thread found.
    InterlockedCompareExchangePointer(&original[c], was, nullptr);
    if (original[c] != was) break;
    // Before the hook is handed out, so that hook_printf has its vprintf by the first call.
    findPassOn(Call(c), was);
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(imports[c].hook));
  }
  return found;
}

// Import slots and code usually lie on pages closed to writing. VirtualProtect works on whole
// pages, so the page stays executable meanwhile for other threads that run code on it. The closing
// call needs somewhere to put the old protection, and `was` serves again.
void writeProtected(void* at, const void* bytes, std::size_t n) {
  DWORD was = 0;
  VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &was);
  std::memcpy(at, bytes, n);
  VirtualProtect(at, n, was, &was);
}

// Walks the import table of the loaded image, whose handle is its base address. Each imported DLL
// has two arrays that run side by side: the names, and the slots the loader filled with addresses.
// The slots no longer tell what they were for, so a name found in the first array decides what
// happens to the same index in the second.
void hookImports(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  // A descriptor without a name ends the list.
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    if (!d->OriginalFirstThunk) continue; // bound by ordinal only: no names to go by
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      for (int c = 0; c < int(std::size(imports)); ++c) {
        if (std::strcmp(name, imports[c].name) != 0) continue;
        void* was = reinterpret_cast<void*>(slots->u1.Function);
        // The slot holds the hook already when the DLL is watched again; taking that for the
        // original would make the hook call itself.
        if (was == imports[c].hook) break;
        // The original has to be in place before the slot is changed, since another thread may
        // call through the slot as soon as it is written.
        if (!original[c]) original[c] = was;
        findPassOn(Call(c), was);
        void* hook = imports[c].hook;
        writeProtected(&slots->u1.Function, &hook, sizeof hook);
        break;
      }
    }
  }
}

// Breakpoints: the byte each replaced, restored for one step whenever one is hit.
struct Trap {
  // The function's first byte in the loaded image, where the breakpoint goes.
  unsigned char* at;
  unsigned char byte;
  // The Call number given to rtSeen on a hit.
  int call;
  bool whileBlocks; // ntdll's: in place only while a block runs
};
constexpr int maxTraps = 256;
// A fixed array, because the exception handler walks it without a lock and a container that grows
// could move its entries meanwhile.
Trap traps[maxTraps];
int trapCount = 0;
// Plus one because an unset slot reads as null: trap 0 is kept as 1, and null means that this
// thread has no step under way.
DWORD stepping = TLS_OUT_OF_INDEXES; // the trap being stepped over on this thread, plus one
// While a block runs: the thread that runs it, the only one whose traps count (another's would
// reach its thread-locals, which may take the heap the traps are on).
std::atomic<DWORD> blockThread{0};
// Blocks may overlap on several threads, so this counts them; ntdll's breakpoints stay in until it
// is back at 0.
std::atomic<int> blocksRunning{0};

// One byte of code, one thread at a time: two that open the same page and close it again in
// turn would leave it shut to the other's write. A spin lock, since it is taken in the
// exception handler too.
std::atomic<bool> writing{false};
// Nothing done while the flag is held may reach a trapped function: the handler would come here on
// the same thread and wait for itself.
void setByte(unsigned char* at, unsigned char byte) {
  while (writing.exchange(true, std::memory_order_acquire))
    YieldProcessor();
  writeProtected(at, &byte, 1);
  // Makes sure the processor runs the new byte and not an earlier copy of the instruction.
  FlushInstructionCache(GetCurrentProcess(), at, 1);
  writing.store(false, std::memory_order_release);
}

#if defined(_WIN64)
#define TESSEL_IP Rip
#else
#define TESSEL_IP Eip
#endif

// Set once and not taken back: from then on ntdll's breakpoints stay out for the rest of the
// process, while the counting of blocks goes on.
std::atomic<bool> crashed{false};

// Faults, as opposed to exceptions a program raises in its normal course: a C++ exception thrown
// in a block is not listed, so the watch goes on through it. The handler is asked before the
// handlers on the stack, so a listed fault counts as a crash even if the code would have caught
// it.
bool fatal(DWORD code) {
  switch (code) {
  case EXCEPTION_ACCESS_VIOLATION:
  case EXCEPTION_STACK_OVERFLOW:
  case EXCEPTION_ILLEGAL_INSTRUCTION:
  case EXCEPTION_PRIV_INSTRUCTION:
  case EXCEPTION_IN_PAGE_ERROR:
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
  case EXCEPTION_DATATYPE_MISALIGNMENT:
    return true;
  default:
    return false;
  }
}

// A trapped call takes two exceptions. The breakpoint puts the original byte back, moves the
// thread to the start of the function, asks for a single step and counts the call. The step's
// exception comes after that one instruction has run and puts the breakpoint back for the next
// call. The slot in `stepping` carries the trap's index from the first to the second.
LONG CALLBACK onTrap(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_BREAKPOINT) {
    auto* at = static_cast<unsigned char*>(e->ExceptionRecord->ExceptionAddress);
    for (int i = 0; i < trapCount; ++i) {
      Trap& t = traps[i];
      // The reported address may be the breakpoint's or the one after it: for a trap at 0x1000,
      // both 0x1000 and 0x1001 belong to it.
      if (at != t.at && at != t.at + 1) continue;
      // The byte goes back before the count, which may reach a trapped call itself.
      setByte(t.at, t.byte);
      // The function's first instruction has not run yet, so the thread has to begin it again with
      // the original byte in place.
      e->ContextRecord->TESSEL_IP = reinterpret_cast<std::uintptr_t>(t.at);
      e->ContextRecord->EFlags |= 0x100; // one step, then the breakpoint goes back
      TlsSetValue(stepping, reinterpret_cast<void*>(std::uintptr_t(i + 1)));
      // The threading runtime's traps count on whichever thread is armed, which tessel_rt_count
      // sorts out. ntdll's are checked against the block's thread first, before any thread-local
      // is touched.
      if (!t.whileBlocks || GetCurrentThreadId() == blockThread.load()) rtSeen(t.call);
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  } else if (code == EXCEPTION_SINGLE_STEP) {
    auto i = reinterpret_cast<std::uintptr_t>(TlsGetValue(stepping));
    // A step that was not asked for here belongs to someone else and is passed on.
    if (i) {
      TlsSetValue(stepping, nullptr);
      // The last block may have ended during the step. placeNtdllTraps has then taken ntdll's
      // breakpoints out, and putting this one back would leave it in with no block running. The
      // threading runtime's always go back.
      if (!traps[i - 1].whileBlocks || (blocksRunning.load() > 0 && !crashed.load()))
        setByte(traps[i - 1].at, 0xCC);
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  } else if (fatal(code) && blocksRunning.load() > 0 && !crashed.exchange(true)) {
    // A crash: whoever reports it (walking the stack from a thread of its own) finds ntdll as
    // it is, and the calls made for the report are not the block's.
    for (int i = 0; i < trapCount; ++i)
      if (traps[i].whileBlocks) setByte(traps[i].at, traps[i].byte);
  }
  // Reached by a breakpoint that is not in the table too, so a debugger's or the program's own
  // finds its usual handler.
  return EXCEPTION_CONTINUE_SEARCH;
}

// The DLL file's COFF symbol table: each trapped function's address in the loaded image. False
// when the file has no symbols.
bool setTraps(HMODULE module, const std::filesystem::path& file) {
  // Traps left from a DLL once loaded where this one is now went with it; those of this one, when
  // it is watched again, are still in place.
  auto* image = reinterpret_cast<unsigned char*>(module);
  // Read from the headers of the loaded image; with the base it bounds the addresses that belong
  // to this DLL.
  std::size_t size = reinterpret_cast<IMAGE_NT_HEADERS*>(
                         image + reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew)
                         ->OptionalHeader.SizeOfImage;
  int kept = 0;
  // Packs the table in place: `kept` never passes `i`, so no entry is overwritten before it was
  // looked at. ntdll's entries lie outside this DLL's image and stay, although their breakpoints
  // are out between blocks.
  for (int i = 0; i < trapCount; ++i)
    if (traps[i].at < image || traps[i].at >= image + size || *traps[i].at == 0xCC)
      traps[kept++] = traps[i];
  trapCount = kept;
  // The loader does not map the symbol table into memory, so it is read from the file.
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copies the four bytes, as the offset need not be aligned, and gives 0 for a read past the end
  // of the file.
  auto read32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The smallest file that holds the offset of the PE header: it lies at 0x3c, which is 60, and
  // takes 4 bytes.
  if (bytes.size() < 64) return false;
  std::size_t pe = read32(0x3c);
  // The signature takes 4 bytes and the file header 20, so the copy below stays within the file.
  if (pe + 24 > bytes.size()) return false;
  IMAGE_FILE_HEADER fh;
  std::memcpy(&fh, bytes.data() + pe + 4, sizeof fh);
  if (!fh.PointerToSymbolTable || !fh.NumberOfSymbols) return false;
  // The section headers follow the optional header, whose size varies and is given in the file
  // header.
  std::size_t sections = pe + 4 + sizeof fh + fh.SizeOfOptionalHeader;
  // A symbol record takes 18 bytes, and the strings for long names start right after the last one:
  // 100 symbols at 4000 put them at 4000 + 1800 = 5800.
  std::size_t symbols = fh.PointerToSymbolTable, strings = symbols + 18u * fh.NumberOfSymbols;
  // Checked once for both tables, so the loop can read whole records and section headers without
  // asking again.
  if (strings > bytes.size() || sections + 40u * fh.NumberOfSections > bytes.size()) return false;
  // In the order of the t_ run, so an index here gives the call number further down.
  static const char* const wanted[] = {
#define TESSEL_NAME(id) #id,
      TESSEL_RT_TRAPS(TESSEL_NAME)
#undef TESSEL_NAME
  };
  auto* base = reinterpret_cast<unsigned char*>(module);
  for (std::uint32_t s = 0; s < fh.NumberOfSymbols; ++s) {
    const char* rec = bytes.data() + symbols + 18u * s;
    std::int16_t section;
    std::memcpy(&section, rec + 12, 2);
    std::uint8_t storage = std::uint8_t(rec[16]), aux = std::uint8_t(rec[17]);
    std::string name;
    // A name of up to 8 characters stands in the record itself, filled up with zeros; a longer one
    // has four zero bytes there and then its offset among the strings. On 64-bit sem_wait fills
    // the 8 bytes with no zero after it, hence strnlen, while nanosleep with 9 goes among the
    // strings.
    if (read32(symbols + 18u * s) == 0) {
      std::size_t at = strings + read32(symbols + 18u * s + 4);
      if (at < bytes.size())
        name = std::string(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
    } else {
      name = std::string(rec, strnlen(rec, 8));
    }
    // Auxiliary records follow their symbol and are no symbols themselves. Symbol 10 with one of
    // them moves s to 11, and the loop goes on at 12; the symbol's own record is s - aux from here
    // on.
    s += aux;
    // Only functions visible outside their object file are wanted. A section number below 1 marks
    // a symbol that lies in no section, such as an undefined one, and one above the count would
    // read past the section headers.
    if (storage != IMAGE_SYM_CLASS_EXTERNAL || section < 1 || section > fh.NumberOfSections)
      continue;
#if !defined(_WIN64)
    if (name.empty() || name[0] != '_') continue;
    name.erase(0, 1); // 32-bit C names carry a leading underscore
#endif
    for (int w = 0; w < int(std::size(wanted)); ++w) {
      if (name != wanted[w]) continue;
      // Section numbers start at 1. The address is the image's base, plus the section's, plus the
      // symbol's offset in it: a section at 0x1000 and a value of 0x230 give base + 0x1230.
      std::uint32_t va = read32(sections + 40u * std::size_t(section - 1) + 12);
      auto* at = base + va + read32(symbols + 18u * (s - aux) + 8);
      bool known = false;
      for (int i = 0; i < trapCount; ++i)
        known |= traps[i].at == at;
      // Skips a function already trapped by an earlier watch() or under another name for the same
      // address. A byte that is 0xCC already could not serve as the original to put back, and a
      // full table takes no more.
      if (known || *at == 0xCC || trapCount == maxTraps) break;
      // c_malloc is 0, so the number of imports is the first t_ number, and w counts on from
      // there.
      traps[trapCount] = {at, *at, c_malloc + int(std::size(imports)) + w, false};
      setByte(at, 0xCC);
      ++trapCount;
      break;
    }
  }
  // True means that the symbols could be read, even when none of the wanted functions was among
  // them.
  return true;
}

// ntdll's entry points, once: their bytes are noted, the breakpoints go in with each block.
void findNtdll() {
  // Once is enough, as ntdll stays loaded at the same address while the process lives. The flag
  // needs no lock of its own: watch() holds `watching` around the call.
  static bool found = false;
  if (found) return;
  found = true;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const char* const names[] = {
#define TESSEL_NAME(id, kind) #id,
      TESSEL_RT_NTDLL(TESSEL_NAME)
#undef TESSEL_NAME
  };
  // A name that this Windows does not export is passed over. The call number comes from n and not
  // from trapCount, so a gap does not shift the calls that follow it.
  for (int n = 0; ntdll && n < int(std::size(names)) && trapCount < maxTraps; ++n) {
    auto* at =
        reinterpret_cast<unsigned char*>(reinterpret_cast<void*>(GetProcAddress(ntdll, names[n])));
    if (!at || *at == 0xCC) continue;
    // Open for writing for good, so that a block's breakpoints cost a store each.
    DWORD was = 0;
    if (VirtualProtect(at, 1, PAGE_EXECUTE_READWRITE, &was))
      traps[trapCount++] = {at, *at, n_RtlAllocateHeap + n, true};
  }
}

// Held by watch() while it changes the table, and by a block as its traps go in or out. It is not
// held while the block itself runs, so blocks can overlap, and the exception handler does not take
// it.
std::mutex watching;

// ntdll's breakpoints in place, or out again.
void placeNtdllTraps(bool in) {
  // The count and the bytes change under one lock, so a second block does not start before the
  // first one's breakpoints are all in.
  std::lock_guard<std::mutex> hold(watching);
  // The first block in and the last one out do the work. With two that overlap, the additions
  // return 0 and 1 and the subtractions 2 and 1: the first call places the breakpoints, the two in
  // the middle return, the last removes them.
  if (in ? blocksRunning.fetch_add(1) != 0 : blocksRunning.fetch_sub(1) != 1) return;
  // Asked after the count has moved, so that it still comes back to 0 after a crash.
  if (crashed.load()) return;
  // Their pages stay open for writing (findNtdll): opening one costs more than the block.
  while (writing.exchange(true, std::memory_order_acquire))
    YieldProcessor();
  // The flag is held over the whole loop, and each breakpoint works as soon as it is written, so
  // nothing called in here may be one of the trapped functions.
  for (int i = 0; i < trapCount; ++i)
    if (traps[i].whileBlocks) {
      *traps[i].at = in ? 0xCC : traps[i].byte;
      FlushInstructionCache(GetCurrentProcess(), traps[i].at, 1);
    }
  writing.store(false, std::memory_order_release);
}

} // namespace

bool RtWatch::available() { return true; }
void RtWatch::runArmedCall(RtTally& tally, RtPlace where, void (*call)(void*), void* argument) {
  // Arming comes first: it writes the thread-locals that the handler later reads, while ntdll's
  // heap is not trapped yet. The thread's id is set before the breakpoints go in, so the first hit
  // is already counted.
  arm(tally, where);
  blockThread.store(GetCurrentThreadId());
  placeNtdllTraps(true);
  call(argument);
  // Undone in reverse, so the breakpoints are out before the thread gives up its tally, unless
  // another block still needs them.
  placeNtdllTraps(false);
  blockThread.store(0);
  disarm();
}
// Nothing here fills a tally's system call slots, since ntdll's entry points are counted as named
// calls.
const char* RtWatch::systemCallName(long) { return nullptr; }
int RtWatch::callCount() { return callTotal; }
// No range check: the number has to be from 0 up to callCount() - 1, as for callKind.
const char* RtWatch::callName(int call) { return names[call]; }
RtWatch::Kind RtWatch::callKind(int call) { return kinds[call]; }

// False only when the plug-in is not loaded; a DLL without symbols is still watched through its
// imports and ntdll. `unseen` is filled either way, since some calls escape the watch even when it
// is complete. Calling it again is harmless because each of the three steps passes over what it
// finds in place.
bool RtWatch::watch(const std::filesystem::path& plugin, std::string& unseen) {
  unseen.clear();
  std::lock_guard<std::mutex> hold(watching);
  // Finds a loaded module without adding a reference to it, so the caller has to keep the plug-in
  // loaded.
  HMODULE module = GetModuleHandleW(plugin.wstring().c_str());
  if (!module) {
    unseen = "the plug-in is not loaded in this process, so none of its calls can be watched";
    return false;
  }
  static bool handler = false;
  if (!handler) {
    // The slot comes before the handler, which reads it at the first single step on any thread.
    stepping = TlsAlloc();
    // The 1 puts the handler at the front of the chain, so others do not get to see the watch's
    // own breakpoints.
    AddVectoredExceptionHandler(1, onTrap);
    handler = true;
  }
  hookImports(module);
  findNtdll();
  if (!setTraps(module, plugin))
    unseen = "the DLL carries no symbol table, so locks taken inside its linked-in threading "
             "runtime went unseen; ";
  // Appended, so the note about a missing symbol table, which ends in a semicolon, stays in front
  // of it.
  unseen += "system calls the DLL makes itself, past ntdll, go unseen, and so does RtlFreeHeap "
            "reached but through the DLL's imports and GetProcAddress";
  return true;
}

} // namespace tessel::host
