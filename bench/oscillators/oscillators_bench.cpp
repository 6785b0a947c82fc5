// The two oscillators through processBlock, each beside a plain transcription of the same
// arithmetic as the baseline (one sample at a time, library remainders and roundings, the
// partial count and the period divided out at every sample), on the same buffers. Before timing,
// each pair renders the same blocks and must agree in every output bit. Figures: voice-samples
// per second, the real-time factor of one instance at 48 kHz, allocations in processBlock, the
// construction time and heap size of an audio_osc4 instance (the first and a second one), and
// what loading its library takes.
#include "alloc_counter.h"
#include "osc_math.h"
#include "tessel_host.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tessel;

namespace {

// The real-time counters in compare divide by a literal 48000.0, so a new rate has to be written
// there as well.
const float RATE = 48000.0f;
const int MAX_BLOCK = 1024;
// The index is the waveform number given both to the plug-in and to PlainOsc4::select, so the
// order is fixed by the cases there.
const char* const OSC4_WAVES[] = {"sine", "triangle", "trisaw", "sawtooth", "square"};
const char* const CTRL_WAVES[] = {"sine", "triangle", "saw", "ramp", "square"};

std::filesystem::path pluginPath(const char* name) {
#if defined(_WIN32)
  const char* ext = ".dll";
#else
  const char* ext = ".so";
#endif
  return host::executableDir().parent_path() / "plugins" / (std::string(name) + ext);
}

// R: the float value rounded half to even; NaN and out of range give the most negative integer.
std::int32_t plainRound(double x) {
  // Narrowing to float comes first and can itself move a value onto a half, which nearbyint then
  // takes to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  float f = static_cast<float>(x);
  // The test is negated so that NaN, which fails every comparison, takes this return too.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return -2147483647 - 1;
  return static_cast<std::int32_t>(std::nearbyint(f));
}

// A negative x counts back from 1: -0.25 gives 0.75. A negative whole number gives exactly 1.0, so
// callers must accept 1.0 as well as 0.0. NaN and infinities come out as NaN.
double plainWrap(double x) { return x >= 0.0 ? std::fmod(x, 1.0) : 1.0 - std::fmod(-x, 1.0); }

// ---- audio_osc4, transcribed ----

struct PlainOsc4 {
  float sineTable[512];
  // Row r holds the sum of the first r + 1 partials: odd harmonics only in the 128-row tables,
  // every harmonic in the 256-row ones. A row covers half a cycle, entries 0 to 256, and entry 257
  // is there because interpolation at the half-cycle point reads one past 256.
  float triangle[128][258], triSaw[256][258], saw[256][258], square[128][258];
  bool firstSample = true;
  int notTriggered = 1, partialLimit = 1, allHarmonics = 0, isSine = 1;
  // Points into this same object, so a copied PlainOsc4 would go on reading the tables of the one
  // it was copied from.
  const float* table = sineTable;
  float lastPhaseIn[4] = {}, phase[4] = {};

  PlainOsc4() {
    for (int i = 0; i < 512; ++i)
      sineTable[i] = float(0.5 * osc::sine(0.01227184630308513 * i));
    // Rows must be built in rising order, since each adds one partial to the row before. The sum
    // is narrowed to float at every row, and that rounding carries into the later rows, so summing
    // in another way would change output bits.
    for (int r = 0; r < 128; ++r) {
      int h = 2 * r + 1;
      double tc = r == 0 ? double(0.8105694651603699f)
                         : double(float((r % 2 ? -1.0 : 1.0) * 0.8105694691387022 / (h * h)));
      double sc = r == 0 ? double(1.2732394933700562f) : double(float(1.2732395447351628 / h));
      for (int j = 0; j < 258; ++j) {
        // Harmonic h is read from the single stored sine cycle by stepping h entries at a time: j
        // = 200 with h = 3 is 600, which wraps to entry 88.
        double s = sineTable[(j * h) % 512];
        triangle[r][j] = float(r == 0 ? tc * s : double(triangle[r - 1][j]) + tc * s);
        square[r][j] = float(r == 0 ? sc * s : double(square[r - 1][j]) + sc * s);
      }
    }
    for (int r = 0; r < 256; ++r) {
      int h = r + 1;
      // The factor sn makes the partials fade in and out with h; where h is a multiple of 8 the
      // angle is a whole multiple of pi and the partial all but vanishes.
      double sn = h == 2 ? 0.7071067811865472 : osc::sine(h * 3.141592653589793 / 8.0);
      double tc = r == 0 ? double(0.7090091705322266f)
                         : double(float(-0.20264236728467555 * (h % 2 ? -1.0 : 1.0) * (8.0 / 7.0) *
                                        8.0 * sn / double(h * h)));
      double wc = r == 0 ? double(-0.6366197466850281f) : double(float(-0.6366197723675814 / h));
      for (int j = 0; j < 258; ++j) {
        double s = sineTable[(j * h) % 512];
        triSaw[r][j] = float(r == 0 ? tc * s : double(triSaw[r - 1][j]) + tc * s);
        saw[r][j] = float(r == 0 ? wc * s : double(saw[r - 1][j]) + wc * s);
      }
    }
  }

