// FNV-1a, the one hash of this project's tools and tests: cheap, defined to the bit on every
// build, and sensitive to the order of what it is fed, so a stored hash pins an output exactly
// and two runs compare by their digests. Words and samples go in as their four bytes, lowest
// first, whatever the machine's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel::host {

template <typename U, U OFFSET, U PRIME> class Fnv1a {
public:
  void byte(std::uint8_t b) { value_ = (value_ ^ b) * PRIME; }
  void bytes(const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
      byte(p[i]);
  }
  void word(std::uint32_t w) {
    for (int i = 0; i < 4; ++i)
      byte(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  // A sample by its bits, so that -0 and every NaN payload count.
  void sample(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    word(w);
  }
  U value() const { return value_; }

private:
  U value_ = OFFSET;
};

using Fnv1a32 = Fnv1a<std::uint32_t, 0x811C9DC5u, 0x01000193u>;
using Fnv1a64 = Fnv1a<std::uint64_t, 0xCBF29CE484222325ull, 0x100000001B3ull>;

} // namespace tessel::host
