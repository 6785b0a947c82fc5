// Samples per second of the five audio-rate utilities through processBlock, each beside the same
// formula as a plain loop over the same buffers; the ratio shows what the per-block dispatch of
// the framework costs. The plain loops are built with the modules' code generation options and
// assume what a module may: the host may hand one buffer to an input and an output, so neither
// side is written with restrict pointers, but no buffers overlap in part, so the loops that the
// modules mark as free of dependences between samples are marked so here too.
#include "mp_round.h"
#include "mp_samplewise.h"
#include "plain_power.h"
#include "tessel_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

using namespace tessel;

namespace {

constexpr int MAX_BLOCK = 1024;

// The plain loops: the modules' formulas, written out again the way the modules compute them.
std::uint32_t toBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float fromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

float clampUnit(float w) {
  std::uint32_t below = 0u - static_cast<std::uint32_t>(w < 0.0f);
  std::uint32_t above = 0u - static_cast<std::uint32_t>(w > 1.0f);
  return fromBits((toBits(w) & ~(below | above)) | (toBits(1.0f) & above));
}

__attribute__((noinline)) void plainCrossfade(const float* a, const float* b, const float* mix,
                                              float* out, int n) {
  MP_SAMPLEWISE_LOOP
  for (int i = 0; i < n; ++i) {
    float w = clampUnit(10.0f * mix[i]);
    out[i] = (1.0f - w) * a[i] + w * b[i];
  }
}

using bench::plainPower;

__attribute__((noinline)) void plainThreeMult(const float* x, const float* y, const float* z,
                                              float* out, int n) {
  MP_SAMPLEWISE_LOOP
  for (int i = 0; i < n; ++i)
    out[i] = ((x[i] * y[i]) * 100.0f) * z[i];
}

struct HoldState {
  std::int32_t lastStep = 0;
  std::int64_t count = 0;
  float held = 0.0f;
};

__attribute__((noinline)) void plainSampleSelect(HoldState& s, std::int32_t step, const float* in,
                                                 float* out, int n) {
  std::int32_t lastStep = s.lastStep;
  std::int64_t count = s.count;
  float held = s.held;
  for (int i = 0; i < n; ++i) {
    if (count == 0 || count == step || step != lastStep) {
      held = in[i];
      count = 0;
    }
    out[i] = held;
    ++count;
    lastStep = step;
  }
  s = {lastStep, count, held};
}

__attribute__((noinline)) void plainQuantize(float stepSize, const float* in, float* out, int n) {
  const float q = 0.1f * stepSize;
  const double divisor = q;
  const double offset = 1e-8f;
  MP_SAMPLEWISE_LOOP
  for (int i = 0; i < n; ++i) {
    float x = in[i];
    float v = static_cast<float>(static_cast<double>(x) / divisor + offset);
    float r = mp::roundHalfEven(v) + 0.0f;
    bool inRange = v >= -2147483648.0f && v < 2147483648.0f;
    out[i] = inRange ? q * r : x;
  }
}

struct ModuleSpec;
struct Paired;
typedef void (*Runner)(benchmark::State&, const ModuleSpec*);
typedef Paired (*PairedRunner)(const ModuleSpec*, int, int);

struct ModuleSpec {
  const char* name;
  const char16_t* id;
  std::vector<std::int32_t> inputs;
  std::int32_t output;
  std::int32_t control;
  float controlValue;
  Runner plain;
  PairedRunner paired;
};

// One instance with streaming inputs and its buffers, awake after its first block. The buffers
// share one allocation, spaced so that no two start at the same offset within a 4 KiB page.
struct Rig {
  explicit Rig(const ModuleSpec& entry)
      : entry(entry),
        lib(host::executableDir().parent_path() / "plugins" / (std::string(entry.name) + ".so")),
        instance(lib, entry.id, host), arena(std::size_t(4 * STRIDE), 0.0f) {
    host.record = false;
    std::uint32_t seed = 12345;
    std::size_t slot = 0;
    for (auto pin : entry.inputs) {
      float* b = &arena[slot++ * STRIDE];
      inputs.push_back(b);
      // Ordinary signal values in -0.1 to 0.1, the modules' working range.
      for (int i = 0; i < MAX_BLOCK; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.2f;
      }
      instance.attach(pin, b);
    }
    output = &arena[slot * STRIDE];
    instance.attach(entry.output, output);
    // The quantizer's unread audio Step Size gets a buffer too, as a host would give it.
    if (std::u16string(entry.id) == u"QEL Quantizer")
      instance.attach(1, &arena[(slot + 1) * STRIDE]);
    host::EventList ev;
    for (auto pin : entry.inputs)
      ev.streaming(0, pin, true);
    if (entry.control >= 0) ev.value(0, entry.control, entry.controlValue);
    instance.process(MAX_BLOCK, ev);
  }
  const float* in(int k) const { return inputs[std::size_t(k)]; }
  float* out() const { return output; }

