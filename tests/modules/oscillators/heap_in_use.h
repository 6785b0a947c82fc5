// Bytes of heap in use in the whole process, by the C runtime's own account: what a loaded
// plug-in allocates shows up here as well as the program's own blocks.
#pragma once

#include <cstddef>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// The sanitizer runtime's own count (GCC ships the runtime without this header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace osc_test {

inline std::size_t heapInUse() {
#if defined(_WIN32)
  // The runtime's heap, which the plug-in's allocations reach too, block by block.
  _HEAPINFO entry{};
  entry._pentry = nullptr;
  std::size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  return used;
#elif defined(__SANITIZE_ADDRESS__)
  // The sanitizer serves every allocation and keeps the count; mallinfo2 would see none.
  return __sanitizer_get_current_allocated_bytes();
#else
  // Small blocks and the large ones mapped on their own.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

} // namespace osc_test
