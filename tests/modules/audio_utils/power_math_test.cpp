// The power that Power and Float Power take: natively the same floats, NaN signs included, as
// the C library's pow rounded to single; on every build the same bits for a fixed set of inputs;
// its quick path and its spans the careful path's floats.
#include "audio_utils.h"
#include "power_families.h"
#include "power_math.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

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
  std::vector<float> x, y;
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

} // namespace