  static constexpr std::size_t STRIDE = MAX_BLOCK + 80;
  ModuleSpec entry;
  host::AudioHost host;
  host::Library lib;
  host::AudioInstance instance;
  std::vector<float> arena;
  std::vector<float*> inputs;
  float* output = nullptr;
  HoldState hold;
};

// Called directly, as a plain loop would be.
void plainCrossfadeRig(Rig& r, int n) { plainCrossfade(r.in(0), r.in(1), r.in(2), r.out(), n); }
void plainPowerRig(Rig& r, int n) { plainPower(r.in(0), r.in(1), r.out(), n); }
void plainThreeMultRig(Rig& r, int n) { plainThreeMult(r.in(0), r.in(1), r.in(2), r.out(), n); }
void plainSampleSelectRig(Rig& r, int n) {
  plainSampleSelect(r.hold, static_cast<std::int32_t>(r.entry.controlValue), r.in(0), r.out(), n);
}
void plainQuantizeRig(Rig& r, int n) { plainQuantize(r.entry.controlValue, r.in(0), r.out(), n); }

// One rig per module, shared by its module and plain runs: the same buffers for both.
Rig& rigFor(const ModuleSpec* entry) {
  static std::map<const ModuleSpec*, std::unique_ptr<Rig>> rigs;
  auto& rig = rigs[entry];
  if (!rig) rig = std::make_unique<Rig>(*entry);
  return *rig;
}

void runModule(benchmark::State& state, const ModuleSpec* entry) {
  Rig& rig = rigFor(entry);
  int n = static_cast<int>(state.range(0));
  rig.host.blockSize = n;
  mp::IMpPlugin* plugin = rig.instance.plugin();
  for (auto _ : state) {
    plugin->processBlock(n, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <void (*Plain)(Rig&, int)>
void runPlain(benchmark::State& state, const ModuleSpec* entry) {
  Rig& rig = rigFor(entry);
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Plain(rig, n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Time of one block, module and plain loop measured in alternating batches, so that both see the
// same machine: noise from elsewhere only ever adds time, so the best batch has the least, and the
// median says what a round usually takes.
struct Paired {
  double module, plain;             // seconds per block, best round
  double medianModule, medianPlain; // the same, median round
};

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

template <void (*Plain)(Rig&, int)> Paired paired(const ModuleSpec* entry, int n, int rounds) {
  using Clock = std::chrono::steady_clock;
  Rig& rig = rigFor(entry);
  rig.host.blockSize = n;
  mp::IMpPlugin* plugin = rig.instance.plugin();
  const int batch = std::max(8, 16384 / n);
  std::vector<double> module, plain;
  auto runModule = [&] {
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      plugin->processBlock(n, nullptr);
      benchmark::ClobberMemory();
    }
    module.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / batch);
  };
  auto runPlain = [&] {
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      Plain(rig, n);
      benchmark::ClobberMemory();
    }
    plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / batch);
  };
  // Each goes first in every other round, so neither gains from what the other left behind.
  for (int round = 0; round < rounds; ++round) {
    if (round % 2) {
      runModule();
      runPlain();
    } else {
      runPlain();
      runModule();
    }
  }
  return {*std::min_element(module.begin(), module.end()),
          *std::min_element(plain.begin(), plain.end()), median(module), median(plain)};
}

template <void (*Plain)(Rig&, int)>
ModuleSpec moduleEntry(const char* name, const char16_t* id, std::vector<std::int32_t> inputs,
                       std::int32_t output, std::int32_t control = -1, float controlValue = 0) {
  return {name,    id,           std::move(inputs), output,
          control, controlValue, runPlain<Plain>,   paired<Plain>};
}

// Sample Step 5 and Step Size 1 for the two modules with a control input.
const std::vector<ModuleSpec> MODULES{
    moduleEntry<plainCrossfadeRig>("crossfade", u"QEL Crossfade", {0, 1, 2}, 3),
    moduleEntry<plainPowerRig>("power", u"QEL Power", {0, 1}, 2),
    moduleEntry<plainThreeMultRig>("three_mult", u"QEL Three Mult", {0, 1, 2}, 3),
    moduleEntry<plainSampleSelectRig>("sample_selector", u"QEL Sample Selector", {0}, 2, 1, 5),
    moduleEntry<plainQuantizeRig>("quantizer", u"QEL Quantizer", {0}, 2, 3, 1),
};

// The core this runs on, and no other: a move to another core mid-round costs both sides alike
// only by luck. A run that was given one core with taskset stays on it.
void pinToThisCore() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("pinned to core %d\n", cpu);
}

// The options of the table, taken out before Google Benchmark reads the rest: --table-only skips
// the Google Benchmark runs, --rounds=N and --sizes=N,... set the table's rounds and block sizes
// (fewer of each, under callgrind, give instruction counts per block in reasonable time).
struct TableOptions {
  bool tableOnly = false;
  int rounds = 200;
  std::vector<int> sizes{16, 64, 1024};
};

TableOptions tableOptions(int& argc, char** argv) {
  TableOptions t;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--table-only") {
      t.tableOnly = true;
    } else if (a.rfind("--rounds=", 0) == 0) {
      t.rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--sizes=", 0) == 0) {
      t.sizes.clear();
      for (const char* p = a.c_str() + 8; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n >= 1 && n <= MAX_BLOCK) t.sizes.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return t;
}

} // namespace

