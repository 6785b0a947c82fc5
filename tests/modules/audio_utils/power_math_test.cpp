// The power that Power and Float Power take: natively the same floats, NaN signs included, as
// the C library's pow rounded to single; on every build the same bits for a fixed set of inputs;
// its quick path and its spans the careful path's floats.
#include "audio_utils.h"
#include "power_families.h"
#include "power_math.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using audio_utils::bits;
using audio_utils::Random;
using tessel::power_math::powAsFloat;
using tessel::power_math::powAsFloats;

namespace {

// Inputs as the two modules meet them: the tenfold ones of Power, any float bits (Float Power),
// and bases next to 1 under large exponents, where the logarithm's last bits count most.
std::pair<float, float> input(Random& random, int kind) {
  if (kind == 0) return {10.0f * (0.5f * random.unit() + 0.5f), 10.0f * random.unit()};
  std::uint64_t r = random.next();
  if (kind == 1) {
    float a, b;
    std::uint32_t ua = std::uint32_t(r), ub = std::uint32_t(r >> 32);
    std::memcpy(&a, &ua, 4);
    std::memcpy(&b, &ub, 4);
    return {a < 0.0f ? 0.0f : a, b};
  }
  return {1.0f + float(std::int32_t(r) >> 12) * 0x1p-23f,
          float(std::int32_t(r >> 32) >> 8) * 0.01f};
}

#if !defined(_WIN32)
TEST(PowerMath, GivesTheNativeLibrarysFloats) {
  Random random(0x90E5);
  for (int i = 0; i < 3000000; ++i) {
    auto [a, b] = input(random, i % 3);
    float expected = static_cast<float>(std::pow(double(a), double(b)));
    float got = powAsFloat(a, b);
    ASSERT_EQ(bits(expected), bits(got)) << std::hexfloat << a << " ^ " << b;
  }
}
#endif

// Every bit counts here, a NaN's sign too.
TEST(PowerMath, GivesTheSameBitsOnEveryBuild) {
  Random random(0xB175);
  tessel::host::Fnv1a64 hash;
  for (int i = 0; i < 300000; ++i) {
    auto [a, b] = input(random, i % 3);
    hash.sample(powAsFloat(a, b));
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, hash.value());
  EXPECT_STREQ("0x24922eeecfdd11cb", text);
}

// Every input the quick path answers gets the careful path's float; planting too narrow a margin
// around the halfway points fails the halfway family first. (make fuzz runs 10^8 of these.)
TEST(PowerMath, QuickPathGivesTheCarefulPathsFloats) {
  using namespace tessel::power_math::detail;
  for (int family = 0; family < tessel::power_families::FAMILIES; ++family) {
    tessel::power_families::Random random(0xC0FFEE + family);
    int quick = 0;
    for (int i = 0; i < 40000; ++i) {
      auto in = tessel::power_families::draw(family, random);
      float expected = carefulPowAsFloat(in.x, in.y);
      ASSERT_EQ(bits(expected), bits(powAsFloat(in.x, in.y)))
          << tessel::power_families::familyName(family) << ": " << std::hexfloat << in.x << " ^ "
          << in.y;
      if (!quickBase(in.x)) continue;
      const double z = in.y * quickLog2(in.x);
      float got;
      if (!quickExp2(z, got) && !settled(z, got)) continue;
      ++quick;
      ASSERT_EQ(bits(expected), bits(got)) << tessel::power_families::familyName(family) << ": "
                                           << std::hexfloat << in.x << " ^ " << in.y;
    }
    EXPECT_GT(quick, 4000) << tessel::power_families::familyName(family);
  }
}

// powAsFloats, whose chunks and passes are its own, against powAsFloat one input at a time: C's
// special values and Power's bases, in spans of lengths about its chunk.
TEST(PowerMath, SpansGiveTheFloatsOfSingleCalls) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float bases[] = {0.0f,  -0.0f,     1.0f,    -1.0f,  0.5f,   2.0f,  inf,
                         -inf,  nan,       -nan,    1e-45f, 1e-38f, 3e38f, -2.5f,
                         10.0f, 0.999999f, 1.0001f, 0.001f, 7.0f,   1.5f};
  const float exponents[] = {0.0f,  -0.0f,  1.0f,   -1.0f,   0.5f, -0.5f,  2.0f,
                             3.0f,  -3.0f,  inf,    -inf,    nan,  1e-45f, -1e-45f,
                             1e30f, -1e30f, 127.0f, -149.0f, 0.1f, 20.0f};
  std::vector<double> x, y; // floats, as Power hands them over
  for (float a : bases)
    for (float b : exponents)
      x.push_back(a), y.push_back(b);
  Random random(0x5EA);
  for (int i = 0; i < 600; ++i) {
    auto [a, b] = input(random, i % 3);
    x.push_back(a), y.push_back(b);
  }
  for (int length : {1, 5, 63, 64, 65, 130, 1000}) {
    std::vector<float> out(x.size());
    for (std::size_t start = 0; start < x.size(); start += std::size_t(length)) {
      int n = static_cast<int>(std::min(std::size_t(length), x.size() - start));
      powAsFloats(&x[start], &y[start], &out[start], n);
    }
    for (std::size_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(bits(powAsFloat(x[i], y[i])), bits(out[i]))
          << std::hexfloat << x[i] << " ^ " << y[i] << " in spans of " << length;
  }
}

// narrow rounds as the hardware does where the hardware keeps subnormals: ties to even at the
// units of 2^-149, up to the smallest normal float, signs kept.
TEST(ExactFloat, RoundsBelowTheNormalRangeAsTheHardware) {
  using tessel::power_math::narrow;
  Random random(0x5B);
  for (int i = 0; i < 1000000; ++i) {
    std::uint64_t r = random.next();
    // Doubles from 2^-160 to 2^-125, a third of them on or next to a halfway point.
    double d = std::ldexp(1.0 + double(r >> 12) * 0x1p-52, -160 + int(r % 36));
    if (i % 3 == 0) d = std::ldexp(std::floor(std::ldexp(d, 149)) + 0.5, -149);
    if (i % 3 == 1) d = std::nextafter(std::ldexp(std::floor(std::ldexp(d, 149)) + 0.5, -149), 0);
    if (r & 1) d = -d;
    ASSERT_EQ(bits(static_cast<float>(d)), bits(narrow(d))) << std::hexfloat << d;
  }
}

#if defined(__SSE__)
// Power's bits where subnormal values come in, go through or come out, with the flush-to-zero and
// denormals-are-zero modes on as with them off: some audio threads run with both on.
TEST(ExactFloat, PowerGivesTheSameBitsOnAThreadThatFlushesSubnormals) {
  Random random(0xF7);
  std::vector<float> a, b;
  for (int i = 0; i < 4096; ++i) {
    float u = random.unit(), v = random.unit();
    switch (i % 4) {
    case 0: // subnormal bases, and exponents that keep them near the bottom
      a.push_back(u * 0x1p-127f), b.push_back(v * 0.15f);
      break;
    case 1: // results from 2^-152 to 2^-120 (from a base near 0.5, the exponent that gives it)
      a.push_back(0.05f + 0.01f * u);
      b.push_back(
          float(std::log(std::ldexp(1.0, -136 + int(16 * v))) / std::log(10.0 * a.back()) / 10));
      break;
    case 2: // subnormal exponents, from a zero base too
      a.push_back(i % 8 == 2 ? 0.0f : u), b.push_back(v * 0x1p-130f);
      break;
    default: // powers whose tenth leaves the normal range: 2^-126 to 2^-122
      a.push_back(0.05f + 0.01f * u);
      b.push_back(float(std::log(std::ldexp(1.0 + 0.5 * v, -124 + int(2 * u))) /
                        std::log(10.0 * a.back()) / 10));
    }
  }
  std::vector<float> plain = audio_utils::render(audio_utils::POWER, {a, b});
  unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);
  std::vector<float> flushing = audio_utils::render(audio_utils::POWER, {a, b});
  _mm_setcsr(saved);
  int subnormal = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(bits(plain[i]), bits(flushing[i]))
        << i << ": " << std::hexfloat << a[i] << ", " << b[i];
    if (plain[i] != 0.0f && std::fabs(plain[i]) < 0x1p-126f) ++subnormal;
  }
  EXPECT_GT(subnormal, 1000) << "the inputs reach the subnormal results";
}
#endif

} // namespace
