// What the audio-utility suites know about each module (file, identifier, pins) and the helpers
// they share: one-block rendering, float comparison, a portable random source, a bit hash.
#pragma once

#include "fnv1a.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace audio_utils {

struct Module {
  const char* deliverable;
  const char16_t* id;
  std::vector<std::int32_t> inputs;    // audio inputs the module reads, in pin order
  std::vector<std::int32_t> audioPins; // every audio pin, read or not
  std::int32_t output;
  std::int32_t control; // the control-rate input, or -1
};

inline const Module CROSSFADE{"crossfade", u"QEL Crossfade", {0, 1, 2}, {0, 1, 2, 3}, 3, -1};
inline const Module POWER{"power", u"QEL Power", {0, 1}, {0, 1, 2}, 2, -1};
inline const Module THREE_MULT{"three_mult", u"QEL Three Mult", {0, 1, 2}, {0, 1, 2, 3}, 3, -1};
inline const Module SAMPLE_SELECTOR{"sample_selector", u"QEL Sample Selector", {0}, {0, 2}, 2, 1};
inline const Module QUANTIZER{"quantizer", u"QEL Quantizer", {0}, {0, 1, 2}, 2, 3};

inline const std::vector<Module>& allModules() {
  static const std::vector<Module> all{CROSSFADE, POWER, THREE_MULT, SAMPLE_SELECTOR, QUANTIZER};
  return all;
}

inline tessel::test::ModuleRig makeRig(const Module& m) {
  return tessel::test::ModuleRig(m.deliverable, m.id, m.audioPins);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float DENORMAL = 1e-40f;

// Equal values, or both NaN.
inline bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

inline std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// One block with every read input streaming from sample 0 and the control input (if any) set
// at 0. inputs[k] feeds m.inputs[k]; returns the output samples.
inline std::vector<float> render(const Module& m, const std::vector<std::vector<float>>& inputs,
                                 float control = 0.0f) {
  tessel::test::ModuleRig rig = makeRig(m);
  int n = static_cast<int>(inputs.at(0).size());
  tessel::host::EventList ev;
  for (std::size_t k = 0; k < m.inputs.size(); ++k) {
    std::copy(inputs[k].begin(), inputs[k].end(), rig.buffer(m.inputs[k]));
    ev.streaming(0, m.inputs[k], true);
  }
  if (m.control >= 0) ev.value(0, m.control, control);
  rig.process(n, ev);
  EXPECT_TRUE(rig.guardsIntact());
  const float* out = rig.buffer(m.output);
  return std::vector<float>(out, out + n);
}

// A table of single-sample cases: each row holds one value per read input and the expected
// output; all rows go through one block, one row per sample.
struct Row {
  std::vector<float> in;
  float expected;
};

inline void expectRows(const Module& m, const std::vector<Row>& rows, float control = 0.0f) {
  std::vector<std::vector<float>> inputs(m.inputs.size());
  for (const Row& r : rows)
    for (std::size_t k = 0; k < inputs.size(); ++k)
      inputs[k].push_back(r.in.at(k));
  std::vector<float> out = render(m, inputs, control);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string args;
    for (float v : rows[i].in)
      args += std::to_string(v) + " ";
    EXPECT_TRUE(same(rows[i].expected, out[i]))
        << "row " << i << " (" << args << "): expected " << rows[i].expected << ", got " << out[i];
  }
}

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // -1 to 1, exactly representable.
  float unit() { return static_cast<float>(next() >> 40) * (1.0f / 8388608.0f) - 1.0f; }
  // A signal sample: mostly ordinary, sometimes NaN, infinite, denormal, zero or huge.
  float sample() {
    switch (below(24)) {
    case 0:
      return NaN;
    case 1:
      return INF;
    case 2:
      return -INF;
    case 3:
      return unit() * 1e-38f * 1e-2f; // denormal
    case 4:
      return below(2) ? 0.0f : -0.0f;
    case 5:
      return unit() * 3e38f;
    case 6:
      return unit() * 1e9f;
    default:
      return unit();
    }
  }

private:
  std::uint64_t state_;
};

// FNV-1a over the bits of the samples. All NaNs hash alike: where two NaNs meet in one operation
// the hardware passes on the first operand's, and the two compilers order operands differently.
inline std::uint64_t hashBits(const std::vector<float>& v) {
  tessel::host::Fnv1a64 h;
  for (float f : v)
    h.word(std::isnan(f) ? 0x7FC00000u : bits(f));
  return h.value();
}

} // namespace audio_utils
