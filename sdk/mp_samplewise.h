// The mark of a per-sample loop free of dependences from one sample to the next, and the
// pointers such a loop walks.
#pragma once

// Before a routine's per-sample loop in which each sample reads the inputs at its own index only.
// The host's buffers are whole blocks: one may serve an input and an output at once, so pointers
// to them are no restrict pointers, but two never overlap in part. Such a loop then has no
// dependence from one sample to the next and vectorizes without the overlap checks the compiler
// would otherwise make on every call; a buffer that serves both is read at each index before that
// index is written, whatever the vector width, so the bits are those of one sample at a time.
#if defined(__clang__)
#define MP_SAMPLEWISE_LOOP _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define MP_SAMPLEWISE_LOOP _Pragma("GCC ivdep")
#else
#define MP_SAMPLEWISE_LOOP
#endif

// buffer + start as a value of its own, for a routine's loop. Otherwise the compiler addresses
// each sample as the pin's buffer plus start plus the index, keeping both in registers, and in a
// routine over three inputs and an output it runs short of them and saves some on every call: a
// cost that short spans feel.
template <class T> inline T* samplewiseFrom(T* buffer, int start) {
  T* p = buffer + start;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+r"(p));
#endif
  return p;
}
