// The two oscillators as the host drives them, and what their tests measure in the output.
#pragma once

#include "alloc_counter.h"
#include "fnv1a.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace osc_test {

using tessel::host::EventList;
using tessel::host::HostMessage;

inline std::uint32_t bitsOf(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

// A hash of the bits of the samples.
struct Hash {
  tessel::host::Fnv1a64 fnv;
  void add(const float* samples, int count) {
    for (int i = 0; i < count; ++i)
      fnv.sample(samples[i]);
  }
  std::uint64_t value() const { return fnv.value(); }
};

// Amplitude of the component at `hz` in x, through a Hann window (plain DFT at one frequency).
inline double amplitudeAt(const std::vector<float>& x, double hz, double sampleRate) {
  const double pi = 3.141592653589793;
  double re = 0, im = 0, windowSum = 0;
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * pi * double(i) / double(n));
    double a = 2 * pi * hz * double(i) / sampleRate;
    re += w * x[i] * std::cos(a);
    im -= w * x[i] * std::sin(a);
    windowSum += w;
  }
  return 2 * std::sqrt(re * re + im * im) / windowSum;
}

// Streaming declarations and sleep requests among the messages, in order: "S<pin>+", "S<pin>-",
// "sleep@<block>".
inline std::vector<std::string> streamingAndSleep(const std::vector<HostMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    if (m.kind == HostMessage::Streaming)
      out.push_back("S" + std::to_string(m.pinId) + (m.streaming ? "+" : "-"));
    else if (m.kind == HostMessage::Sleep)
      out.push_back("sleep@" + std::to_string(m.block));
  }
  return out;
}

// audio_osc4: voice v (0 to 3) has Out, Freq and Phase at 2 + 3v, 3 + 3v, 4 + 3v.
namespace a4 {
enum : std::int32_t { TRIGGER = 0, WAVEFORM = 1, FOURIER = 14, STRETCH = 15, SLEEP = 16 };
inline std::int32_t out(int v) { return 2 + 3 * v; }
inline std::int32_t freq(int v) { return 3 + 3 * v; }
inline std::int32_t phase(int v) { return 4 + 3 * v; }
enum : std::int32_t { SINE = 0, TRIANGLE = 1, TRISAW = 2, SAWTOOTH = 3, SQUARE = 4 };
} // namespace a4

class Osc4 : public tessel::test::ModuleRig {
public:
  explicit Osc4(int maxBlock = 4096)
      : ModuleRig("audio_osc4", u"QEL Audio Osc 4",
                  {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, maxBlock) {
    // The description's defaults, but awake: Sleep 1.
    fill(a4::TRIGGER, 0.0f);
    const float freqs[4] = {0.044f, 0.088f, 0.132f, 0.176f};
    for (int v = 0; v < 4; ++v) {
      fill(a4::freq(v), freqs[v]);
      fill(a4::phase(v), 0.0f);
    }
    fill(a4::FOURIER, 0.1f);
    fill(a4::STRETCH, 0.1f);
    fill(a4::SLEEP, 1.0f);
  }
  // The first block: the Waveform value (and so onPinsChanged) at time 0.
  void start(int count, std::int32_t waveform) {
    EventList ev;
    ev.value(0, a4::WAVEFORM, waveform);
    process(count, ev);
  }
  std::vector<float> output(int v, int count) {
    const float* o = buffer(a4::out(v));
    return std::vector<float>(o, o + count);
  }
};

// Voice 1 held in reset, its Phase input at -phase for each sample: each output sample reads the
// table at that phase times the stretch factor (10 x Stretch).
inline std::vector<float> readAtPhases(std::int32_t waveform, float fourier, float freq,
                                       const std::vector<double>& phases, float stretch = 0.1f) {
  Osc4 osc;
  int n = int(phases.size());
  osc.fill(a4::TRIGGER, 1.0f);
  osc.fill(a4::freq(0), freq);
  osc.fill(a4::FOURIER, fourier);
  osc.fill(a4::STRETCH, stretch);
  for (int i = 0; i < n; ++i)
    osc.buffer(a4::phase(0))[i] = float(-phases[i]);
  osc.start(n, waveform);
  EXPECT_TRUE(osc.guardsIntact());
  return osc.output(0, n);
}

// Table entries j (0 to 511; above 256 the mirrored half) exactly as stored: at Stretch 0.5
// (five cycles per period) the phase k / 512, exact in a float, reads entry 5k mod 512.
inline std::vector<float> readEntries(std::int32_t waveform, float fourier, float freq, int first,
                                      int last) {
  std::vector<double> phases;
  for (int j = first; j <= last; ++j)
    phases.push_back(double((205 * j) % 512) / 512.0);
  return readAtPhases(waveform, fourier, freq, phases, 0.5f);
}

// osc_ctrl.
namespace oc {
enum : std::int32_t { TRIGGER = 0, FREQ = 1, PHASE = 2, AMP = 3, WAVEFORM = 4, OUT = 5 };
enum : std::int32_t { SINE = 0, TRIANGLE = 1, SAW = 2, RAMP = 3, SQUARE = 4 };
} // namespace oc

class CtrlOsc : public tessel::test::ModuleRig {
public:
  explicit CtrlOsc(int maxBlock = 4096)
      : ModuleRig("osc_ctrl", u"QEL Ctrl Osc", {0, 1, 2, 3, 5}, maxBlock) {
    fill(oc::TRIGGER, 0.0f);
    fill(oc::FREQ, 0.0001f);
    fill(oc::PHASE, 0.0f);
    fill(oc::AMP, 1.0f);
  }
  void start(int count, std::int32_t waveform) {
    EventList ev;
    ev.value(0, oc::WAVEFORM, waveform);
    process(count, ev);
  }
  std::vector<float> output(int count) {
    const float* o = buffer(oc::OUT);
    return std::vector<float>(o, o + count);
  }
  // Freq for a period of `samples` at the host's sample rate (10 x Freq is the frequency in kHz).
  float freqForPeriod(double samples) const {
    return float(double(host.sampleRate) / 1000.0 / samples / 10.0);
  }
};

} // namespace osc_test
