// The oscillators' shared arithmetic: rounding, remainder, wrap and sine.
#include "osc_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace tessel::osc;

namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  return u;
}

TEST(OscMath, RoundToIntRoundsTheFloatValueHalfToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    std::int32_t expected;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {2.4999999, 2},
      {2.50000001, 2}, // rounds to the float 2.5 first
      {2.5000003, 3},
      {-0.0, 0},
      {2147483520.0, 2147483520},
      {2147483647.0, INT_MOST_NEGATIVE}, // the float is 2^31, out of range
      {-2147483648.0, INT_MOST_NEGATIVE},
      {-3e9, INT_MOST_NEGATIVE},
      {1e300, INT_MOST_NEGATIVE},
      {nan, INT_MOST_NEGATIVE},
      {std::numeric_limits<double>::infinity(), INT_MOST_NEGATIVE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, roundToInt(c.x)) << c.x;
}

TEST(OscMath, RemainderAndWrap) {
  const double values[] = {0.0,    -0.0,   0.25,         1.0,           1.75, 3.0,
                           1e-300, 5e-324, 2147483647.5, 2147483648.25, 1e17, 123456.789,
                           -0.25,  -1.0,   -2.5,         -3e9};
  for (double x : values) {
    EXPECT_EQ(bitsOf(std::fmod(x, 1.0)), bitsOf(remainderOfOne(x))) << x;
    double w = x >= 0 ? std::fmod(x, 1.0) : 1.0 - std::fmod(-x, 1.0);
    EXPECT_EQ(bitsOf(w), bitsOf(wrapPhase(x))) << x;
  }
  EXPECT_EQ(1.0, wrapPhase(-1.0)); // a negative whole number gives 1
  EXPECT_EQ(0.75, wrapPhase(-0.25));
  EXPECT_TRUE(std::signbit(wrapPhase(-0.0)));
  EXPECT_TRUE(std::isnan(wrapPhase(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(wrapPhase(std::numeric_limits<double>::quiet_NaN())));
}

TEST(OscMath, SineSpecialValues) {
  EXPECT_TRUE(std::signbit(sine(-0.0)));
  EXPECT_EQ(0.0, sine(0.0));
  EXPECT_TRUE(std::isnan(sine(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(sine(-std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(sine(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(1.0, sine(1.5707963267948966));
  // Next to multiples of pi the result is the small difference, to full precision.
  EXPECT_DOUBLE_EQ(1.2246467991473532e-16, sine(3.141592653589793));
  EXPECT_DOUBLE_EQ(-2.4492935982947064e-16, sine(6.283185307179586));
  EXPECT_TRUE(std::isfinite(sine(1e300)));
}

// Within an ulp of the C library's sine natively, where that sine is correctly rounded in
// practice; as floats, the results agree on every argument the oscillators use.
TEST(OscMath, SineAgreesWithTheLibrarySine) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> phase(0.0, 1.5);
  long floatDifferences = 0;
  for (int i = 0; i < 200000; ++i) {
    double x = 6.2831855f * phase(gen);
    double a = sine(x), b = std::sin(x);
    ASSERT_NEAR(b, a, 2.3e-16) << x;
#if !defined(_WIN32)
    if (float(0.5 * a) != float(0.5 * b)) ++floatDifferences;
#endif
  }
  EXPECT_EQ(0, floatDifferences);
#if !defined(_WIN32)
  // The arguments of the table build, as floats.
  for (int i = 0; i < 512; ++i)
    ASSERT_EQ(float(0.5 * std::sin(0.01227184630308513 * i)),
              float(0.5 * sine(0.01227184630308513 * i)))
        << i;
  for (int h = 3; h <= 256; ++h) {
    double x = h * 3.141592653589793 / 8.0;
    ASSERT_EQ(float(std::sin(x) / double(h * h)), float(sine(x) / double(h * h))) << h;
  }
#endif
}

} // namespace