  // allHarmonics sets both the number of rows and how a harmonic count becomes a row number, so it
  // must change together with table. Sine leaves it alone because its single table has no rows to
  // choose from. An unknown number keeps the previous waveform.
  void select(int w) {
    switch (w) {
    case 0:
      table = sineTable, isSine = 1;
      break;
    case 1:
      table = triangle[0], isSine = 0, allHarmonics = 0;
      break;
    case 2:
      table = triSaw[0], isSine = 0, allHarmonics = 1;
      break;
    case 3:
      table = saw[0], isSine = 0, allHarmonics = 1;
      break;
    case 4:
      table = square[0], isSine = 0, allHarmonics = 0;
      break;
    default:
      break;
    }
  }

  // in: trigger, freq 1-4, phase 1-4, fourier, stretch
  __attribute__((noinline)) void process(float rate, int s, int n, const float* const* in,
                                         float* const* out) {
    // Frequencies are in kHz: at 48000, k is 48 and f * inv is the part of a cycle per sample.
    // fmax is then about 22.2, and flimit lies just above it so that a voice at the very limit
    // still gets its fundamental.
    double k = double(rate) / 1000.0;
    float inv = float(1.0 / k);
    float fmax = float(double(0.925001f) * k * 0.5);
    float flimit = float(double(0.925002f) * k * 0.5);
    // Seeds the phase inputs before the loop; a value that is not finite leaves the stored 0. The
    // flag is cleared only inside the loop, so an empty block leaves the seeding to be done again.
    if (firstSample)
      for (int v = 0; v < 4; ++v) {
        if (std::isfinite(in[5 + v][s])) lastPhaseIn[v] = in[5 + v][s];
        phase[v] = 0.0f;
      }
    if (n <= 0) return;
    for (int i = s; i < s + n; ++i) {
      double G = 10.0 * double(in[10][i]);
      if (G < 0.0) G = 0.0;
      int rows = (allHarmonics + 1) * 128;
      // Maps the input range 0 to 0.1 onto 1 to rows. NaN becomes the most negative integer in
      // plainRound and is then raised to 1 by the check below.
      partialLimit = plainRound(10.0 * double(in[9][i]) * (rows - 1) + 0.5);
      if (partialLimit <= 0) partialLimit = 1;
      if (partialLimit > rows) partialLimit = rows;
      notTriggered = in[0][i] >= 0.5f ? 0 : 1;
      // The first sample counts as a trigger, so each voice starts at the phase its input asks
      // for.
      if (firstSample) {
        notTriggered = 0;
        firstSample = false;
      }
      for (int v = 0; v < 4; ++v) {
        float f = in[1 + v][i], J = in[5 + v][i];
        // A voice outside the range, or with a NaN frequency, is silent and skips the state
        // updates at the end of the loop, so it later resumes from the phase it had.
        if (f > fmax || double(f) < 0.0001 || f != f) {
          out[v][i] = 0.0f;
          continue;
        }
        // The stored phase already has the old phase input subtracted, so that is added back
        // before the new one, J, is taken off. A trigger multiplies the whole running sum by 0 and
        // leaves only -J.
        double x =
            (double(phase[v]) + double(lastPhaseIn[v]) + double(f) * double(inv)) * notTriggered -
            double(J);
        double e = plainWrap(x);
        if (std::isnan(e)) {
          out[v][i] = 0.0f;
          continue;
        }
        // G repeats the waveform within one period: at G = 2 the phase e = 0.75 reads position 0.5
        // of the second pass.
        double p = std::fmod(G * e, 1.0);
        float y = 0.0f;
        if (!std::isnan(p)) {
          // The second half cycle is the first one mirrored and negated. For p = 0.75, q is 0.25
          // and M is 128, so the result is minus entry 128.
          double sign = p < 0.5 ? 1.0 : -1.0;
          double q = p < 0.5 ? p : 1.0 - p;
          float M = float(512.0 * q);
          // Subtracting 0.5 before rounding acts as a floor, except that exact whole values may
          // land one lower: M = 1 gives idx 0 with frac 1, which interpolates to the same entry 1.
          int idx = plainRound(double(M) - 0.5);
          float frac = float(double(M) - idx);
          // K is the number of harmonics that fit below flimit. At f = 5.3, 22.2 / 5.3 - 0.5 is
          // about 3.69, so K is 4. Odd-only tables need (K + 1) / 2 rows for that, here 2:
          // harmonics 1 and 3.
          int K = plainRound(double(flimit) / double(f) - 0.5);
          if (K < 1) K = 1;
          int usable = allHarmonics ? K : (K + 1) / 2;
          int row = (usable < partialLimit ? usable : partialLimit) - 1;
          const float* T = isSine ? table : table + row * 258;
          y = float(sign *
                    ((1.0 - double(frac)) * double(T[idx]) + double(frac) * double(T[idx + 1])));
        }
        out[v][i] = y;
        lastPhaseIn[v] = J;
        phase[v] = float(e);
      }
    }
  }
};

// ---- osc_ctrl, transcribed ----

struct PlainCtrl {
  bool triggered = false, firstSample = true, invert = false, square = false;
  int shape = 0;
  float lastPhaseIn = 0.0f, phase = 0.0f;

