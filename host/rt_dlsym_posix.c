/* The program's dlsym and dlvsym. A plug-in that looks up a watched call at run time, by any
   handle (RTLD_NEXT included, which would give it the C library's own), is handed the program's
   counting definition; every other look-up, and every look-up by the program and the libraries
   loaded with it (the sanitizers' runtimes find what they intercept this way), goes on to the C
   library's with the caller's return address as it was, since RTLD_NEXT depends on it. The C
   library's two are found in its own symbol table, since looking them up by name would find
   these. */
#define _GNU_SOURCE
#include "rt_calls_posix.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#if defined(__x86_64__)

#define QUIET __attribute__((no_sanitize("address", "undefined")))

extern const char* const tessel_rt_call_names[];

__attribute__((visibility("hidden"))) void* tessel_rt_real_dlsym;
__attribute__((visibility("hidden"))) void* tessel_rt_real_dlvsym;

/* Not the C library's strcmp: the first look-ups come while a sanitizer's runtime is still setting
   up the interceptor that would take it. */
static QUIET int same(const char* a, const char* b) {
  while (*a && *a == *b)
    ++a, ++b;
  return *a == *b;
}

/* A symbol's address in one loaded object, by its GNU hash table; NULL when it has none of that
   name defined in its default version. */
static QUIET void* definedIn(const struct link_map* m, const char* name) {
  const ElfW(Sym)* symbols = NULL;
  const char* strings = NULL;
  const uint32_t* hash = NULL;
  const ElfW(Half)* versions = NULL;
  for (const ElfW(Dyn)* d = m->l_ld; d && d->d_tag != DT_NULL; ++d) {
    /* Read-only tables (the vDSO's) are left as the file has them, relative to the base. */
    ElfW(Addr) at = d->d_un.d_ptr < m->l_addr ? d->d_un.d_ptr + m->l_addr : d->d_un.d_ptr;
    if (d->d_tag == DT_SYMTAB) symbols = (const ElfW(Sym)*)at;
    if (d->d_tag == DT_STRTAB) strings = (const char*)at;
    if (d->d_tag == DT_GNU_HASH) hash = (const uint32_t*)at;
    if (d->d_tag == DT_VERSYM) versions = (const ElfW(Half)*)at;
  }
  if (!symbols || !strings || !hash) return NULL;
  uint32_t h = 5381;
  for (const unsigned char* c = (const unsigned char*)name; *c; ++c)
    h = h * 33 + *c;
  const uint32_t buckets = hash[0], offset = hash[1], bloomWords = hash[2];
  const uint32_t* bucket = hash + 4 + bloomWords * (sizeof(ElfW(Addr)) / 4);
  const uint32_t* chain = bucket + buckets;
  for (uint32_t i = bucket[h % buckets]; i != 0 && i >= offset; ++i) {
    const uint32_t link = chain[i - offset];
    const ElfW(Sym)* s = symbols + i;
    if ((link | 1) == (h | 1) && s->st_shndx != SHN_UNDEF && same(strings + s->st_name, name) &&
        !(versions && (versions[i] & 0x8000)))
      return (void*)(m->l_addr + s->st_value);
    if (link & 1) break;
  }
  return NULL;
}

/* The objects loaded with the program, by base address, noted at the first look-up. */
enum { maxStartup = 128 };
static ElfW(Addr) startup[maxStartup];
static int startupCount = -1;

static QUIET void findReal(void) {
  int n = 0;
  for (const struct link_map* m = _r_debug.r_map; m; m = m->l_next) {
    if (n < maxStartup) startup[n++] = m->l_addr;
    if (m == _r_debug.r_map) continue; /* the program: these */
    if (!tessel_rt_real_dlsym) tessel_rt_real_dlsym = definedIn(m, "dlsym");
    if (!tessel_rt_real_dlvsym) tessel_rt_real_dlvsym = definedIn(m, "dlvsym");
  }
  startupCount = n;
  if (!tessel_rt_real_dlsym || !tessel_rt_real_dlvsym) {
    static const char says[] = "the real-time watch found no dlsym in the C library\n";
    (void)!write(2, says, sizeof says - 1);
    _exit(127);
  }
}

static QUIET int startedWith(ElfW(Addr) base) {
  for (int i = 0; i < startupCount; ++i)
    if (startup[i] == base) return 1;
  return 0;
}

struct Place {
  uintptr_t pc;
  ElfW(Addr) base;
  int found;
};

static QUIET int holds(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct Place* p = data;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    uintptr_t from = info->dlpi_addr + ph->p_vaddr;
    if (ph->p_type == PT_LOAD && p->pc >= from && p->pc < from + ph->p_memsz) {
      p->base = info->dlpi_addr;
      p->found = 1;
      return 1;
    }
  }
  return 0;
}

/* Whether the caller is a library loaded after the program started: a plug-in. */
static QUIET int fromPlugin(uintptr_t pc) {
  int later = 0;
  for (const struct link_map* m = _r_debug.r_map; m && !later; m = m->l_next)
    later = !startedWith(m->l_addr);
  if (!later) return 0; /* nothing loaded since, so no plug-in yet */
  struct Place p = {pc, 0, 0};
  dl_iterate_phdr(holds, &p);
  return p.found && !startedWith(p.base);
}

static QUIET int watched(const char* name) {
  if (!name) return 0;
  if (same(name, "dlsym") || same(name, "dlvsym")) return 1;
  for (int i = 0; i < tessel_rt_call_count; ++i)
    if (same(name, tessel_rt_call_names[i])) return 1;
  return 0;
}

/* What the look-up hands back instead, or NULL for the C library's own. */
__attribute__((visibility("hidden"))) QUIET void*
tessel_rt_dlsym_instead(void* handle, const char* name, uintptr_t caller) {
  (void)handle;
  if (startupCount < 0) findReal();
  if (!watched(name) || !fromPlugin(caller)) return NULL;
  /* The first definition in the global scope: the program's. */
  return ((void* (*)(void*, const char*))tessel_rt_real_dlsym)(RTLD_DEFAULT, name);
}

/* Both keep their arguments, ask, and either answer or jump on to the C library's. */
__asm__(".text\n"
        ".globl dlsym\n"
        ".type dlsym, @function\n"
        "dlsym:\n"
        "  push %rdi\n"
        "  push %rsi\n"
        "  push %rdx\n"
        "  mov 24(%rsp), %rdx\n"
        "  call tessel_rt_dlsym_instead\n"
        "  pop %rdx\n"
        "  pop %rsi\n"
        "  pop %rdi\n"
        "  test %rax, %rax\n"
        "  jz 1f\n"
        "  ret\n"
        "1:\n"
        "  jmp *tessel_rt_real_dlsym(%rip)\n"
        ".size dlsym, .-dlsym\n"
        ".globl dlvsym\n"
        ".type dlvsym, @function\n"
        "dlvsym:\n"
        "  push %rdi\n"
        "  push %rsi\n"
        "  push %rdx\n"
        "  mov 24(%rsp), %rdx\n"
        "  call tessel_rt_dlsym_instead\n"
        "  pop %rdx\n"
        "  pop %rsi\n"
        "  pop %rdi\n"
        "  test %rax, %rax\n"
        "  jz 1f\n"
        "  ret\n"
        "1:\n"
        "  jmp *tessel_rt_real_dlvsym(%rip)\n"
        ".size dlvsym, .-dlvsym\n");

#endif
