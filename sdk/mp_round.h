// Rounding of a float to the nearest whole number, halves to the even neighbour, without a
// library call and without leaving float arithmetic, so it vectorises and gives the same bits on
// every build.
#pragma once

#include <cmath>

namespace mp {

// Floats from 2^23 up are whole already; below, the sum with 2^23 rounds in the current
// (nearest-even) mode. NaN comes back as NaN.
inline float roundHalfEven(float v) {
  const float whole = 8388608.0f;
  float a = std::fabs(v);
  if (!(a < whole)) return v;
  return std::copysign((a + whole) - whole, v);
}

} // namespace mp
