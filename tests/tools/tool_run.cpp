#include "tool_run.h"

#include "core/child_process.h"

#include <cstdint>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessel::test {

namespace fs = std::filesystem;

fs::path buildProgram(const std::string& name) {
#if defined(_WIN32)
  return host::executableDir().parent_path() / "bin" / (name + ".exe");
#else
  return host::executableDir().parent_path() / "bin" / name;
#endif
}

fs::path tesselProgram() { return buildProgram("tessel"); }

Ran runTessel(const std::vector<std::string>& args, const Environment& environment,
              const fs::path& folder) {
  return runProgram(tesselProgram(), args, environment, folder);
}

fs::path sourceFile(const std::string& relative) {
  std::string root = TESSEL_SOURCE_DIR;
#if defined(_WIN32)
  // Wine shows the Unix root as drive Z:.
  if (!root.empty() && root[0] == '/') root = "Z:" + root;
#endif
  return (fs::path(root) / relative).lexically_normal();
}

Ran runProgram(const fs::path& program, const std::vector<std::string>& args,
               const Environment& environment, const fs::path& folder) {
  Ran r;
  cli::ChildSetup setup;
  setup.environment = environment;
  setup.workingDirectory = folder;
  cli::Child child(program, args, setup);
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (bool running = true; running;) {
    running = child.running();
    r.out += child.readOut();
    r.err += child.readErr();
    if (running && std::chrono::steady_clock::now() > until) {
      child.kill();
      ADD_FAILURE() << program.filename().string() << " did not finish";
    }
    child.waitFor(std::chrono::milliseconds(5));
  }
  r.code = child.exitCode();
  r.ending = child.ending();
  // Text mode on Windows writes CRLF; the tests compare LF text.
  for (std::string* s : {&r.out, &r.err}) {
    std::string lf;
    for (std::size_t i = 0; i < s->size(); ++i)
      if (!((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n')) lf += (*s)[i];
    *s = lf;
  }
  return r;
}

#if !defined(_WIN32)
Ran runTesselWithFileLimit(std::uintmax_t bytes, const std::vector<std::string>& args) {
  std::vector<std::string> limited = {"--fsize=" + std::to_string(bytes), "--",
                                      tesselProgram().string()};
  limited.insert(limited.end(), args.begin(), args.end());
  return runProgram("/usr/bin/prlimit", limited, {}, {});
}
#endif

nlohmann::json validateJson(std::vector<std::string> args, int expectedCode,
                            const Environment& environment, const fs::path& folder) {
  args.insert(args.begin(), {"validate", "--json"});
  Ran r = runTessel(args, environment, folder);
  EXPECT_EQ(expectedCode, r.code) << r.err << r.out;
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

const nlohmann::json* checkNamed(const nlohmann::json& plugin, const std::string& name) {
  for (const auto& c : plugin["checks"])
    if (c["name"] == name) return &c;
  return nullptr;
}

const nlohmann::json* failedCheck(const nlohmann::json& plugin, const std::string& name) {
  for (const auto& c : plugin["checks"])
    if (c["name"] == name && c["status"] == "failed") return &c;
  return nullptr;
}

#if defined(_WIN32)

namespace {

// When the process started; 0 when it cannot be asked.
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

} // namespace

std::vector<long> childrenOf(long parent) {
  std::vector<long> out;
  // A process names its parent by id, and ids are reused: one whose parent id is ours but which
  // started before us is the child of an earlier process of that id.
  const std::uint64_t parentStart = startOf(static_cast<DWORD>(parent));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    // Wine gives a console program a console host of its own, which it did not start.
    if (static_cast<long>(e.th32ParentProcessID) == parent && e.th32ProcessID != 0 &&
        _wcsicmp(e.szExeFile, L"conhost.exe") != 0 && startOf(e.th32ProcessID) >= parentStart)
      out.push_back(static_cast<long>(e.th32ProcessID));
  CloseHandle(snap);
  return out;
}

bool endsWithin(long process, std::chrono::milliseconds limit) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  if (!h) return true;
  bool ended = WaitForSingleObject(h, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

#else

namespace {

// The state letter and the parent of a process, from /proc/<id>/stat; 0 when there is none.
char stateOf(long process, long* parent = nullptr) {
  // Read with the system's calls: a process that ends while its file is read fails the read
  // (ESRCH), which the C++ streams would throw for.
  int fd = ::open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  std::string stat(buffer, static_cast<std::size_t>(n));
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  if (parent) *parent = std::atol(stat.c_str() + close + 4);
  return stat[close + 2];
}

} // namespace

std::vector<long> childrenOf(long parent) {
  std::vector<long> out;
  // A process that ends while /proc is read may fail the reading, which starts over then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    out.clear();
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      long id = std::atol(it->path().filename().c_str()), p = 0;
      char state = id > 0 ? stateOf(id, &p) : 0;
      if (p == parent && state != 0 && state != 'Z') out.push_back(id);
    }
    if (!ec) break;
  }
  return out;
}

bool endsWithin(long process, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    char state = stateOf(process); // an ended child no one has reaped yet is a zombie
    if (state == 0 || state == 'Z') return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

#endif

TempDir::TempDir() : path(cli::temporaryFile("tools-test-dir")) { fs::create_directories(path); }

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path TempDir::file(const std::string& name, const std::string& text) const {
  fs::path p = path / fs::u8path(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string withExtension(std::string text) {
  for (std::size_t i; (i = text.find("@EXT@")) != std::string::npos;)
    text.replace(i, 5, libraryExtension());
  return text;
}

std::string onlyCheck(const std::string& name) {
#if defined(_WIN32)
  return "--only \"^" + name + "$\"";
#else
  return "--only '^" + name + "$'";
#endif
}

std::string fixtureArg(const std::string& name) { return fixture(name).string(); }

} // namespace tessel::test
