// The power that Power and Float Power take: natively the same floats, NaN signs included, as
// the C library's pow rounded to single; on every build the same bits for a fixed set of inputs.
#include "audio_utils.h"
#include "power_math.h"

#include <cinttypes>
#include <cstdio>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using audio_utils::bits;
using audio_utils::Random;
using tessel::power_math::powAsFloat;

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
