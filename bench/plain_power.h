// Power's formula as a plain loop calling the C library's pow: the baseline the module's own
// routine is measured against, in every bench that shows it.
#pragma once

#include <cmath>

namespace tessel::bench {

__attribute__((noinline)) inline void plainPower(const float* a, const float* b, float* out,
                                                 int n) {
  for (int i = 0; i < n; ++i) {
    float base = 10.0f * a[i];
    if (base < 0.0f) base = 0.0f;
    float p =
        static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(10.0f * b[i])));
    out[i] = p * 0.1f;
  }
}

} // namespace tessel::bench
