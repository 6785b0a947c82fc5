// The validator's random numbers: one small generator with the same sequence on every platform,
// so a seed reproduces a run anywhere.
#pragma once

#include "fnv1a.h"

#include <cstdint>
#include <string>

namespace tessel::validate {

class Rng {
public:
  explicit Rng(std::uint64_t seed = 0) : s_(seed) {}
  // splitmix64
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < n (n > 0)
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  // lo <= result <= hi
  int between(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  // [0, 1)
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  float uniform(float lo, float hi) {
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * unit());
  }
  bool chance(double p) { return unit() < p; }
  template <class T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
  std::uint64_t s_;
};

// The seed of one check: the run's seed mixed with the check's name, so a check sees the same
// numbers whether it runs alone or with the others.
inline std::uint64_t checkSeed(std::uint64_t seed, const std::string& name) {
  host::Fnv1a64 h;
  h.bytes(name.data(), name.size());
  Rng r(seed ^ h.value());
  return r.next();
}

} // namespace tessel::validate
