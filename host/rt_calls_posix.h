/* The calls the native watch counts: identifier, name in reports, kind (0 heap, 1 lock or wait,
   2 blocking). Read by C and C++. The first list is passed on by rt_hooks_posix.c, the second,
   the C library's other names for the same things, by rt_hooks_more_posix.c. */
#pragma once

/* Lists library calls as rows that a user expands in its own way, and numbers them in an enum. X
   is the name of a macro taking an id, a report name and a kind; it is applied once to each row,
   so one list can yield enumerators, a name table or wrappers that stay in step. Nothing is placed
   between rows, so X must bring its own comma or semicolon. The joined list runs through the first
   part, then the second, and a table made from it can be indexed by the enum's values. */
#define TESSEL_RT_CALLS(X) TESSEL_RT_CALLS_FIRST(X) TESSEL_RT_CALLS_MORE(X)

/* The id is pasted into names, so it must be one plain identifier, while the string may be
   anything: op_new stands for "operator new", printf_chk for "__printf_chk". The kind goes by the
   call's name, not by its arguments or outcome, so the trylock calls are listed as 1 though they
   return at once. Each row but the last must end with a backslash; without it the macro stops
   there and the rows after it become stray code. A // comment on a row would swallow the rows
   below, because lines are joined before comments are removed. */
#define TESSEL_RT_CALLS_FIRST(X)                                                                   \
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

/* An id may be used only once in the two lists together, since both end in the same enum and a
   second enumerator of the same name would not compile. So "__pthread_mutex_lock" has the id
   pthread_mutex_lock_inner and "_Fork" has fork_inner, as pthread_mutex_lock and fork are taken.
   Counterparts keep the same kind across the lists: thrd_create is 2 like pthread_create,
   thrd_join 1 like pthread_join. syscall has the one kind 2, whichever system call goes through
   it, and poll is 1 even with a zero timeout. */
