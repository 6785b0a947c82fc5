// Float arithmetic that gives IEEE results on a thread that flushes subnormal numbers to zero.
// Browsers and hosts may run audio with the x86 flush-to-zero and denormals-are-zero modes on (an
// AudioWorklet in some Chromium releases does); those modes change only operations whose operands
// or results lie below the smallest normal float, so these helpers take that range through exact
// double products and an integer rounding, and leave every other value to the plain operation.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessel::power_math {

inline std::uint32_t floatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline float floatOfBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// |f| below 2^-122, NaN and infinity excepted: a product with a factor up to 16 may leave the
// normal range. Not zero, whose products are zeros in every mode: a signal's zeros then take
// the plain path with the rest, and the branch stays one a processor predicts.
inline bool nearSubnormal(float f) { return (floatBits(f) & 0x7FFFFFFFu) - 1u < 0x027FFFFFu; }

// f as a double, also when f is subnormal: its significand counted in units of 2^-149.
inline double widen(float f) {
  const std::uint32_t u = floatBits(f);
  // Not subnormal (zeros included), in one test.
  if ((u & 0x7FFFFFFFu) - 1u >= 0x007FFFFFu) return static_cast<double>(f);
  const double m = static_cast<double>(u & 0x007FFFFFu) * 0x1p-149; // a normal double, exact
  return (u >> 31) != 0 ? -m : m;
}

// d rounded to float, to nearest with ties to even, also below the normal range: there the
// float is a whole number of units of 2^-149, found in double arithmetic on normal numbers.
inline float narrow(double d) {
  const double a = d < 0.0 ? -d : d;
  if (!(a < 0x1p-126)) return static_cast<float>(d); // NaN too
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  // 2^52 fixes the units' place: adding and taking it away again rounds to a whole number.
  // a * 2^149 is at most 2^23, so the sum is exact but for that rounding.
  const double units = (a * 0x1p149 + 0x1p52) - 0x1p52;
  const auto k = static_cast<std::uint32_t>(units); // 2^23 is the smallest normal float
  return floatOfBits(static_cast<std::uint32_t>(bits >> 63) << 31 | k);
}

// a * b rounded once to float: the plain product unless a lies near the subnormal range, where
// the double product of the two floats is exact and rounded by narrow.
inline float times(float a, float b) {
  if (!nearSubnormal(a)) return a * b;
  return narrow(widen(a) * static_cast<double>(b));
}

// f < 0 as IEEE compares it, subnormal f included; -0 and NaN are not below 0.
inline bool belowZero(float f) {
  const std::uint32_t u = floatBits(f);
  return (u >> 31) != 0 && (u & 0x7FFFFFFFu) != 0 && (u & 0x7FFFFFFFu) <= 0x7F800000u;
}

} // namespace tessel::power_math