  void select(int w) {
    // Ramp and square reuse the saw, shape 2: the ramp is its negative and the square its sign,
    // both applied at the end of process. Any other number falls to the default case and gives 0.
    shape = w == 3 || w == 4 ? 2 : w;
    invert = w == 3;
    square = w == 4;
  }

  // in: trigger, freq, phase, amp
  __attribute__((noinline)) void process(float rate, int s, int n, const float* const* in,
                                         float* out) {
    double k = double(0.001f) * double(rate);
    float inv = float(1.0 / k);
    double fmax = double(0.462505f) * k;
    if (firstSample) lastPhaseIn = in[2][s];
    if (n <= 0) return;
    for (int i = s; i < s + n; ++i) {
      triggered = in[0][i] >= 0.5f;
      if (firstSample) {
        triggered = true;
        firstSample = false;
      }
      double f = 10.0 * double(in[1][i]);
      double y = 0.0;
      // Out of range or NaN, the phase is held and y stays 0; the square step further down turns
      // that 0 into 0.5.
      if (!(f < 0.000001 || f != f || f > fmax)) {
        double inc = f * double(inv);
        // N is the period in samples. The range check keeps inc at or below about 0.4625, so N is
        // at least about 2.16.
        double N = 1.0 / inc;
        float J = in[2][i];
        double m;
        if (triggered)
          m = plainWrap(-double(J));
        else if (J < lastPhaseIn || J > lastPhaseIn)
          m = plainWrap(double(phase) + inc + double(lastPhaseIn) - double(J));
        else {
          m = double(phase) + inc;
          // One subtraction is enough, as the stored phase is at most 1 and inc is below 0.5. A
          // NaN phase input also lands in this branch, since neither comparison above holds for
          // it.
          if (m >= 1.0) m -= 1.0;
        }
        phase = float(m);
        switch (shape) {
        case 0:
          y = 0.5 * osc::sine(double(6.2831855f) * m);
          break;
        case 1: {
          // A trigger moves the phase on a quarter cycle, so the triangle starts near its zero
          // crossing. The shifted phase is stored, so the following samples carry on from it.
          if (triggered) {
            m += 0.25;
            if (m >= 1.0) m -= 1.0;
            phase = float(m);
          }
          if (m >= 0.0 && m < 0.5) {
            // a counts the samples since the half cycle began and b those left in it. With N = 100
            // and m = 0.123, a is 12 and b is 37, so y = 12 / 50 - 0.5 = -0.26. a uses the double
            // values and b the ones narrowed to float; the bit comparison depends on that
            // difference.
            double a = plainRound(m * N - 0.5);
            double b = plainRound((0.5 - double(float(m))) * double(float(N)) - 0.5);
            y = a / (a + b + 1.0) - 0.5;
          } else {
            double a = plainRound((m - 0.5) * N - 0.5);
            double b = plainRound((1.0 - double(float(m))) * double(float(N)) - 0.5);
            y = 0.5 - a / (a + b + 1.0);
          }
          break;
        }
        case 2: {
          if (triggered) {
            m += 0.5;
            if (m >= 1.0) m -= 1.0;
            phase = float(m);
          }
          double a = plainRound(m * N - 0.5);
          double b = plainRound((1.0 - double(float(m))) * double(float(N)) - 0.5);
          // Without the + 1 of the triangle, the ramp reaches exactly 0.5 when b is 0. The sum
          // cannot be 0, because N is above 2 and so at least one of the counts rounds to 1 or
          // more.
          y = a / (a + b) - 0.5;
          break;
        }
        default:
          y = 0.0;
          break;
        }
        lastPhaseIn = J;
        if (y > 0.5) y = 0.5;
        // NaN, for example from an infinite phase input, ends as -0.5 here, so only the amplitude
        // input can still bring NaN into the output.
        if (y < -0.5 || y != y) y = -0.5;
      }
      if (square) y = y >= 0.0 ? 0.5 : -0.5;
      out[i] = float(invert ? -y * double(in[3][i]) : y * double(in[3][i]));
    }
  }
};

// ---- the plug-ins through the host library, each beside its transcription ----

// A plug-in instance on buffers that its transcription reads too. "static": constant inputs, as
// a patch with fixed settings gives; "modulated": every frequency changes at every sample.
struct Osc4Run {
  host::AudioHost hostObject;
  host::Library lib{pluginPath("audio_osc4")};
  // Declared after the host and the library, so it is destroyed before both.
  std::unique_ptr<host::AudioInstance> instance;
  // On the heap because its tables take nearly 800 KB.
  std::unique_ptr<PlainOsc4> plain = std::make_unique<PlainOsc4>();
  std::vector<std::vector<float>> in, out, plainOut; // in: trigger, freq 1-4, phase 1-4, F, S
  std::vector<float> sleep = std::vector<float>(MAX_BLOCK, 1.0f);
  int block;
  static constexpr int voices = 4;

