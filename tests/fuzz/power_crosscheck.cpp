// power_math's quick path against its careful one: every input the quick path answers must get
// the careful path's float, bit for bit, and so must powAsFloat and powAsFloats (in blocks) for
// every input. COUNT inputs (default 10^8) spread over the families of power_families.h, half of
// them with subnormals flushed (below). Prints a line per family, with the first few
// differences; exits 1 if there was any. Usage:
// power_crosscheck [COUNT] [SEED]
#include "power_families.h"
#include "power_math.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace tessel;
using namespace tessel::power_families;

namespace {

std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// With the processor's flush-to-zero and denormals-are-zero modes on for the paths under test
// (half the inputs, where there are such modes): the careful path's float, taken with them off,
// must come out all the same. Subnormal doubles are then no inputs: the modules hand over floats
// widened exactly, which are normal doubles, and the careful path reads such a double as 0.
bool flushing = false;
bool subnormal(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return (u & 0x7FF0000000000000ull) == 0 && (u & 0x000FFFFFFFFFFFFFull) != 0;
}
struct Flush {
#if defined(__SSE__)
  Flush() : saved(_mm_getcsr()) {
    if (flushing) _mm_setcsr(saved | 0x8040);
  }
  ~Flush() { _mm_setcsr(saved); }
  unsigned saved;
#endif
};

struct Tally {
  std::uint64_t inputs = 0, quick = 0, settled = 0, differences = 0;
};

void report(const char* what, const Input& in, float expected, float got, Tally& tally) {
  if (++tally.differences <= 5)
    std::printf("  %s: %a ^ %a gives %a (0x%08" PRIx32 "), the careful path %a (0x%08" PRIx32 ")\n",
                what, in.x, in.y, double(got), bitsOf(got), double(expected), bitsOf(expected));
}

// A block of inputs through powAsFloats, against the careful path one by one.
struct Block {
  static constexpr int SIZE = 61; // not a multiple of the routine's own chunk
  double x[SIZE], y[SIZE];
  float expected[SIZE];
  Input inputs[SIZE];
  int count = 0;
  void flush(Tally& tally) {
    float got[SIZE];
    {
      Flush flush;
      power_math::powAsFloats(x, y, got, count);
    }
    for (int i = 0; i < count; ++i)
      if (bitsOf(got[i]) != bitsOf(expected[i]))
        report("powAsFloats", inputs[i], expected[i], got[i], tally);
    count = 0;
  }
};

void check(const Input& in, Tally& tally, Block& block) {
  using namespace power_math::detail;
  ++tally.inputs;
  const float expected = carefulPowAsFloat(in.x, in.y);
  Flush flush;
  if (quickBase(in.x)) {
    const double z = in.y * quickLog2(in.x);
    float got;
    bool answered = quickExp2(z, got);
    if (answered)
      ++tally.quick;
    else if ((answered = settled(z, got)))
      ++tally.settled;
    if (answered && bitsOf(got) != bitsOf(expected))
      report("the quick path", in, expected, got, tally);
  }
  const float got = power_math::powAsFloat(in.x, in.y);
  if (bitsOf(got) != bitsOf(expected)) report("powAsFloat", in, expected, got, tally);
  block.x[block.count] = in.x;
  block.y[block.count] = in.y;
  block.expected[block.count] = expected;
  block.inputs[block.count] = in;
  if (++block.count == Block::SIZE) block.flush(tally);
}

} // namespace

int main(int argc, char** argv) {
  const double count = argc > 1 ? std::strtod(argv[1], nullptr) : 1e8;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 0x5EED;
  if (!(count >= 1) || argc > 3) {
    std::fprintf(stderr, "usage: power_crosscheck [COUNT] [SEED]\n");
    return 2;
  }
#if defined(__SSE__)
  const int modes = 2;
#else
  const int modes = 1;
#endif
  const auto perFamily = static_cast<std::uint64_t>(count / (FAMILIES * modes) + 0.999);
  Tally all;
  bool same = true;
  for (int mode = 0; mode < modes; ++mode) {
    flushing = mode == 1;
    for (int family = 0; family < FAMILIES; ++family) {
      Random random((seed * FAMILIES + std::uint64_t(family)) * 2 + std::uint64_t(mode));
      Tally tally;
      Block block;
      for (std::uint64_t i = 0; i < perFamily; ++i) {
        Input in = draw(family, random);
        while (flushing && (subnormal(in.x) || subnormal(in.y)))
          in = draw(family, random);
        check(in, tally, block);
      }
      block.flush(tally);
      std::printf("power_crosscheck: %-16s%s %11" PRIu64 " inputs, %5.1f%% quick, %5.1f%% "
                  "settled beyond the range, %" PRIu64 " differences\n",
                  familyName(family), flushing ? " (flushing)" : "           ", tally.inputs,
                  100.0 * double(tally.quick) / tally.inputs,
                  100.0 * double(tally.settled) / tally.inputs, tally.differences);
      all.inputs += tally.inputs;
      all.quick += tally.quick;
      all.differences += tally.differences;
      same = same && tally.differences == 0;
    }
  }
  std::printf("power_crosscheck: %" PRIu64 " inputs (seed 0x%" PRIx64 "), %" PRIu64
              " answered by the quick path, %" PRIu64 " differences\n",
              all.inputs, seed, all.quick, all.differences);
  return same ? 0 : 1;
}
