/* The program's definitions of the C library's other names for the watched calls: its inner
   __libc_ and __pthread_ forms, the C11 threads, the locks with a clock, polling and waiting for
   children, the stdio calls that take no lock, new processes, pages from the kernel and the
   system call by number. Each is counted as in rt_hooks_posix.c and passed on to the next
   definition. No stdio header here: its inline forms of the _unlocked calls would clash with
   these. */
#define _GNU_SOURCE
#include "rt_calls_posix.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <threads.h>
#include <time.h>
#include <unistd.h>

/* Each wrapper here reports its call when the armed flag is non-zero, then calls the next
   definition that dlsym(RTLD_NEXT) finds. One table of pointers, indexed by call id, holds those
   definitions. A constructor fills the entries for TESSEL_RT_CALLS_MORE, and a wrapper that runs
   before it fills the entry it needs. Most wrappers are made by one macro; those written out by
   hand take variable arguments or, like vfork, need a different target. */
extern int tessel_rt_armed;
void tessel_rt_count(int call);
extern const char* const tessel_rt_call_names[];

/* Default visibility keeps a wrapper exported even in a build that hides symbols by default. A
   plug-in's reference could not bind to a hidden one. */
#define HOOK __attribute__((visibility("default"), no_sanitize("address", "undefined")))
#define QUIET __attribute__((no_sanitize("address", "undefined")))

/* The C library's own tag for FILE. The wrappers only hand the pointer on, so the incomplete type
   is enough. */
struct _IO_FILE;
typedef struct _IO_FILE File;

/* The flag is one global and not thread-local, so this test does not tell which thread is armed;
   it only spares the call to tessel_rt_count while nothing is. The relaxed load orders nothing: a
   call racing with a change of the flag may be counted or missed. */
static inline QUIET void seen(int call) {
  if (__atomic_load_n(&tessel_rt_armed, __ATOMIC_RELAXED) != 0) tessel_rt_count(call);
}

/* The next definition of each, looked up at start-up (or at the first call before it). */
static void* next[tessel_rt_call_count];

/* Two threads may both find the entry empty and both look it up; they store the same pointer, so
   no lock is needed. The atomic accesses keep that race defined. */
static QUIET void* nextOf(int call) {
  void* f = __atomic_load_n(&next[call], __ATOMIC_RELAXED);
  if (!f) {
    /* RTLD_NEXT searches the objects after the one this call is made from, so the result is not
       the wrapper itself. Moving this call into another library would change where the search
       starts. */
    f = dlsym(RTLD_NEXT, tessel_rt_call_names[call]);
    __atomic_store_n(&next[call], f, __ATOMIC_RELAXED);
  }
  return f;
}

/* Priority 102 runs after the constructor of priority 101 that finds the heap's definitions, so an
   allocation made by dlsym here already has a real malloc to go to. Filling the table at start-up
   also keeps dlsym out of the later calls. */
__attribute__((constructor(102))) static QUIET void lookUpMore(void) {
#define LOOK(id, name, kind) nextOf(tessel_rt_##id);
  /* The returned pointers are dropped on purpose: nextOf is called for the entry it stores. */
  TESSEL_RT_CALLS_MORE(LOOK)
#undef LOOK
}

/* The id picks the counter and the table entry, and symbol is the exported name, since the two can
   differ: libc_malloc is the id for __libc_malloc. The parameter list is used twice, to define the
   wrapper and to build the pointer type for the cast. Counting comes first, so a call that blocks
   or fails is counted too. */