  Osc4Run(int waveform, int blockSize, bool modulated) : block(blockSize) {
    hostObject.record = false;
    hostObject.sampleRate = RATE;
    instance = std::make_unique<host::AudioInstance>(lib, u"QEL Audio Osc 4", hostObject);
    in.assign(11, std::vector<float>(MAX_BLOCK, 0.0f));
    out.assign(4, std::vector<float>(MAX_BLOCK, 0.0f));
    plainOut = out;
    // 110, 440, 1700 and 5300 Hz, which leave room for 201, 50, 13 and 4 harmonics at 48 kHz, so
    // the voices read different table rows.
    const float base[4] = {0.11f, 0.44f, 1.7f, 5.3f};
    for (int i = 0; i < MAX_BLOCK; ++i) {
      for (int v = 0; v < 4; ++v)
        in[1 + v][i] = modulated ? base[v] * (1.0f + 0.02f * float(i % 97) / 97.0f) : base[v];
      // 0.1 on both inputs means full settings: all partials allowed, limited by the frequency
      // alone, and one pass of the waveform per period.
      in[9][i] = 0.1f;
      in[10][i] = 0.1f;
    }
    instance->attach(0, in[0].data());
    for (int v = 0; v < 4; ++v) {
      instance->attach(2 + 3 * v, out[v].data());
      instance->attach(3 + 3 * v, in[1 + v].data());
      instance->attach(4 + 3 * v, in[5 + v].data());
    }
    instance->attach(14, in[9].data());
    instance->attach(15, in[10].data());
    instance->attach(16, sleep.data());
    host::EventList ev;
    ev.value(0, 1, std::int32_t(waveform));
    // Both sides render one block here, which uses up their first-sample handling. From then on
    // they must process equally many blocks, or their phases part and sameOutput fails.
    instance->process(block, ev);
    plain->select(waveform);
    processPlain();
  }

