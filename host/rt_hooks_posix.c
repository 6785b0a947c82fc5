/* The program's own definitions of the calls the watch counts. A loaded plug-in (and every
   library) resolves these names to the program first, so each call is counted when its thread is
   armed and passed on to the next definition: the C library's, or the sanitizer's, which then
   sees every allocation as it would without us. Nothing here is instrumented: under the
   sanitizers these are part of the allocator, not code under test. */
#define _GNU_SOURCE
#include "rt_calls_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* Each wrapper reports its call when the armed flag is set, then goes on through a table of
   function pointers, real, which resolve() fills with dlsym(RTLD_NEXT). resolve() runs from a
   constructor, or earlier from the first wrapper that finds its pointer NULL. Since dlsym may
   itself allocate, malloc and calloc can serve from a fixed arena during that pass, and free and
   realloc know such blocks by their address. The tessel_rt_heap_ functions take the same path
   without counting. The tables of names and kinds, indexed by call id, are also built here. */
extern int tessel_rt_armed;
void tessel_rt_count(int call);

/* The sanitizers' checks are kept out because malloc can be called before their runtime has set up
   the shadow memory that a checked access would read. */
#define HOOK __attribute__((visibility("default"), no_sanitize("address", "undefined")))
#define QUIET __attribute__((no_sanitize("address", "undefined")))

static inline QUIET void seen(int call) {
  if (__atomic_load_n(&tessel_rt_armed, __ATOMIC_RELAXED) != 0) tessel_rt_count(call);
}

/* Entries follow the order of TESSEL_RT_CALLS, and users index this table by call id, so the ids
   must keep the same order. The string is the symbol given to dlsym, which need not be spelled
   like the id. */
const char* const tessel_rt_call_names[] = {
#define NAME(id, name, kind) name,
    TESSEL_RT_CALLS(NAME)
#undef NAME
};
/* Built from the same list as the names, so one index gives a call's name and its kind. */
const int tessel_rt_call_kinds[] = {
#define KIND(id, name, kind) kind,
    TESSEL_RT_CALLS(KIND)
#undef KIND
};

/* The next definitions, looked up once, at start-up or at the first call before it. */
static struct {
  /* These members must exist although they stay empty: LOOK in resolve() writes real.id for each
     entry of its list, and the branches its test skips at run time still have to compile. */
  void *op_new, *op_delete, *printf, *fprintf, *printf_chk, *fprintf_chk; /* unused */
  /* Member names must equal the ids in the list, since the macros paste them after "real.". A
     pointer is NULL until it is looked up, and that is what the wrappers test. */
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void* (*reallocarray)(void*, size_t, size_t);
  void (*free)(void*);
  void* (*aligned_alloc)(size_t, size_t);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*memalign)(size_t, size_t);
  void* (*valloc)(size_t);
  int (*pthread_mutex_lock)(pthread_mutex_t*);
  int (*pthread_mutex_trylock)(pthread_mutex_t*);
  int (*pthread_mutex_timedlock)(pthread_mutex_t*, const struct timespec*);
  int (*pthread_rwlock_rdlock)(pthread_rwlock_t*);
  int (*pthread_rwlock_wrlock)(pthread_rwlock_t*);
  int (*pthread_rwlock_tryrdlock)(pthread_rwlock_t*);
  int (*pthread_rwlock_trywrlock)(pthread_rwlock_t*);
  int (*pthread_rwlock_timedrdlock)(pthread_rwlock_t*, const struct timespec*);
  int (*pthread_rwlock_timedwrlock)(pthread_rwlock_t*, const struct timespec*);
  int (*pthread_spin_lock)(pthread_spinlock_t*);
  int (*pthread_spin_trylock)(pthread_spinlock_t*);
  int (*pthread_cond_wait)(pthread_cond_t*, pthread_mutex_t*);
  int (*pthread_cond_timedwait)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
  int (*pthread_join)(pthread_t, void**);
  int (*sem_wait)(sem_t*);
  int (*sem_trywait)(sem_t*);
  int (*sem_timedwait)(sem_t*, const struct timespec*);
  unsigned (*sleep)(unsigned);
  int (*usleep)(useconds_t);
  int (*nanosleep)(const struct timespec*, struct timespec*);
  int (*clock_nanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
  /* Declared variadic like the functions themselves, so that the mode is passed the way they
     expect to read it. */
  int (*open)(const char*, int, ...);
  int (*open64)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*creat)(const char*, mode_t);
  int (*close)(int);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*pread)(int, void*, size_t, off_t);
  ssize_t (*pwrite)(int, const void*, size_t, off_t);
  ssize_t (*readv)(int, const struct iovec*, int);
  ssize_t (*writev)(int, const struct iovec*, int);
  int (*fsync)(int);
  FILE* (*fopen)(const char*, const char*);
  FILE* (*fopen64)(const char*, const char*);
  int (*fclose)(FILE*);
  int (*fflush)(FILE*);
  size_t (*fread)(void*, size_t, size_t, FILE*);
  size_t (*fwrite)(const void*, size_t, size_t, FILE*);
  int (*fputs)(const char*, FILE*);
  int (*puts)(const char*);
  int (*fputc)(int, FILE*);
  int (*putc)(int, FILE*);
  int (*putchar)(int);
  /* The va_list forms serve two callers: their own wrappers, and the variadic printf family below,
     which has no pointers of its own in use. */
  int (*vprintf)(const char*, va_list);
  int (*vfprintf)(FILE*, const char*, va_list);
  int (*vfprintf_chk)(FILE*, int, const char*, va_list);
  int (*pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
} real;

