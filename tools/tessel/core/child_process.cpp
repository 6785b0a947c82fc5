// What both platforms share: the program's own file and the temporary names.
#include "child_process.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

fs::path& temporaryFolder() {
  // Made on first use, so it is ready even for a call during static initialisation. No lock guards
  // it: set it before other threads ask for names.
  static fs::path folder; // empty: the system's
  return folder;
}

} // namespace

fs::path selfPath() {
#if defined(_WIN32)
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
  // n leaves out the terminating null, so this cuts the unused rest of the buffer from the path.
  buf.resize(n);
  return fs::path(buf);
#else
  return fs::canonical("/proc/self/exe");
#endif
}

void useTemporaryFolder(const fs::path& folder) { temporaryFolder() = folder; }

fs::path temporaryFile(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  fs::path folder = temporaryFolder().empty() ? fs::temp_directory_path() : temporaryFolder();
  // The process id keeps processes apart and the atomic counter keeps calls and threads apart:
  // stem "log" in process 4711 gives log-4711-0.tmp, then log-4711-1.tmp. No file is created.
  return folder / (stem + "-" + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp");
}

} // namespace tessel::cli