  void processPlugin() { instance->process(block); }
  void processPlain() {
    const float* ins[11];
    float* outs[4];
    for (int c = 0; c < 11; ++c)
      ins[c] = in[std::size_t(c)].data();
    for (int v = 0; v < 4; ++v)
      outs[v] = plainOut[v].data();
    plain->process(RATE, 0, block, ins, outs);
  }
  bool sameOutput() const {
    // memcmp compares bits, so 0.0 and -0.0 count as different and identical NaNs as equal.
    for (int v = 0; v < 4; ++v)
      if (std::memcmp(out[v].data(), plainOut[v].data(), sizeof(float) * block) != 0) return false;
    return true;
  }
};

// Offers compare the same members as Osc4Run. Here pins 0 to 3 follow the order of the input
// buffers, pin 4 takes the waveform and pin 5 is the output.
struct CtrlRun {
  host::AudioHost hostObject;
  host::Library lib{pluginPath("osc_ctrl")};
  std::unique_ptr<host::AudioInstance> instance;
  PlainCtrl plain;
  std::vector<std::vector<float>> in; // trigger, freq, phase, amp
  std::vector<float> out, plainOut;
  int block;
  static constexpr int voices = 1;

  CtrlRun(int waveform, int blockSize, bool modulated) : block(blockSize) {
    hostObject.record = false;
    hostObject.sampleRate = RATE;
    instance = std::make_unique<host::AudioInstance>(lib, u"QEL Ctrl Osc", hostObject);
    in.assign(4, std::vector<float>(MAX_BLOCK, 0.0f));
    out.assign(MAX_BLOCK, 0.0f);
    plainOut = out;
    for (int i = 0; i < MAX_BLOCK; ++i) {
      in[1][i] = modulated ? 0.0137f * (1.0f + 0.05f * float(i % 61) / 61.0f) : 0.0137f;
      in[3][i] = 1.0f;
    }
    for (int c = 0; c < 4; ++c)
      instance->attach(c, in[std::size_t(c)].data());
    instance->attach(5, out.data());
    host::EventList ev;
    ev.value(0, 4, std::int32_t(waveform));
    instance->process(block, ev);
    plain.select(waveform);
    processPlain();
  }

