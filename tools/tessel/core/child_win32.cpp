// Child processes on Windows: CreateProcess into a job that ends with this process, anonymous
// pipes read only as far as they hold data.
#if defined(_WIN32)
#include "child_process.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// Quoting by the rules the C runtime uses to split a command line.
std::wstring quote(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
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
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string lastError() {
  char buf[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           GetLastError(), 0, buf, sizeof buf, nullptr);
  std::string s(buf, n);
  s.erase(s.find_last_not_of("\r\n. ") + 1);
  return s;
}

// The parent's end stays here; the child's end is inherited.
void makePipe(HANDLE& parentEnd, HANDLE& childEnd) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  if (!CreatePipe(&parentEnd, &childEnd, &sa, 0))
    throw std::runtime_error("cannot make a pipe: " + lastError());
  SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
}

// This process's environment with the setup's variables set; names compare without case.
std::wstring environmentWith(const ChildSetup& setup) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    bool replaced = false;
    for (const auto& [name, value] : setup.environment) {
      std::wstring n = widen(name) + L"=";
      replaced =
          replaced || (entry.size() >= n.size() &&
                       CompareStringOrdinal(entry.c_str(), static_cast<int>(n.size()), n.c_str(),
                                            static_cast<int>(n.size()), TRUE) == CSTR_EQUAL);
    }
    if (!replaced) block += entry + L'\0';
  }
  FreeEnvironmentStringsW(env);
  for (const auto& [name, value] : setup.environment)
    block += widen(name) + L"=" + widen(value) + L'\0';
  return block + L'\0';
}

} // namespace

Child::Child(const fs::path& program, const std::vector<std::string>& args,
             const ChildSetup& setup) {
  // Killed with the last handle to its job, which only this process holds.
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job_ ||
      !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    closeAll();
    throw std::runtime_error("cannot make a job for " + program.string() + ": " + lastError());
  }
  // A child inherits every inheritable handle open at its start: while one child's ends of its
  // pipes are open here, no other child may start, or it would hold them and hide their closing.
  static std::mutex starting;
  std::unique_lock<std::mutex> oneAtATime(starting);
  HANDLE outW = nullptr, errW = nullptr, chanW = nullptr;
  try {
    makePipe(out_, outW);
    makePipe(err_, errW);
    if (setup.channel) makePipe(channel_, chanW);
  } catch (...) {
    for (HANDLE h : {outW, errW, chanW})
      if (h) CloseHandle(h);
    closeAll();
    throw;
  }
  std::wstring cmd = quote(program.wstring());
  for (const auto& a : args)
    cmd += L" " + quote(widen(a));
  if (setup.channel)
    cmd += L" --channel " + std::to_wstring(reinterpret_cast<std::uintptr_t>(chanW));
  std::wstring env = environmentWith(setup);
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = outW;
  si.hStdError = errW;
  PROCESS_INFORMATION pi{};
  // Wine, with many processes starting at once, now and then fails a start with "Internal
  // error" that the next try does not meet; a missing or forbidden program fails at once.
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
    if (attempt > 0) Sleep(50 * attempt);
    ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, &env[0],
                        setup.workingDirectory.empty() ? nullptr : setup.workingDirectory.c_str(),
                        &si, &pi);
    if (!ok && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  std::string why = ok ? "" : lastError();
  for (HANDLE h : {in, outW, errW, chanW})
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  oneAtATime.unlock();
  if (!ok) {
    closeAll();
    throw std::runtime_error("cannot start " + program.string() + ": " + why);
  }
  process_ = pi.hProcess;
  id_ = static_cast<long>(pi.dwProcessId);
  // In the job before it runs a single instruction.
  if (!AssignProcessToJobObject(job_, pi.hProcess)) {
    why = lastError();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    reap(true);
    closeAll();
    throw std::runtime_error("cannot start " + program.string() + " in a job: " + why);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
}

Child::~Child() {
  if (!ended_) kill();
  closeAll();
}

void Child::closeAll() {
  for (void** h : {&out_, &err_, &channel_, &job_, &process_})
    if (*h) {
      CloseHandle(static_cast<HANDLE>(*h));
      *h = nullptr;
    }
}

std::string Child::drain(Pipe& p) {
  std::string got;
  char buf[65536];
  while (p && got.size() < (1u << 20)) {
    DWORD avail = 0, n = 0;
    if (!PeekNamedPipe(static_cast<HANDLE>(p), nullptr, 0, nullptr, &avail, nullptr)) {
      CloseHandle(static_cast<HANDLE>(p)); // every writer has gone
      p = nullptr;
      break;
    }
    if (avail == 0) break;
    DWORD want = avail < sizeof buf ? avail : static_cast<DWORD>(sizeof buf);
    if (!ReadFile(static_cast<HANDLE>(p), buf, want, &n, nullptr) || n == 0) break;
    got.append(buf, n);
  }
  return got;
}

void Child::reap(bool block) {
  if (ended_ || !process_) return;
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

// Anonymous pipes offer nothing to wait on: their data is looked for every few milliseconds.
bool Child::awaitActivity(std::chrono::milliseconds limit) {
  const std::chrono::milliseconds slice(5);
  return waitFor(limit < slice ? limit : slice);
}

void Child::kill() {
  if (ended_) return;
  TerminateProcess(static_cast<HANDLE>(process_), 0xDEAD);
  reap(true);
  exited_ = false;
  signal_ = 9;
}

long Child::id() const { return id_; }

std::string Child::ending() const {
  if (!ended_) return "still running";
  if (!exited_) return "killed";
  char buf[64];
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

bool Child::running() {
  reap(false);
  return !ended_;
}

// Each child's job ends all it started when the child is done with.
void endWhatChildrenLeave() {}

ChannelWriter::ChannelWriter(const std::string& name) {
  std::size_t used = 0;
  try {
    handle_ = std::stoll(name, &used);
  } catch (const std::exception&) {
  }
  if (used != name.size() || handle_ <= 0) throw std::runtime_error("no channel " + name);
}

bool ChannelWriter::write(const char* data, std::size_t size) {
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle_));
  for (std::size_t done = 0; done < size;) {
    DWORD n = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(size - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

// The parent's job kills this process with the parent.
void ChannelWriter::endWithParent() {}

} // namespace tessel::cli
#endif
