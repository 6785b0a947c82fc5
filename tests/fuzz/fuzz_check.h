// A stop for a broken property, which libFuzzer reports as a crash with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void broken(const char* property) {
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline void check(bool ok, const char* property) {
  if (!ok) broken(property);
}

} // namespace fuzz