  void processPlugin() { instance->process(block); }
  void processPlain() {
    const float* ins[4];
    for (int c = 0; c < 4; ++c)
      ins[c] = in[std::size_t(c)].data();
    plain.process(RATE, 0, block, ins, plainOut.data());
  }
  bool sameOutput() const {
    return std::memcmp(out.data(), plainOut.data(), sizeof(float) * block) == 0;
  }
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The plug-in and its transcription in turns, a few thousand samples each per iteration, over
// the same inputs; each figure is the best turn, so that a busy machine slows neither figure
// more than the other. Both first render the same blocks, which must agree in every bit.
template <class Run>
void compare(benchmark::State& state, int waveform, int block, bool modulated) {
  Run run(waveform, block, modulated);
  for (int b = 0; b < 16; ++b) {
    run.processPlugin();
    run.processPlain();
    if (!run.sameOutput()) {
      state.SkipWithError("the plug-in and the transcription differ");
      return;
    }
  }
  // Keeps a turn at 4096 samples for every block size used: 64 blocks of 64, or 4 of 1024.
  const int blocks = block >= 4096 ? 1 : 4096 / block;
  double plugin = 1e30, plain = 1e30;
  long allocations = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Only the plug-in's turn is counted, and the total runs over all iterations, so it is not a
    // figure per block.
    host::AllocationCounter::arm();
    for (int b = 0; b < blocks; ++b)
      run.processPlugin();
    allocations += host::AllocationCounter::disarm();
    auto t1 = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
      run.processPlain();
    auto t2 = std::chrono::steady_clock::now();
    plugin = std::min(plugin, seconds(t0, t1));
    plain = std::min(plain, seconds(t1, t2));
  }
  const double frames = double(blocks) * block;
  // Voice-samples multiply by the number of voices; the real-time factors below do not, as they
  // describe a whole instance.
  state.counters["plugin_vs_per_s"] = frames * Run::voices / plugin;
  state.counters["baseline_vs_per_s"] = frames * Run::voices / plain;
  state.counters["ratio"] = plain / plugin;
  state.counters["plugin_us_per_block"] = plugin / blocks * 1e6;
  state.counters["plugin_x_realtime"] = frames / 48000.0 / plugin;
  state.counters["baseline_x_realtime"] = frames / 48000.0 / plain;
  state.counters["allocations"] = double(allocations);
}

// Bytes of heap in use: small blocks and the large ones mapped on their own.
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The heap that an object holds while it lives, as the host sees it: what make takes.
template <class Make> double heapBytesOf(Make make) {
  const std::size_t before = heapInUse();
  auto object = make();
  benchmark::DoNotOptimize(&object);
  // The second reading is taken while object is still alive; its destructor runs only after the
  // result is computed.
  return double(heapInUse() - before);
}

// Construction of audio_osc4 through the factory (its tables are the library's) beside the
// transcription's, and the heap that each holds.
void construction(benchmark::State& state) {
  host::AudioHost h;
  host::Library lib(pluginPath("audio_osc4"));
  double plugin = 1e30, plain = 1e30;
  for (auto _ : state) {
    // Each scope ends before the next clock reading, so both times include destruction. The
    // library stays loaded throughout, which keeps loading out of the figure.
    auto t0 = std::chrono::steady_clock::now();
    {
      host::AudioInstance instance(lib, u"QEL Audio Osc 4", h);
      benchmark::DoNotOptimize(instance.plugin());
    }
    auto t1 = std::chrono::steady_clock::now();
    {
      auto p = std::make_unique<PlainOsc4>();
      benchmark::DoNotOptimize(p.get());
    }
    auto t2 = std::chrono::steady_clock::now();
    plugin = std::min(plugin, seconds(t0, t1));
    plain = std::min(plain, seconds(t1, t2));
  }
  state.counters["plugin_us"] = plugin * 1e6;
  state.counters["baseline_us"] = plain * 1e6;
  auto makeInstance = [&] {
    return std::make_unique<host::AudioInstance>(lib, u"QEL Audio Osc 4", h);
  };
  state.counters["instance_bytes"] = heapBytesOf(makeInstance);
  {
    // Stays alive during the next measurement, so whatever the first instance set up to be shared
    // is not counted for the second.
    auto first = makeInstance();
    state.counters["second_instance_bytes"] = heapBytesOf(makeInstance);
  }
  state.counters["baseline_bytes"] = heapBytesOf([] { return std::make_unique<PlainOsc4>(); });
}

// What loading audio_osc4 takes on the heap (the framework's registry, and the tables that its
// instances share), and how long: a library loaded here for the first time in the process.
void loading(benchmark::State& state) {
  double load = 1e30;
  double bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // The Library object is destroyed before heapBytesOf returns, so the time covers its release
    // and the two heap readings too.
    bytes = heapBytesOf([] { return std::make_unique<host::Library>(pluginPath("audio_osc4")); });
    auto t1 = std::chrono::steady_clock::now();
    load = std::min(load, seconds(t0, t1));
  }
  state.counters["load_us"] = load * 1e6;
  state.counters["library_bytes"] = bytes;
}

} // namespace

int main(int argc, char** argv) {
  for (const char* kind : {"static", "modulated"}) {
    const bool modulated = std::string(kind) == "modulated";
    // No block may exceed MAX_BLOCK, the fixed length of the buffers in both run types.
    for (int block : {64, 128, 1024}) {
      for (int w = 0; w < 5; ++w) {
        std::string tail = std::string(kind) + "/" + std::to_string(block);
        benchmark::RegisterBenchmark(("osc4/" + std::string(OSC4_WAVES[w]) + "/" + tail).c_str(),
                                     compare<Osc4Run>, w, block, modulated)
            ->MinTime(0.3);
        benchmark::RegisterBenchmark(("ctrl/" + std::string(CTRL_WAVES[w]) + "/" + tail).c_str(),
                                     compare<CtrlRun>, w, block, modulated)
            ->MinTime(0.3);
      }
    }
  }
  benchmark::RegisterBenchmark("osc4/construction", construction)->MinTime(0.3);
  benchmark::RegisterBenchmark("osc4/loading", loading)->MinTime(0.3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
