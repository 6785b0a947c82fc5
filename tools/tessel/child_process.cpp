/*
 * Starts a program with its output and errors sent to files, then waits for it, ends it and
 * describes how it ended. A caller can name those files with temporaryFile and follow them with
 * readFrom while the child runs. Windows and POSIX have separate versions of Child that share the
 * same state: reap is where a child's end is noticed and recorded, and running, waitFor and kill
 * go through it. Once ended_ is set, the process is not waited for or signalled again.
 */
#include "child_process.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;
#endif

namespace tessel::cli {

namespace fs = std::filesystem;

// On Windows the buffer has room for the longest path the system allows, and the returned length,
// which leaves out the terminator, trims it. Elsewhere the /proc link is resolved to the real
// file, and a failure throws.
fs::path selfPath() {
#if defined(_WIN32)
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf);
#else
  return fs::canonical("/proc/self/exe");
#endif
}

// Composes a name such as "out-1234-0.tmp" without creating the file. The process id separates
// processes running at once, and the atomic counter separates calls and threads within one.
fs::path temporaryFile(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return fs::temp_directory_path() /
         (stem + "-" + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp");
}

// Returns the bytes added since the last call and moves `offset` past them: with offset 10 and a
// file of 25 bytes it returns 15 and leaves 25. A file that cannot be opened or has not grown
// gives an empty string and leaves `offset` alone.
std::string readFrom(const fs::path& file, std::uintmax_t& offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) <= offset) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string s(static_cast<std::size_t>(size) - static_cast<std::size_t>(offset), '\0');
  in.read(&s[0], static_cast<std::streamsize>(s.size()));
  // Keeps what was really read, so `offset` does not skip bytes after a short read.
  s.resize(static_cast<std::size_t>(in.gcount()));
  offset += s.size();
  return s;
}

#if defined(_WIN32)

namespace {

// Quoting by the rules the C runtime uses to split a command line.
std::wstring quote(const std::wstring& a) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : a) {
    // Backslashes are held back because their meaning depends on what follows: before a quote they
    // need doubling, elsewhere they stand for themselves.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two for the backslash itself and one to escape
    // the quote.
    if (c == L'"')
      q.append(backslashes * 2 + 1, L'\\');
    else
      q.append(backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');
  return q + L"\"";
}

// Arguments are UTF-8, as the program takes them from its wide command line.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call just measures, the second fills the buffer. The early return matters because
  // the conversion fails on a length of 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

HANDLE openForChild(const fs::path& p, bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it. The sharing flags
  // below let the parent read the file while the child still writes.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(p.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

Child::Child(const fs::path& program, const std::vector<std::string>& args, const fs::path& out,
             const fs::path& err) {
  std::wstring cmd = quote(program.wstring());
  for (const auto& a : args)
    cmd += L" " + quote(widen(a));
  HANDLE o = openForChild(out, true), e = openForChild(err, true), i = openForChild("NUL", false);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = i;
  si.hStdOutput = o;
  si.hStdError = e;
  PROCESS_INFORMATION pi{};
  // With no separate program name, Windows takes the program from the first word of the command
  // line, hence its quoting above. The buffer must be writable, as CreateProcessW may change it.
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi);
  // The child holds its own inherited copies, so these are closed whether or not the start
  // succeeded.
  for (HANDLE h : {o, e, i})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot start " + program.string());
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
}

Child::~Child() {
  // A child does not outlive its object: one still running is killed before the handle is closed.
  if (!ended_) kill();
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

void Child::reap(bool block) {
  if (ended_) return;
  if (WaitForSingleObject(static_cast<HANDLE>(process_), block ? INFINITE : 0) != WAIT_OBJECT_0)
    return;
  DWORD code = 0;
  GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
  ended_ = exited_ = true;
  code_ = static_cast<int>(code);
}

bool Child::waitFor(std::chrono::milliseconds limit) {
  if (ended_) return true;
  if (WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(limit.count())) ==
      WAIT_OBJECT_0)
    reap(true);
  return ended_;
}

void Child::kill() {
  if (ended_) return;
  TerminateProcess(static_cast<HANDLE>(process_), 0xDEAD);
  reap(true);
  // reap has just recorded an ordinary exit, so this is undone for ending() to say "killed".
  exited_ = false;
  signal_ = 9;
}

std::string Child::ending() const {
  if (!ended_) return "still running";
  if (!exited_) return "killed";
  char buf[64];
  // Exception codes have the top bits set and are negative as an int; unsigned, they compare and
  // print properly. 0xC0000005 gives "exception 0xC0000005 (access violation)", and 3 gives "exit
  // code 3 (abort)".
  unsigned c = static_cast<unsigned>(code_);
  const char* what = c == 0xC0000005u   ? " (access violation)"
                     : c == 0xC00000FDu ? " (stack overflow)"
                     : c == 0xC0000094u ? " (integer division by zero)"
                     : c == 0xC000001Du ? " (illegal instruction)"
                     : c == 3u          ? " (abort)"
                                        : "";
  if (c >= 0xC0000000u)
    std::snprintf(buf, sizeof buf, "exception 0x%08X%s", c, what);
  else
    std::snprintf(buf, sizeof buf, "exit code %d%s", code_, what);
  return buf;
}

#else

Child::Child(const fs::path& program, const std::vector<std::string>& args, const fs::path& out,
             const fs::path& err) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, so they are taken once that vector is complete,
  // and it must live until the spawn returns.
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, and takes the path as
  // given without searching PATH.
  int r = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0)
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(r));
  pid_ = pid;
}

Child::~Child() {
  if (!ended_) kill();
}

void Child::reap(bool block) {
  if (ended_) return;
  int status = 0;
  // Without blocking, waitpid gives 0 while the child runs. A successful wait frees the pid for
  // reuse, which is why ended_ is checked before any further use of it.
  pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  ended_ = true;
  if (WIFEXITED(status)) {
    exited_ = true;
    code_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
  }
}

// Polls every 2 ms against a steady clock, so changes to the system time do not matter. The child
// is checked before the deadline, so a limit of 0 still looks once.
bool Child::waitFor(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    reap(false);
    if (ended_ || std::chrono::steady_clock::now() >= until) return ended_;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waiting after the signal leaves no zombie. The status comes from the system, so a child that
// finished just before the signal keeps its own exit code.
void Child::kill() {
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

std::string Child::ending() const {
  if (!ended_) return "still running";
  if (exited_) return "exit code " + std::to_string(code_);
  return "killed by signal " + std::to_string(signal_) + " (" + strsignal(signal_) + ")";
}

#endif

bool Child::running() {
  // Updates the state without waiting; ended_ alone would be stale, since nothing else notices the
  // child's end in the meantime.
  reap(false);
  return !ended_;
}

} // namespace tessel::cli
