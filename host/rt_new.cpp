// The program's own operator new and delete: counted, then served by the heap the watch passes
// malloc on to (the C library's, or the sanitizer's).
#include "rt_calls_posix.h"
#include "rt_watch.h"

#include <cstddef>
#include <new>

extern "C" {
void* tessel_rt_heap_alloc(std::size_t n);
void* tessel_rt_heap_aligned(std::size_t align, std::size_t n);
void tessel_rt_heap_free(void* p);
}

#define TESSEL_QUIET __attribute__((no_sanitize("address", "undefined")))

namespace {

// Counts once per request, before the loop, so a request that fails in the end is counted and its
// retries are not. An align of 0 stands for the forms without align_val_t.
TESSEL_QUIET void* allocate(std::size_t n, std::size_t align = 0) {
  tessel::host::rtSeen(tessel_rt_op_new);
  // operator new must give a non-null pointer even for zero bytes, so such a request takes one
  // byte.
  if (n == 0) n = 1;
  for (;;) {
    // With max_align_t aligned to 16, an align of 0 or 16 takes the plain allocation and 64 the
    // aligned one.
    void* p = align > alignof(std::max_align_t) ? tessel_rt_heap_aligned(align, n)
                                                : tessel_rt_heap_alloc(n);
    if (p) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    // The handler may free memory, install another handler or throw; when it returns, the request
    // is tried again and the handler is fetched anew.
    h();
  }
}

// Goes through the throwing form, so the new handler still gets its turn; bad_alloc, or whatever
// the handler throws, becomes null.
TESSEL_QUIET void* allocateOrNull(std::size_t n, std::size_t align = 0) noexcept {
  try {
    return allocate(n, align);
  } catch (...) {
    return nullptr;
  }
}

// Serves plain and aligned blocks alike, so tessel_rt_heap_free has to take what either allocation
// returned. A delete of null is counted too.
TESSEL_QUIET void release(void* p) noexcept {
  tessel::host::rtSeen(tessel_rt_op_delete);
  tessel_rt_heap_free(p);
}

} // namespace

using std::align_val_t;
using std::nothrow_t;
using std::size_t;

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, align_val_t a) { return allocate(n, size_t(a)); }
void* operator new[](size_t n, align_val_t a) { return allocate(n, size_t(a)); }
void* operator new(size_t n, const nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new[](size_t n, const nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new(size_t n, align_val_t a, const nothrow_t&) noexcept {
  return allocateOrNull(n, size_t(a));
}
void* operator new[](size_t n, align_val_t a, const nothrow_t&) noexcept {
  return allocateOrNull(n, size_t(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, align_val_t) noexcept { release(p); }
void operator delete[](void* p, align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, align_val_t) noexcept { release(p); }
void operator delete(void* p, const nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const nothrow_t&) noexcept { release(p); }
void operator delete(void* p, align_val_t, const nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, align_val_t, const nothrow_t&) noexcept { release(p); }