#define TESSEL_RT_CALLS_MORE(X)                                                                    \
  X(pvalloc, "pvalloc", 0)                                                                         \
  X(libc_malloc, "__libc_malloc", 0)                                                               \
  X(libc_calloc, "__libc_calloc", 0)                                                               \
  X(libc_realloc, "__libc_realloc", 0)                                                             \
  X(libc_free, "__libc_free", 0)                                                                   \
  X(libc_memalign, "__libc_memalign", 0)                                                           \
  X(libc_valloc, "__libc_valloc", 0)                                                               \
  X(libc_pvalloc, "__libc_pvalloc", 0)                                                             \
  X(mmap, "mmap", 0)                                                                               \
  X(mmap64, "mmap64", 0)                                                                           \
  X(munmap, "munmap", 0)                                                                           \
  X(mremap, "mremap", 0)                                                                           \
  X(sbrk, "sbrk", 0)                                                                               \
  X(brk, "brk", 0)                                                                                 \
  X(pthread_mutex_clocklock, "pthread_mutex_clocklock", 1)                                         \
  X(pthread_mutex_lock_inner, "__pthread_mutex_lock", 1)                                           \
  X(pthread_mutex_trylock_inner, "__pthread_mutex_trylock", 1)                                     \
  X(pthread_rwlock_rdlock_inner, "__pthread_rwlock_rdlock", 1)                                     \
  X(pthread_rwlock_wrlock_inner, "__pthread_rwlock_wrlock", 1)                                     \
  X(pthread_rwlock_tryrdlock_inner, "__pthread_rwlock_tryrdlock", 1)                               \
  X(pthread_rwlock_trywrlock_inner, "__pthread_rwlock_trywrlock", 1)                               \
  X(pthread_rwlock_clockrdlock, "pthread_rwlock_clockrdlock", 1)                                   \
  X(pthread_rwlock_clockwrlock, "pthread_rwlock_clockwrlock", 1)                                   \
  X(pthread_cond_clockwait, "pthread_cond_clockwait", 1)                                           \
  X(pthread_timedjoin_np, "pthread_timedjoin_np", 1)                                               \
  X(pthread_clockjoin_np, "pthread_clockjoin_np", 1)                                               \
  X(sem_clockwait, "sem_clockwait", 1)                                                             \
  X(mtx_lock, "mtx_lock", 1)                                                                       \
  X(mtx_timedlock, "mtx_timedlock", 1)                                                             \
  X(mtx_trylock, "mtx_trylock", 1)                                                                 \
  X(cnd_wait, "cnd_wait", 1)                                                                       \
  X(cnd_timedwait, "cnd_timedwait", 1)                                                             \
  X(thrd_join, "thrd_join", 1)                                                                     \
  X(thrd_sleep, "thrd_sleep", 1)                                                                   \
  X(poll, "poll", 1)                                                                               \
  X(ppoll, "ppoll", 1)                                                                             \
  X(select, "select", 1)                                                                           \
  X(pselect, "pselect", 1)                                                                         \
  X(epoll_wait, "epoll_wait", 1)                                                                   \
  X(epoll_pwait, "epoll_pwait", 1)                                                                 \
  X(wait, "wait", 1)                                                                               \
  X(waitpid, "waitpid", 1)                                                                         \
  X(wait4, "wait4", 1)                                                                             \
  X(waitid, "waitid", 1)                                                                           \
  X(fwrite_unlocked, "fwrite_unlocked", 2)                                                         \
  X(fread_unlocked, "fread_unlocked", 2)                                                           \
  X(fputs_unlocked, "fputs_unlocked", 2)                                                           \
  X(fputc_unlocked, "fputc_unlocked", 2)                                                           \
  X(putc_unlocked, "putc_unlocked", 2)                                                             \
  X(putchar_unlocked, "putchar_unlocked", 2)                                                       \
  X(fflush_unlocked, "fflush_unlocked", 2)                                                         \
  X(fgets, "fgets", 2)                                                                             \
  X(fgetc, "fgetc", 2)                                                                             \
  X(getc, "getc", 2)                                                                               \
  X(dprintf, "dprintf", 2)                                                                         \
  X(vdprintf, "vdprintf", 2)                                                                       \
  X(fork, "fork", 2)                                                                               \
  X(vfork, "vfork", 2)                                                                             \
  X(fork_inner, "_Fork", 2)                                                                        \
  X(thrd_create, "thrd_create", 2)                                                                 \
  X(syscall, "syscall", 2)

/* The values start at 0 and follow the rows: op_new is 0, malloc 2, and pthread_create, the last
   of the 63 rows in the first list, 62. The second list goes on with pvalloc at 63 and ends with
   syscall at 123, so tessel_rt_call_count comes out as 124, the number of rows, and fits as the
   size of an array indexed by these values. A row added or moved shifts the values after it, so
   everything that shares such an array has to be built from the same header. */
enum {
/* Makes one row into one enumerator with its comma, and drops name and kind. The prefix keeps the
   enumerator clear of the function itself: one called plain malloc or read would clash with the
   library's declaration where that is included too. Pasting with ## also takes the id as it is
   spelled; without it, an id that a system header defines as a macro, as some C libraries do with
   open and open64, would be replaced first and give a wrong or doubled name. The macro is
   undefined right after its one use, so it does not reach the code that includes this header. */
#define TESSEL_RT_ENUM(id, name, kind) tessel_rt_##id,
  /* Only the helper's name is passed, without parentheses; the lists put it in front of each row's
     arguments, and the preprocessor then expands it there. X(calloc, "calloc", 0) so becomes
     tessel_rt_calloc and a comma, with the value 3. No comma follows the call, because the last
     row, syscall, already brings the one that parts it from tessel_rt_call_count; another would be
     a syntax error. The count must stay behind the list, as an enumerator placed ahead of it would
     shift each value by one. */
  TESSEL_RT_CALLS(TESSEL_RT_ENUM)
#undef TESSEL_RT_ENUM
      tessel_rt_call_count
};
