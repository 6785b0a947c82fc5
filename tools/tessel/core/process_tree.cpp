#include "process_tree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace tessel::cli {

namespace {

// A process of ours that ends is waited for this long in all before it is given up.
constexpr auto ENDING = std::chrono::seconds(5);

// Every process by its parent: the ids of the children and the name of each.
struct Table {
  std::multimap<long, long> children;
  std::map<long, std::string> names;
};

#if defined(_WIN32)

std::uint64_t startOf(DWORD process) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (!h) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  std::uint64_t t = 0;
  if (GetProcessTimes(h, &created, &exited, &kernel, &user))
    t = (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  CloseHandle(h);
  return t;
}

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  s.resize(s.size() - 1);
  return s;
}

Table table() {
  Table t;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return t;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  std::map<long, long> parents;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    // Wine gives a console program a console host of its own, which it did not start.
    if (e.th32ProcessID == 0 || _wcsicmp(e.szExeFile, L"conhost.exe") == 0) continue;
    parents[static_cast<long>(e.th32ProcessID)] = static_cast<long>(e.th32ParentProcessID);
    t.names[static_cast<long>(e.th32ProcessID)] = narrow(e.szExeFile);
  }
  CloseHandle(snap);
  // A process names its parent by id, and ids are reused: one that started before its parent
  // is the child of an earlier process of that id.
  for (const auto& [id, parent] : parents)
    if (id != parent && startOf(static_cast<DWORD>(id)) >= startOf(static_cast<DWORD>(parent)))
      t.children.emplace(parent, id);
  return t;
}

long self() { return static_cast<long>(GetCurrentProcessId()); }

void end(long id) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!h) return;
  TerminateProcess(h, 0xDEAD);
  WaitForSingleObject(
      h, static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(ENDING).count()));
  CloseHandle(h);
}

void collect() {}

#else

// The state letter, the parent and the name of a process from /proc/<id>/stat; false when it
// has gone.
bool readStat(long id, char& state, long& parent, std::string& name) {
  // Read with the system's calls: a process that ends while it is read fails the read, which the
  // C++ library's file streams throw for.
  int fd = open(("/proc/" + std::to_string(id) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  std::string stat(buf, static_cast<std::size_t>(n));
  std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
    return false;
  name = stat.substr(open + 1, close - open - 1);
  state = stat[close + 2];
  parent = std::atol(stat.c_str() + close + 4);
  return true;
}

Table table() {
  Table t;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    long id = std::atol(e.path().filename().c_str()), parent = 0;
    char state = 0;
    std::string name;
    // An ended process not yet collected is no longer running.
    if (id > 0 && readStat(id, state, parent, name) && state != 'Z') {
      t.children.emplace(parent, id);
      t.names[id] = name;
    }
  }
  return t;
}

long self() { return static_cast<long>(getpid()); }

void end(long id) { ::kill(static_cast<pid_t>(id), SIGKILL); }

// The exit statuses of the children that ended, so that none stays behind as a zombie.
void collect() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

#endif

} // namespace

void adoptOrphans() {
#if defined(__linux__)
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

std::vector<Descendant> descendants() {
  collect();
  Table t = table();
  std::vector<Descendant> out;
  std::vector<long> next{self()};
  for (std::size_t i = 0; i < next.size(); ++i) {
    auto range = t.children.equal_range(next[i]);
    for (auto it = range.first; it != range.second; ++it) {
      out.push_back({it->second, t.names[it->second]});
      next.push_back(it->second);
    }
  }
  return out;
}

void endDescendants() {
  auto until = std::chrono::steady_clock::now() + ENDING;
  for (std::vector<Descendant> left = descendants(); !left.empty(); left = descendants()) {
    if (std::chrono::steady_clock::now() > until) return;
    for (const auto& d : left)
      end(d.id);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void endAdopted(const std::vector<long>& keep) {
#if defined(_WIN32)
  (void)keep; // a child's job ends all it started
#else
  auto until = std::chrono::steady_clock::now() + ENDING;
  for (;;) {
    Table t = table();
    std::vector<long> adopted, all;
    auto range = t.children.equal_range(self());
    for (auto it = range.first; it != range.second; ++it)
      if (std::find(keep.begin(), keep.end(), it->second) == keep.end())
        adopted.push_back(it->second);
    if (adopted.empty() || std::chrono::steady_clock::now() > until) return;
    for (std::size_t i = 0; i < adopted.size(); ++i)
      all.push_back(adopted[i]);
    for (std::size_t i = 0; i < all.size(); ++i) {
      auto below = t.children.equal_range(all[i]);
      for (auto it = below.first; it != below.second; ++it)
        all.push_back(it->second);
    }
    for (long id : all)
      end(id);
    for (long id : adopted)
      while (waitpid(static_cast<pid_t>(id), nullptr, 0) < 0 && errno == EINTR) {
      }
  }
#endif
}

std::string descendantsText(const std::vector<Descendant>& list) {
  std::string out = list.size() == 1 ? "pid " : "pids ";
  for (std::size_t i = 0; i < list.size(); ++i)
    out += std::string(i == 0                 ? ""
                       : i + 1 == list.size() ? " and "
                                              : ", ") +
           std::to_string(list[i].id) + " (" + list[i].name + ")";
  return out;
}

} // namespace tessel::cli