/* dlsym may allocate while the heap's own definitions are being looked up: those few blocks come
   from here and are never given back. */
static _Alignas(16) unsigned char arena[1 << 16];
/* Bytes handed out so far, headers and padding included. It only grows, and by multiples of 16,
   which keeps each block aligned like the arena. */
static size_t arenaUsed;
/* volatile: dlsym calls back into the hooks, which must see the flag set before the call. */
static volatile int resolving, resolved;

/* A block is a 16-byte header holding the requested size, then the memory itself. The header is
   wider than a size_t needs so that the returned address stays 16-byte aligned. */
static QUIET void* arenaAlloc(size_t n) {
  /* Header plus size, rounded up to 16: n = 1 gives 32 / 16 * 16 = 32, n = 16 gives 47 / 16 * 16 =
     32, and n = 17 gives 48. */
  size_t need = (n + 31) / 16 * 16;
  /* A full arena answers NULL, which the caller sees as an ordinary failed allocation. */
  if (arenaUsed + need > sizeof arena) return NULL;
  unsigned char* p = arena + arenaUsed;
  arenaUsed += need;
  /* realloc reads this size back to know how much it may copy. */
  memcpy(p, &n, sizeof n);
  return p + 16;
}
/* The address alone decides, so this works for a pointer from anywhere, and NULL is simply
   outside. */
static inline QUIET int inArena(const void* p) {
  return (const unsigned char*)p >= arena && (const unsigned char*)p < arena + sizeof arena;
}