#define PASS_AS(id, symbol, ret, params, args)                                                     \
  HOOK ret symbol params {                                                                         \
    seen(tessel_rt_##id);                                                                          \
    return ((ret(*) params)nextOf(tessel_rt_##id))args;                                            \
  }
#define PASS(id, ret, params, args) PASS_AS(id, id, ret, params, args)

/* Where an included header declares the function, the compiler checks the signature given here.
   Names without such a declaration, like __libc_malloc, are not checked, and as nextOf returns a
   plain void* a wrong type there would go unnoticed. */
PASS(pvalloc, void*, (size_t n), (n))
PASS_AS(libc_malloc, __libc_malloc, void*, (size_t n), (n))
PASS_AS(libc_calloc, __libc_calloc, void*, (size_t n, size_t s), (n, s))
PASS_AS(libc_realloc, __libc_realloc, void*, (void* p, size_t n), (p, n))
PASS_AS(libc_free, __libc_free, void, (void* p), (p))
PASS_AS(libc_memalign, __libc_memalign, void*, (size_t a, size_t n), (a, n))
PASS_AS(libc_valloc, __libc_valloc, void*, (size_t n), (n))
PASS_AS(libc_pvalloc, __libc_pvalloc, void*, (size_t n), (n))
PASS(mmap, void*, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
PASS(mmap64, void*, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
PASS(munmap, int, (void* a, size_t n), (a, n))
PASS(sbrk, void*, (intptr_t n), (n))
PASS(brk, int, (void* a), (a))
PASS(pthread_mutex_clocklock, int, (pthread_mutex_t * m, clockid_t c, const struct timespec* t),
     (m, c, t))
PASS_AS(pthread_mutex_lock_inner, __pthread_mutex_lock, int, (pthread_mutex_t * m), (m))
PASS_AS(pthread_mutex_trylock_inner, __pthread_mutex_trylock, int, (pthread_mutex_t * m), (m))
PASS_AS(pthread_rwlock_rdlock_inner, __pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l))
PASS_AS(pthread_rwlock_wrlock_inner, __pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l))
PASS_AS(pthread_rwlock_tryrdlock_inner, __pthread_rwlock_tryrdlock, int, (pthread_rwlock_t * l),
        (l))
PASS_AS(pthread_rwlock_trywrlock_inner, __pthread_rwlock_trywrlock, int, (pthread_rwlock_t * l),
        (l))
PASS(pthread_rwlock_clockrdlock, int, (pthread_rwlock_t * l, clockid_t c, const struct timespec* t),
     (l, c, t))
PASS(pthread_rwlock_clockwrlock, int, (pthread_rwlock_t * l, clockid_t c, const struct timespec* t),
     (l, c, t))
PASS(pthread_cond_clockwait, int,
     (pthread_cond_t * v, pthread_mutex_t* m, clockid_t c, const struct timespec* t), (v, m, c, t))
PASS(pthread_timedjoin_np, int, (pthread_t t, void** r, const struct timespec* at), (t, r, at))
PASS(pthread_clockjoin_np, int, (pthread_t t, void** r, clockid_t c, const struct timespec* at),
     (t, r, c, at))
PASS(sem_clockwait, int, (sem_t * s, clockid_t c, const struct timespec* t), (s, c, t))
PASS(mtx_lock, int, (mtx_t * m), (m))
PASS(mtx_timedlock, int, (mtx_t * m, const struct timespec* t), (m, t))
PASS(mtx_trylock, int, (mtx_t * m), (m))
PASS(cnd_wait, int, (cnd_t * c, mtx_t* m), (c, m))
PASS(cnd_timedwait, int, (cnd_t * c, mtx_t* m, const struct timespec* t), (c, m, t))
PASS(thrd_join, int, (thrd_t t, int* r), (t, r))
PASS(thrd_sleep, int, (const struct timespec* t, struct timespec* r), (t, r))
PASS(poll, int, (struct pollfd * f, nfds_t n, int t), (f, n, t))
PASS(ppoll, int, (struct pollfd * f, nfds_t n, const struct timespec* t, const sigset_t* s),
     (f, n, t, s))
PASS(select, int, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
PASS(pselect, int,
     (int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* t, const sigset_t* s),
     (n, r, w, e, t, s))
PASS(epoll_wait, int, (int fd, struct epoll_event* e, int n, int t), (fd, e, n, t))
PASS(epoll_pwait, int, (int fd, struct epoll_event* e, int n, int t, const sigset_t* s),
     (fd, e, n, t, s))
PASS(wait, pid_t, (int* s), (s))
PASS(waitpid, pid_t, (pid_t p, int* s, int o), (p, s, o))
PASS(wait4, pid_t, (pid_t p, int* s, int o, struct rusage* u), (p, s, o, u))
PASS(waitid, int, (idtype_t t, id_t id, siginfo_t* i, int o), (t, id, i, o))
PASS(fwrite_unlocked, size_t, (const void* b, size_t s, size_t n, File* f), (b, s, n, f))
PASS(fread_unlocked, size_t, (void* b, size_t s, size_t n, File* f), (b, s, n, f))
PASS(fputs_unlocked, int, (const char* s, File* f), (s, f))
PASS(fputc_unlocked, int, (int c, File* f), (c, f))
PASS(putc_unlocked, int, (int c, File* f), (c, f))
PASS(putchar_unlocked, int, (int c), (c))
PASS(fflush_unlocked, int, (File * f), (f))
PASS(fgets, char*, (char* s, int n, File* f), (s, n, f))
PASS(fgetc, int, (File * f), (f))
PASS(getc, int, (File * f), (f))
PASS(vdprintf, int, (int fd, const char* f, va_list a), (fd, f, a))
PASS(fork, pid_t, (void), ())
PASS_AS(fork_inner, _Fork, pid_t, (void), ())
PASS(thrd_create, int, (thrd_t * t, thrd_start_t f, void* a), (t, f, a))

/* A child of vfork would return through this frame and spoil its parent's: it is a fork here. */
HOOK pid_t vfork(void) {
  /* Counted as a vfork only: the table gives the next fork directly, not the fork wrapper above.
     The child gets its own copy of memory, and the parent does not wait for it to exec or exit. */
  seen(tessel_rt_vfork);
  return ((pid_t(*)(void))nextOf(tessel_rt_fork))();
}

HOOK void* mremap(void* old, size_t had, size_t wants, int flags, ...) {
  seen(tessel_rt_mremap);
  va_list a;
  va_start(a, flags);
  /* The fifth argument is read when MREMAP_FIXED says the caller passed one, since reading an
     argument that was not passed is undefined. Otherwise NULL takes its place. */
  void* at = (flags & MREMAP_FIXED) ? va_arg(a, void*) : NULL;
  va_end(a);
  return ((void* (*)(void*, size_t, size_t, int, void*))nextOf(tessel_rt_mremap))(old, had, wants,
                                                                                  flags, at);
}

/* Variable arguments cannot be handed on as they came, so they travel as a va_list to the next
   vdprintf. Going through the table and not through the vdprintf wrapper keeps it to one count,
   under dprintf. */
HOOK int dprintf(int fd, const char* f, ...) {
  seen(tessel_rt_dprintf);
  va_list a;
  va_start(a, f);
  int r = ((int (*)(int, const char*, va_list))nextOf(tessel_rt_vdprintf))(fd, f, a);
  va_end(a);
  return r;
}

/* Six arguments, as many as a system call takes; those it does not take are ignored. */
HOOK long syscall(long number, ...) {
  /* The number is not looked at, so a system call that returns at once counts the same as one that
     blocks. */
  seen(tessel_rt_syscall);
  va_list a;
  va_start(a, number);
  /* Each argument is taken as a long, the full width of a register, so pointers and sizes come
     through whole. */
  long v[6];
  for (int i = 0; i < 6; ++i)
    v[i] = va_arg(a, long);
  va_end(a);
  return ((long (*)(long, ...))nextOf(tessel_rt_syscall))(number, v[0], v[1], v[2], v[3], v[4],
                                                          v[5]);
}