int main(int argc, char** argv) {
  pinToThisCore();
  const TableOptions table = tableOptions(argc, argv);
  for (const ModuleSpec& entry : MODULES) {
    for (int n : {64, 1024}) {
      for (bool isPlain : {false, true}) {
        std::string name = std::string(entry.name) + (isPlain ? "/plain" : "/module");
        benchmark::RegisterBenchmark(name.c_str(), isPlain ? entry.plain : runModule, &entry)
            ->Arg(n)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->MinTime(0.05);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (!table.tableOnly) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nThrough processBlock against the plain loop, %d alternating rounds per size\n",
              table.rounds);
  std::printf("(ratio = plain time / module time, in the best round and in the median one;\n");
  std::printf(" goals: 0.85 at 16 samples, 0.95 at 64; million samples per second at the first\n");
  std::printf(" size)\n");
  std::printf("  %-16s", "");
  for (int n : table.sizes)
    std::printf(" %4d best median ", n);
  std::printf(" %8s %8s\n", "module", "plain");
  for (const ModuleSpec& entry : MODULES) {
    std::printf("  %-16s", entry.name);
    Paired first{};
    for (int n : table.sizes) {
      Paired p = entry.paired(&entry, n, table.rounds);
      if (n == table.sizes.front()) first = p;
      std::printf("      %5.3f  %5.3f ", p.plain / p.module, p.medianPlain / p.medianModule);
    }
    int n = table.sizes.empty() ? 0 : table.sizes.front();
    std::printf(" %8.1f %8.1f\n", n / first.module * 1e-6, n / first.plain * 1e-6);
  }
  return 0;
}
