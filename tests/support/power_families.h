// Inputs that set power_math's quick path against its careful one, in families where a wrong
// bound would show first: exponents near whole numbers, bases near 1, results near the ends of
// the float range and on or next to halfway points between floats, besides any float and any
// double bits. The generators may use the C library's maths: they only pick inputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessel::power_families {

enum Family {
  ANY_FLOATS,     // any float bits for both, signs, NaNs and infinities included
  POWER_RANGE,    // Power's inputs: 10 a (negative as 0) and 10 b for a, b in -0.5..2, -2..2
  WHOLE_EXPONENT, // y a whole number up to 64 or a float next to one
  NEAR_ONE,       // x within 2^-7 of 1 (floats, and doubles down to 2^-52), x^y anywhere in range
  RANGE_ENDS,     // x^y near 2^128, 2^-126, 2^-149 and 2^-150
  HALFWAY,        // x^y on a halfway point between floats, or within a few doubles of one
  ANY_DOUBLES,    // any double bits for both
  FAMILIES
};

inline const char* familyName(int family) {
  static const char* const NAMES[] = {"any floats",   "Power's range", "whole exponents",
                                      "bases near 1", "range ends",    "halfway points",
                                      "any doubles"};
  return NAMES[family];
}

// splitmix64.
struct Random {
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; } // [0, 1)
  double between(double low, double high) { return low + (high - low) * unit(); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  std::uint64_t state;
};

struct Input {
  double x, y;
};

inline float floatOf(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double doubleOf(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// The float next to f, k steps up (or down for negative k), through its bits.
inline float floatStep(float f, int k) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return floatOf(u + static_cast<std::uint32_t>(f < 0.0f ? -k : k));
}

inline Input draw(int family, Random& random) {
  switch (family) {
  case ANY_FLOATS: {
    std::uint64_t r = random.next();
    return {floatOf(std::uint32_t(r)), floatOf(std::uint32_t(r >> 32))};
  }
  case POWER_RANGE: {
    float base = 10.0f * static_cast<float>(random.between(-0.5, 2.0));
    float exponent = 10.0f * static_cast<float>(random.between(-2.0, 2.0));
    return {base < 0.0f ? 0.0f : base, exponent};
  }
  case WHOLE_EXPONENT: {
    float x = static_cast<float>(std::exp2(random.between(-6.0, 6.0)));
    float y = static_cast<float>(random.below(129) - 64);
    if (random.below(2)) y = floatStep(y == 0.0f ? 1.0f : y, random.below(2) ? 1 : -1);
    return {x, y};
  }
  case NEAR_ONE: {
    double step = std::exp2(-random.between(7.0, 24.0));
    bool floats = random.below(2) != 0;
    if (!floats) step = std::exp2(-random.between(7.0, 52.0));
    double x = random.below(2) ? 1.0 + step : 1.0 - step;
    double y = random.between(-130.0, 130.0) / std::log2(x);
    if (floats) return {static_cast<float>(x), static_cast<float>(y)};
    return {x, y};
  }
  case RANGE_ENDS: {
    static const double ENDS[] = {128.0, -126.0, -149.0, -150.0};
    float x = static_cast<float>(std::exp2(random.between(-8.0, 8.0)));
    double t = ENDS[random.below(4)] * (1.0 + random.between(-0x1p-16, 0x1p-16));
    float y = floatStep(static_cast<float>(t / std::log2(double(x))), random.below(9) - 4);
    return {x, y};
  }
  case HALFWAY: {
    // h halfway between two floats of any binade: m + 1/2 places of 2^e, m of 24 bits for a
    // normal float (e from -149 to 104), fewer for a subnormal one (e = -149).
    int e = random.below(254) - 149;
    std::uint64_t m = random.next() >> 41 | 1u << 23;
    if (random.below(16) == 0) e = -149, m &= (1u << 23) - 1;
    const double h = std::ldexp(double(m) + 0.5, e);
    switch (random.below(4)) {
    case 0: // exactly h: the square h^2 is exact
      return {h * h, 0.5};
    case 1:
      return {h, 1.0};
    case 2: { // a few doubles beside h^2
      double x = h * h;
      std::uint64_t u;
      std::memcpy(&u, &x, 8);
      return {doubleOf(u + std::uint64_t(random.below(17) - 8)), 0.5};
    }
    default: { // floats of 13 bits, whose squares can lie on a halfway point exactly
      float x =
          static_cast<float>(std::ldexp(double(4096 + random.below(4096)), random.below(100) - 62));
      return {x, 2.0};
    }
    }
  }
  default: {
    std::uint64_t x = random.next(), y = random.next();
    if (random.below(2)) x &= ~(1ull << 63);
    return {doubleOf(x), doubleOf(y)};
  }
  }
}

} // namespace tessel::power_families
