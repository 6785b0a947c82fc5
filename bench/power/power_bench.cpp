// Power through processBlock beside a plain loop that calls the C library's pow on the same
// inputs (Power's formula written out again), and in the same plain loop powAsFloat, the routine
// Float Power calls a value at a time. Before timing, each family's module output must equal the
// routine's bit for bit. The three are timed in interleaved rounds so that all see the same
// machine; the figures are the minimum and the median over the rounds, and the ratio is the plain
// loop's time over the module's (above 1: the module is the faster). Run it pinned to one quiet
// core:
//   taskset -c 3 build/native/bench/power_bench [ROUNDS]
// For instruction counts instead of time, under callgrind (each variant is a function of its
// own, run ROUNDS times over every family):
//   valgrind --tool=callgrind --toggle-collect='*timeVariant*' power_bench --count 3
//   callgrind_annotate --inclusive=yes callgrind.out.* | grep timeVariant
// (Variant 0 is the module, 1 the plain loop, 2 the routine.)
#include "plain_power.h"
#include "power_math.h"
#include "tessel_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tessel;

namespace {

constexpr int MAX_BLOCK = 1024;
// Samples per round, in distinct blocks: too many for a branch predictor to learn by heart.
constexpr int SAMPLES = 16384;

std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

using bench::plainPower;

__attribute__((noinline)) void routinePower(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    float base = 10.0f * a[i];
    if (base < 0.0f) base = 0.0f;
    out[i] = power_math::powAsFloat(base, 10.0f * b[i]) * 0.1f;
  }
}

// Inputs in tenths, as Power reads them.
struct Family {
  const char* name;
  const char* what;
  float aLow, aHigh, bLow, bHigh;
};

const Family FAMILIES[] = {
    {"signal", "a, b in -0.1..0.1 (half the bases clip to 0)", -0.1f, 0.1f, -0.1f, 0.1f},
    {"positive", "a in 0..0.4, b in -0.3..0.3", 0.0f, 0.4f, -0.3f, 0.3f},
    {"wide", "a in 0..2, b in -2..2 (over- and underflows)", 0.0f, 2.0f, -2.0f, 2.0f},
    {"near-one", "a in 0.099..0.101, b in -2..2", 0.099f, 0.101f, -2.0f, 2.0f},
};

// One Power instance with both inputs streaming, and SAMPLES / n blocks of inputs for it.
struct Rig {
  Rig(const Family& family, int n)
      : lib(host::executableDir().parent_path() / "plugins" / "power.so"),
        instance(lib, u"QEL Power", host), n(n), a(SAMPLES), b(a.size()), out(MAX_BLOCK + 16) {
    host.record = false;
    host.blockSize = n;
    std::uint32_t seed = 12345;
    auto next = [&seed](float low, float high) {
      seed = seed * 1664525u + 1013904223u;
      return low + (high - low) * (static_cast<float>(seed >> 8) / 16777216.0f);
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = next(family.aLow, family.aHigh);
      b[i] = next(family.bLow, family.bHigh);
    }
    point(0);
    instance.attach(2, out.data());
    host::EventList ev;
    ev.streaming(0, 0, true).streaming(0, 1, true);
    instance.process(n, ev);
  }
  void point(int block) {
    instance.attach(0, &a[std::size_t(block) * n]);
    instance.attach(1, &b[std::size_t(block) * n]);
  }
  host::AudioHost host;
  host::Library lib;
  host::AudioInstance instance;
  int n;
  std::vector<float> a, b, out;
};

enum Variant { MODULE, PLAIN, ROUTINE };

// One round of a variant: every block of the rig once. Each variant is its own function, so
// that callgrind can count them apart.
template <Variant V> __attribute__((noinline)) void timeVariant(Rig& rig) {
  for (int k = 0; k < SAMPLES / rig.n; ++k) {
    const float* a = &rig.a[std::size_t(k) * rig.n];
    const float* b = &rig.b[std::size_t(k) * rig.n];
    if (V == MODULE) {
      rig.point(k);
      rig.instance.plugin()->processBlock(rig.n, nullptr);
    } else if (V == PLAIN) {
      plainPower(a, b, rig.out.data(), rig.n);
    } else {
      routinePower(a, b, rig.out.data(), rig.n);
    }
  }
}

void runVariant(Variant v, Rig& rig) {
  if (v == MODULE) timeVariant<MODULE>(rig);
  if (v == PLAIN) timeVariant<PLAIN>(rig);
  if (v == ROUTINE) timeVariant<ROUTINE>(rig);
}

// The module's output against the routine's, every block.
bool agrees(Rig& rig) {
  std::vector<float> expected(std::size_t(rig.n));
  for (int k = 0; k < SAMPLES / rig.n; ++k) {
    rig.point(k);
    rig.instance.plugin()->processBlock(rig.n, nullptr);
    routinePower(&rig.a[std::size_t(k) * rig.n], &rig.b[std::size_t(k) * rig.n], expected.data(),
                 rig.n);
    for (int i = 0; i < rig.n; ++i)
      if (bitsOf(expected[std::size_t(i)]) != bitsOf(rig.out[std::size_t(i)])) return false;
  }
  return true;
}

struct Figures {
  double min, median; // ns per sample
};

Figures summary(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
  bool count = argc > 1 && std::string(argv[1]) == "--count";
  int rounds = argc > 1 + count ? std::atoi(argv[1 + count]) : (count ? 20 : 301);
  if (rounds < 1) {
    std::fprintf(stderr, "usage: power_bench [--count] [ROUNDS]\n");
    return 2;
  }
  if (!count)
    std::printf("Power at 10 a ^ 10 b: ns per sample, min and median of %d interleaved rounds of "
                "%d samples;\nratio = plain / module (goal >= 1 at 64 samples)\n",
                rounds, SAMPLES);
  if (!count)
    std::printf("  %-9s %5s %15s %15s %15s %13s\n", "family", "block", "module min/med",
                "plain min/med", "routine min/med", "ratio min/med");
  bool allAgree = true;
  for (const Family& family : FAMILIES) {
    for (int n : {64, 1024}) {
      Rig rig(family, n);
      if (!agrees(rig)) {
        std::printf("  %-9s %5d: the module and the routine differ\n", family.name, n);
        allAgree = false;
        continue;
      }
      std::vector<double> times[3];
      for (int round = -2; round < rounds; ++round) { // two rounds to warm up
        for (int v = 0; v < 3; ++v) {
          auto t0 = std::chrono::steady_clock::now();
          runVariant(Variant(v), rig);
          auto t1 = std::chrono::steady_clock::now();
          if (round >= 0)
            times[v].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                               double(SAMPLES));
        }
      }
      if (count) continue;
      Figures f[3];
      for (int v = 0; v < 3; ++v)
        f[v] = summary(times[v]);
      std::printf("  %-9s %5d %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %6.2f %6.2f\n", family.name, n,
                  f[MODULE].min, f[MODULE].median, f[PLAIN].min, f[PLAIN].median, f[ROUTINE].min,
                  f[ROUTINE].median, f[PLAIN].min / f[MODULE].min,
                  f[PLAIN].median / f[MODULE].median);
    }
  }
  if (!count) {
    std::printf("families:\n");
    for (const Family& family : FAMILIES)
      std::printf("  %-9s %s\n", family.name, family.what);
  }
  if (count)
    std::printf("each variant ran %d samples: its inclusive count over that is per sample\n",
                (rounds + 2) * SAMPLES * int(sizeof FAMILIES / sizeof FAMILIES[0]) * 2);
  return allAgree ? 0 : 1;
}
