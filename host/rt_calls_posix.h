/* The calls the native watch counts: identifier, name in reports, kind (0 heap, 1 lock or wait,
   2 blocking). Read by C and C++. */
#pragma once

#define TESSEL_RT_CALLS(X)                                                                         \
  X(op_new, "operator new", 0)                                                                     \
  X(op_delete, "operator delete", 0)                                                               \
  X(malloc, "malloc", 0)                                                                           \
  X(calloc, "calloc", 0)                                                                           \
  X(realloc, "realloc", 0)                                                                         \
  X(reallocarray, "reallocarray", 0)                                                               \
  X(free, "free", 0)                                                                               \
  X(aligned_alloc, "aligned_alloc", 0)                                                             \
  X(posix_memalign, "posix_memalign", 0)                                                           \
  X(memalign, "memalign", 0)                                                                       \
  X(valloc, "valloc", 0)                                                                           \
  X(pthread_mutex_lock, "pthread_mutex_lock", 1)                                                   \
  X(pthread_mutex_trylock, "pthread_mutex_trylock", 1)                                             \
  X(pthread_mutex_timedlock, "pthread_mutex_timedlock", 1)                                         \
  X(pthread_rwlock_rdlock, "pthread_rwlock_rdlock", 1)                                             \
  X(pthread_rwlock_wrlock, "pthread_rwlock_wrlock", 1)                                             \
  X(pthread_rwlock_tryrdlock, "pthread_rwlock_tryrdlock", 1)                                       \
  X(pthread_rwlock_trywrlock, "pthread_rwlock_trywrlock", 1)                                       \
  X(pthread_rwlock_timedrdlock, "pthread_rwlock_timedrdlock", 1)                                   \
  X(pthread_rwlock_timedwrlock, "pthread_rwlock_timedwrlock", 1)                                   \
  X(pthread_spin_lock, "pthread_spin_lock", 1)                                                     \
  X(pthread_spin_trylock, "pthread_spin_trylock", 1)                                               \
  X(pthread_cond_wait, "pthread_cond_wait", 1)                                                     \
  X(pthread_cond_timedwait, "pthread_cond_timedwait", 1)                                           \
  X(pthread_join, "pthread_join", 1)                                                               \
  X(sem_wait, "sem_wait", 1)                                                                       \
  X(sem_trywait, "sem_trywait", 1)                                                                 \
  X(sem_timedwait, "sem_timedwait", 1)                                                             \
  X(sleep, "sleep", 1)                                                                             \
  X(usleep, "usleep", 1)                                                                           \
  X(nanosleep, "nanosleep", 1)                                                                     \
  X(clock_nanosleep, "clock_nanosleep", 1)                                                         \
  X(open, "open", 2)                                                                               \
  X(open64, "open64", 2)                                                                           \
  X(openat, "openat", 2)                                                                           \
  X(creat, "creat", 2)                                                                             \
  X(close, "close", 2)                                                                             \
  X(read, "read", 2)                                                                               \
  X(write, "write", 2)                                                                             \
  X(pread, "pread", 2)                                                                             \
  X(pwrite, "pwrite", 2)                                                                           \
  X(readv, "readv", 2)                                                                             \
  X(writev, "writev", 2)                                                                           \
  X(fsync, "fsync", 2)                                                                             \
  X(fopen, "fopen", 2)                                                                             \
  X(fopen64, "fopen64", 2)                                                                         \
  X(fclose, "fclose", 2)                                                                           \
  X(fflush, "fflush", 2)                                                                           \
  X(fread, "fread", 2)                                                                             \
  X(fwrite, "fwrite", 2)                                                                           \
  X(fputs, "fputs", 2)                                                                             \
  X(puts, "puts", 2)                                                                               \
  X(fputc, "fputc", 2)                                                                             \
  X(putc, "putc", 2)                                                                               \
  X(putchar, "putchar", 2)                                                                         \
  X(printf, "printf", 2)                                                                           \
  X(fprintf, "fprintf", 2)                                                                         \
  X(vprintf, "vprintf", 2)                                                                         \
  X(vfprintf, "vfprintf", 2)                                                                       \
  X(printf_chk, "__printf_chk", 2)                                                                 \
  X(fprintf_chk, "__fprintf_chk", 2)                                                               \
  X(vfprintf_chk, "__vfprintf_chk", 2)                                                             \
  X(pthread_create, "pthread_create", 2)

enum {
#define TESSEL_RT_ENUM(id, name, kind) tessel_rt_##id,
  TESSEL_RT_CALLS(TESSEL_RT_ENUM)
#undef TESSEL_RT_ENUM
      tessel_rt_call_count
};
