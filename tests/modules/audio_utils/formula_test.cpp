// The per-sample formulas of Crossfade, Power and Three Mult, and the output bits of all five
// modules on a fixed random signal, which every build must reproduce exactly.
#include "audio_utils.h"

#include <cinttypes>

using namespace tessel;
using namespace audio_utils;

namespace {

TEST(Crossfade, MixesLinearlyAndClampsWithTheSameExpression) {
  expectRows(CROSSFADE, {
                            {{1, -1, 0}, 1},
                            {{1, -1, 0.05f}, 0}, // exactly: single precision
                            {{1, -1, 0.025f}, 0.5f},
                            {{1, -1, 0.1f}, -1},
                            {{1, -1, -0.3f}, 1},
                            {{1, -1, 0.5f}, -1},
                            {{2, 4, -INF}, 2},
                            {{2, 4, INF}, 4},
                            {{1, -1, NaN}, NaN},
                            // The silent side still counts: 0 * inf is NaN.
                            {{1, INF, 0}, NaN},
                            {{1, NaN, -1}, NaN},
                            {{-INF, 3, 0.2f}, NaN},
                            {{INF, 3, 0}, INF},
                            {{DENORMAL, 0, 0}, DENORMAL},
                        });
}

TEST(Power, TakesTenfoldPowersAndTheirSpecialValues) {
  expectRows(POWER, {
                        {{0.1f, 0.1f}, 0.1f},        // the unconnected defaults: 1^1
                        {{0.2f, 0.2f}, 4.0f * 0.1f}, // 2^2
                        {{0.3f, 0.2f}, 9.0f * 0.1f}, // 3^2
                        {{-0.5f, 0.1f}, 0},          // a negative base counts as 0
                        {{-0.5f, 0}, 0.1f},          // 0^0 = 1
                        {{0, 0}, 0.1f},
                        {{0, -0.1f}, INF}, // 0^-1
                        {{-INF, -0.2f}, INF},
                        {{-0.0f, 0.1f}, -0.0f}, // -0 is not below 0: (-0)^1 = -0
                        {{-0.0f, -0.1f}, -INF}, // (-0)^-1
                        {{-0.0f, -0.2f}, INF},  // (-0)^-2
                        {{NaN, 0}, 0.1f},       // NaN^0 = 1
                        {{NaN, 0.1f}, NaN},
                        {{0.1f, NaN}, 0.1f}, // 1^NaN = 1
                        {{0.2f, NaN}, NaN},
                        {{0.1f, INF}, 0.1f}, // 1^inf = 1
                        {{0.05f, INF}, 0},
                        {{0.05f, -INF}, INF},
                        {{INF, 0.1f}, INF},
                        {{INF, -0.1f}, 0},
                        {{0.2f, 100}, INF}, // 2^1000 is beyond float
                        {{0.2f, -100}, 0},  // 2^-1000 below it
                        {{DENORMAL, 0.1f}, 10.0f * DENORMAL * 0.1f},
                        // 3.8089113^4.7567091 lies just above halfway between two floats: a
                        // double power half an ulp low lands on the halfway point and rounds down.
                        {{0x1.860854p-2f, 0x1.e71648p-2f}, 579.0296020507812f * 0.1f},
                    });
}

TEST(ThreeMult, MultipliesInTenthsInSinglePrecision) {
  expectRows(THREE_MULT, {
                             // 0.1 within single-precision rounding: two steps above 0.1f.
                             {{0.1f, 0.1f, 0.1f}, 0.10000001639127731f},
                             {{0, 5, 7}, 0},
                             {{3, 0, -2}, 0},
                             {{3, -2, 0}, 0},
                             {{0, INF, 1}, NaN},
                             {{NaN, 1, 1}, NaN},
                             {{-INF, 1, 1}, -INF},
                             // (1e20 * 1e20) overflows a float before 1e-30 could bring it back.
                             {{1e20f, 1e20f, 1e-30f}, INF},
                             {{1e-30f, 1e-30f, 1e30f}, 0},
                         });
  std::vector<float> out = render(THREE_MULT, {{0.2f}, {0.3f}, {0.5f}});
  EXPECT_FLOAT_EQ(3.0f, out[0]);
}

// Fixed random input, the controls changed at random time stamps; the hash of the output bits.
std::uint64_t goldenRun(const Module& m) {
  std::uint64_t seed = 0x5EED;
  for (const char* c = m.deliverable; *c; ++c)
    seed = seed * 131 + static_cast<unsigned char>(*c);
  Random random(seed);
  test::ModuleRig rig = makeRig(m);
  std::vector<float> all;
  for (int block = 0; block < 8; ++block) {
    host::EventList ev;
    if (block == 0)
      for (auto pin : m.inputs)
        ev.streaming(0, pin, true);
    for (auto pin : m.audioPins)
      if (pin != m.output)
        for (int i = 0; i < 512; ++i)
          rig.buffer(pin)[i] = random.sample();
    if (m.control >= 0) {
      float v = m.control == SAMPLE_SELECTOR.control ? static_cast<float>(random.below(40))
                                                     : random.unit() * 3.0f;
      if (random.below(4) == 0) v = random.sample();
      ev.value(block == 0 ? 0 : random.below(512), m.control, v);
    }
    rig.process(512, ev);
    all.insert(all.end(), rig.buffer(m.output), rig.buffer(m.output) + 512);
  }
  return hashBits(all);
}

TEST(AllModules, GiveTheSameBitsOnEveryBuild) {
  // Recorded from the native build; the 32- and 64-bit Windows builds must match it bit for bit.
  const std::vector<std::pair<const Module*, std::uint64_t>> golden{
      {&CROSSFADE, 0xb4c09f07185258f9ull},  {&POWER, 0x5602d0e5e4783f24ull},
      {&THREE_MULT, 0x8d9aa2a785cec167ull}, {&SAMPLE_SELECTOR, 0x128c901cb3e0c4bbull},
      {&QUANTIZER, 0xe962b332c2f4d19cull},
  };
  for (const auto& [m, hash] : golden) {
    std::uint64_t got = goldenRun(*m);
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, got);
    EXPECT_EQ(hash, got) << m->deliverable << ": " << text;
  }
}

} // namespace
