/*
 * Replaces the global operator new and delete so that heap allocations can be counted between two
 * points in time. Every form of new shown here ends in allocate, which adds to a shared atomic
 * counter only while the armed flag is set. arm clears and starts the count, disarm stops and
 * returns it; there is one counter for all threads, so measurements must not overlap or nest.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> armed{false};
std::atomic<long> count{0};
} // namespace

namespace tessel::host {
// Where this is false the operators are not replaced and disarm returns 0 whatever was allocated.
bool AllocationCounter::available() {
#if defined(_WIN32)
  return false;
#else
  return true;
#endif
}
void AllocationCounter::arm() {
  // Clearing comes first; the other order could erase an allocation counted just after arming.
  count = 0;
  armed = true;
}
long AllocationCounter::disarm() {
  armed = false;
  return count;
}
} // namespace tessel::host

#if !defined(_WIN32)
namespace {
void* allocate(std::size_t size, std::size_t align = 0) {
  if (armed.load(std::memory_order_relaxed)) count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for exhausted memory.
  if (size == 0) size = 1;
  void* p =
      align ? std::aligned_alloc(align, (size + align - 1) / align * align) : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
} // namespace

// Replacing the global operators in the host program also catches the allocations of every
// native deliverable it loads, since those resolve operator new through the program.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// free accepts blocks from both malloc and aligned_alloc, so every form of delete can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
