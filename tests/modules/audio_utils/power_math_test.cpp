// The power that Power and Float Power take: natively the same floats, NaN signs included, as
// the C library's pow rounded to single; on every build the same bits for a fixed set of inputs.
#include "audio_utils.h"
#include "power_math.h"

#include <cinttypes>
#include <cstdio>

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

} // namespace
