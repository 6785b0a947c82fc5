// open() for the loaders' files. The C library of a standalone build opens the standard streams
// only; this sends every other name to WASI's path_open under the one directory descriptor the
// runtime serves its in-memory files from. Reads and closes are the C library's own fd calls.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <wasi/api.h>

namespace {
constexpr __wasi_fd_t filesDirectory = 3;
}

extern "C" long __syscall_open(const char* path, long, ...) {
  __wasi_fd_t fd = 0;
  __wasi_errno_t e = __wasi_path_open(filesDirectory, 0, path, std::strlen(path), 0,
                                      __WASI_RIGHTS_FD_READ, 0, 0, &fd);
  return e == __WASI_ERRNO_SUCCESS ? static_cast<long>(fd) : -static_cast<long>(e);
}

// The C library tells its embedder when memory grows; the runtime makes its views afresh on
// every call, so the notice needs no import.
extern "C" void emscripten_notify_memory_growth(std::size_t) {}
