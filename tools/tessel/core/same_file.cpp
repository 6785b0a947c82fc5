// A file told by what it is rather than by its name. Apart from inputs.cpp: windows.h defines
// names (near, far) that the files batched after it use.
#include "inputs.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
bool identityOf(const fs::path& p, DWORD& volume, std::uint64_t& index) {
  // No access asked for: the file's identity is readable whatever its permissions, and a folder
  // opens only with backup semantics.
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  volume = info.dwVolumeSerialNumber;
  index = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return ok;
}
#endif

} // namespace

bool sameFile(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
#if defined(_WIN32)
  DWORD va = 0, vb = 0;
  std::uint64_t ia = 0, ib = 0;
  return identityOf(a, va, ia) && identityOf(b, vb, ib) && va == vb && ia == ib;
#else
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
#endif
}

} // namespace tessel::cli