static QUIET void resolve(void) {
  /* The second flag stops recursion: an allocation inside dlsym may come back here while the pass
     is still running, and it must return at once. The first makes the pass happen once. */
  if (resolved || resolving) return;
  resolving = 1;
  /* The heap first; the calls with no definition of that name (the C++ operators, the
     variadic ones) are left out, since a failed look-up allocates its message. */
#define LOOK(id, name, kind)                                                                       \
  if (tessel_rt_##id >= tessel_rt_malloc && tessel_rt_##id != tessel_rt_printf &&                 \
      tessel_rt_##id != tessel_rt_fprintf && tessel_rt_##id != tessel_rt_printf_chk &&            \
      tessel_rt_##id != tessel_rt_fprintf_chk)                                                     \
    *(void**)&real.id = dlsym(RTLD_NEXT, name);
  /* Each pointer is usable as soon as its line has run. tessel_rt_heap_alloc tests real.malloc
     before it looks at resolving, so once malloc is found the rest of the pass allocates from the
     real heap and the arena is left alone. */
  TESSEL_RT_CALLS_FIRST(LOOK)
#undef LOOK
  resolving = 0;
  resolved = 1;
}

/* 101 is the lowest priority not reserved for the implementation, so this runs ahead of the
   program's other constructors, the look-up at 102 among them. */
__attribute__((constructor(101))) static void lookUpEarly(void) { resolve(); }

/* The heap, for operator new and delete as well. */
QUIET void* tessel_rt_heap_alloc(size_t n) {
  /* No counting here: malloc counts before calling this, and other callers can count under their
     own id. */
  if (!real.malloc) {
    /* Reached when dlsym allocates before malloc itself has been found. Calling resolve() would
       return at once and leave the pointer NULL. */
    if (resolving) return arenaAlloc(n);
    resolve();
  }
  return real.malloc(n);
}
/* The alignment must suit posix_memalign: a power of two and a multiple of the size of a pointer.
   With 8-byte pointers 16 is accepted, while 4 is refused with an error code, which becomes NULL
   here. */
QUIET void* tessel_rt_heap_aligned(size_t align, size_t n) {
  void* p = NULL;
  if (!real.posix_memalign) resolve();
  return real.posix_memalign(&p, align, n) == 0 ? p : NULL;
}
QUIET void tessel_rt_heap_free(void* p) {
  /* Arena blocks must not reach the real free, which did not allocate them; they are just left in
     place. NULL returns before any look-up is started. */
  if (!p || inArena(p)) return;
  if (!real.free) resolve();
  real.free(p);
}

HOOK void* malloc(size_t n) {
  seen(tessel_rt_malloc);
  return tessel_rt_heap_alloc(n);
}
HOOK void* calloc(size_t n, size_t size) {
  seen(tessel_rt_calloc);
  if (!real.calloc) {
    if (resolving) return arenaAlloc(n * size); /* the arena is zeroed, never reused */
    resolve();
  }
  return real.calloc(n, size);
}
HOOK void* realloc(void* p, size_t n) {
  seen(tessel_rt_realloc);
  /* The real realloc does not know an arena block, so its contents move to a new block and the old
     one stays where it is. NULL is not in the arena and goes on to the real realloc, which then
     acts as malloc. */
  if (inArena(p)) {
    size_t old;
    memcpy(&old, (unsigned char*)p - 16, sizeof old);
    void* q = tessel_rt_heap_alloc(n);
    /* The smaller size bounds the copy: growing from 24 to 100 copies 24 bytes, and shrinking from
       100 to 24 copies 24 as well. If the new block could not be had, the old one is still intact,
       as realloc promises. */
    if (q) memcpy(q, p, old < n ? old : n);
    return q;
  }
  if (!real.realloc) resolve();
  return real.realloc(p, n);
}
HOOK void free(void* p) {
  seen(tessel_rt_free);
  tessel_rt_heap_free(p);
}

/* One id names the counter, the exported function and the member of real, so the three must be
   spelled alike. The member has its full type, so the compiler checks the arguments passed on. The
   count is made before the call, so a lock that waits or a read that fails is counted too. */
#define PASS(id, ret, params, args)                                                                \
  HOOK ret id params {                                                                             \
    seen(tessel_rt_##id);                                                                          \
    if (!real.id) resolve();                                                                       \
    return real.id args;                                                                           \
  }

/* malloc, calloc, realloc and free are written out above because of the arena; the calls listed
   here go straight from the count to the pointer. */
PASS(reallocarray, void*, (void* p, size_t n, size_t size), (p, n, size))
PASS(aligned_alloc, void*, (size_t a, size_t n), (a, n))
PASS(posix_memalign, int, (void** p, size_t a, size_t n), (p, a, n))
PASS(memalign, void*, (size_t a, size_t n), (a, n))
PASS(valloc, void*, (size_t n), (n))
PASS(pthread_mutex_lock, int, (pthread_mutex_t * m), (m))
PASS(pthread_mutex_trylock, int, (pthread_mutex_t * m), (m))
PASS(pthread_mutex_timedlock, int, (pthread_mutex_t * m, const struct timespec* t), (m, t))
PASS(pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l))
PASS(pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l))
PASS(pthread_rwlock_tryrdlock, int, (pthread_rwlock_t * l), (l))
PASS(pthread_rwlock_trywrlock, int, (pthread_rwlock_t * l), (l))
PASS(pthread_rwlock_timedrdlock, int, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
PASS(pthread_rwlock_timedwrlock, int, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
PASS(pthread_spin_lock, int, (pthread_spinlock_t * l), (l))
PASS(pthread_spin_trylock, int, (pthread_spinlock_t * l), (l))
PASS(pthread_cond_wait, int, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
PASS(pthread_cond_timedwait, int, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
     (c, m, t))
PASS(pthread_join, int, (pthread_t t, void** r), (t, r))
PASS(sem_wait, int, (sem_t * s), (s))
PASS(sem_trywait, int, (sem_t * s), (s))
PASS(sem_timedwait, int, (sem_t * s, const struct timespec* t), (s, t))
PASS(sleep, unsigned, (unsigned s), (s))
PASS(usleep, int, (useconds_t u), (u))
PASS(nanosleep, int, (const struct timespec* t, struct timespec* r), (t, r))
PASS(clock_nanosleep, int, (clockid_t c, int f, const struct timespec* t, struct timespec* r),
     (c, f, t, r))
PASS(creat, int, (const char* p, mode_t m), (p, m))
PASS(close, int, (int fd), (fd))
PASS(read, ssize_t, (int fd, void* b, size_t n), (fd, b, n))
PASS(write, ssize_t, (int fd, const void* b, size_t n), (fd, b, n))
PASS(pread, ssize_t, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
PASS(pwrite, ssize_t, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
PASS(readv, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))
PASS(writev, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))
PASS(fsync, int, (int fd), (fd))
PASS(fopen, FILE*, (const char* p, const char* m), (p, m))
PASS(fopen64, FILE*, (const char* p, const char* m), (p, m))
PASS(fclose, int, (FILE * f), (f))
PASS(fflush, int, (FILE * f), (f))
PASS(fread, size_t, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
PASS(fwrite, size_t, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
PASS(fputs, int, (const char* s, FILE* f), (s, f))
PASS(puts, int, (const char* s), (s))
PASS(fputc, int, (int c, FILE* f), (c, f))
PASS(putc, int, (int c, FILE* f), (c, f))
PASS(putchar, int, (int c), (c))
PASS(vprintf, int, (const char* f, va_list a), (f, a))
PASS(vfprintf, int, (FILE * s, const char* f, va_list a), (s, f, a))
PASS(vfprintf_chk, int, (FILE * s, int flag, const char* f, va_list a), (s, flag, f, a))
PASS(pthread_create, int,
     (pthread_t * t, const pthread_attr_t* a, void* (*start)(void*), void* arg), (t, a, start, arg))
#undef PASS

/* Those that take a mode only when they create a file. */
static QUIET mode_t modeOf(int flags, va_list a) {
  /* O_TMPFILE includes the bit of O_DIRECTORY, so the whole value is compared. With O_DIRECTORY
     alone the masked result is non-zero but not equal to O_TMPFILE, and no mode is read. Reading
     one that the caller did not pass would be undefined, so 0 stands in. */
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(a, int) : 0;
}
HOOK int open(const char* p, int flags, ...) {
  seen(tessel_rt_open);
  va_list a;
  va_start(a, flags);
  mode_t m = modeOf(flags, a);
  /* After modeOf has read from it, the list may not be used again here except to end it. */
  va_end(a);
  if (!real.open) resolve();
  /* The mode is passed in every case; open ignores it when the flags create no file. */
  return real.open(p, flags, m);
}
/* Code built for 64-bit file offsets may refer to this name instead of open, so it has its own
   wrapper, id and pointer. */
HOOK int open64(const char* p, int flags, ...) {
  seen(tessel_rt_open64);
  va_list a;
  va_start(a, flags);
  mode_t m = modeOf(flags, a);
  va_end(a);
  if (!real.open64) resolve();
  return real.open64(p, flags, m);
}
HOOK int openat(int dir, const char* p, int flags, ...) {
  seen(tessel_rt_openat);
  va_list a;
  va_start(a, flags);
  mode_t m = modeOf(flags, a);
  va_end(a);
  if (!real.openat) resolve();
  /* dir goes on untouched, so AT_FDCWD keeps its meaning. */
  return real.openat(dir, p, flags, m);
}

/* The formatted ones pass on through their va_list forms. */
HOOK int printf(const char* f, ...) {
  /* Counted once, as printf: real.vprintf is the next definition, so the vprintf wrapper above is
     not entered. */
  seen(tessel_rt_printf);
  if (!real.vprintf) resolve();
  va_list a;
  va_start(a, f);
  int r = real.vprintf(f, a);
  /* The list must stay open until the call has consumed it, so the result is kept and returned
     afterwards. */
  va_end(a);
  return r;
}
HOOK int fprintf(FILE* s, const char* f, ...) {
  seen(tessel_rt_fprintf);
  if (!real.vfprintf) resolve();
  va_list a;
  va_start(a, f);
  int r = real.vfprintf(s, f, a);
  va_end(a);
  return r;
}
/* Programs built with _FORTIFY_SOURCE call this in place of printf. The flag is handed on so that
   the C library still makes its format checks. */
HOOK int __printf_chk(int flag, const char* f, ...) {
  seen(tessel_rt_printf_chk);
  if (!real.vfprintf_chk) resolve();
  va_list a;
  va_start(a, f);
  /* The table holds no checked vprintf, so the stream form is used with stdout, where printf
     writes anyway. */
  int r = real.vfprintf_chk(stdout, flag, f, a);
  va_end(a);
  return r;
}
HOOK int __fprintf_chk(FILE* s, int flag, const char* f, ...) {
  seen(tessel_rt_fprintf_chk);
  if (!real.vfprintf_chk) resolve();
  va_list a;
  va_start(a, f);
  /* The flag stays between the stream and the format, the order that the checked va_list form
     takes as well. */
  int r = real.vfprintf_chk(s, flag, f, a);
  va_end(a);
  return r;
}
