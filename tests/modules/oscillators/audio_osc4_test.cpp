// The four-voice oscillator through the host library.
#include "osc_math.h"
#include "osc_rigs.h"

#include <algorithm>
#include <limits>

using namespace osc_test;

namespace {

const double SINE_STEP = 0.01227184630308513;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

float sineEntry(int j) { return float(0.5 * tessel::osc::sine(SINE_STEP * j)); }

// fmax as the module forms it at 44100 Hz.
float fmax44k() { return float(double(0.925001f) * (44100.0 / 1000.0) * 0.5); }

// A Fourier value that limits the rows to `rows` for a family of `familyRows` rows.
float fourierForRows(int rows, int familyRows) {
  return float((rows - 0.25) / (10.0 * (familyRows - 1)));
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bitsOf(a[i]) != bitsOf(b[i])) return false;
  return true;
}

TEST(AudioOsc4, DefaultsGiveFourSinesOfPeakHalf) {
  Osc4 osc;
  const int n = 4096;
  osc.start(n, a4::SINE);
  EXPECT_TRUE(osc.guardsIntact());
  EXPECT_EQ((std::vector<std::string>{"S2+", "S5+", "S8+", "S11+"}),
            streamingAndSleep(osc.host.take()));
  const double pi = 3.141592653589793;
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    std::vector<float> out = osc.output(v, n);
    const double hz = 44.0 * (v + 1);
    double peak = 0;
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(0.5 * std::sin(2 * pi * hz * i / 44100.0), out[i], 5e-4) << i;
      peak = std::max(peak, double(std::fabs(out[i])));
    }
    EXPECT_LE(peak, 0.5);
    EXPECT_GT(peak, 0.4999);
    EXPECT_NEAR(0.5, amplitudeAt(out, hz, 44100.0), 2e-3);
  }
}

// The constructor selects the sine: a module whose Waveform never arrived, or arrived outside 0
// to 4, plays the same sines.
TEST(AudioOsc4, SineIsSelectedAtConstruction) {
  Osc4 reference;
  reference.start(512, a4::SINE);
  for (int first : {-2, 7, -1}) {
    SCOPED_TRACE(first);
    Osc4 osc;
    EventList ev;
    if (first == -2)
      ev.streaming(0, a4::freq(0), false);
    else
      ev.value(0, a4::WAVEFORM, std::int32_t(first));
    osc.process(512, ev);
    for (int v = 0; v < 4; ++v)
      EXPECT_TRUE(sameBits(reference.output(v, 512), osc.output(v, 512)));
  }
}

struct Family {
  std::int32_t waveform;
  float rowZeroCoefficient;
  double fundamentalPeak; // at phase 1/4, Fourier 0
  int rows;
};

const Family FAMILIES[] = {
    {a4::TRIANGLE, 0.8105694651603699f, 0.405, 128},
    {a4::TRISAW, 0.7090091705322266f, 0.355, 256},
    {a4::SAWTOOTH, -0.6366197466850281f, -0.318, 256},
    {a4::SQUARE, 1.2732394933700562f, 0.637, 128},
};

// Fourier 0 reads row 0: the fundamental times the family's float coefficient, entry by entry,
// mirrored with a minus sign in the second half of the cycle.
TEST(AudioOsc4, RowZeroIsTheFundamentalTimesTheFloatCoefficient) {
  for (const Family& fam : FAMILIES) {
    SCOPED_TRACE(fam.waveform);
    std::vector<float> entries = readEntries(fam.waveform, 0.0f, 0.01f, 0, 511);
    for (int j = 0; j <= 256; ++j) {
      float expected = float(double(fam.rowZeroCoefficient) * double(sineEntry(j)));
      if (j < 256) {
        ASSERT_EQ(expected, entries[j]) << j;
      }
      if (j > 0) {
        ASSERT_EQ(-expected, entries[512 - j]) << j;
      }
    }
    EXPECT_NEAR(fam.fundamentalPeak, entries[128], 5e-4);
  }
  std::vector<float> sine = readEntries(a4::SINE, 0.1f, 0.01f, 0, 511);
  for (int j = 0; j < 512; ++j)
    ASSERT_EQ(j < 256 ? sineEntry(j) : -sineEntry(512 - j), sine[j]) << j;
  EXPECT_EQ(0.5f, sine[128]);
}

// With all partials: triangle and tri-saw peak just inside 0.5, square and sawtooth overshoot
// next to their jumps.
TEST(AudioOsc4, AllPartialsPeaks) {
  struct Case {
    std::int32_t waveform;
    int peakEntry;
    double low, high;
  } cases[] = {
      {a4::TRIANGLE, 128, 0.499, 0.5},
      {a4::TRISAW, 224, 0.495, 0.5},
      {a4::SQUARE, -1, 0.587, 0.591},
      {a4::SAWTOOTH, -1, 0.586, 0.590},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waveform);
    std::vector<float> cycle = readEntries(c.waveform, 0.1f, 0.001f, 0, 511);
    auto peak = std::max_element(cycle.begin(), cycle.begin() + 256,
                                 [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GE(std::fabs(*peak), c.low);
    EXPECT_LE(std::fabs(*peak), c.high);
    if (c.peakEntry >= 0) {
      EXPECT_EQ(c.peakEntry, peak - cycle.begin());
    }
    // The second half mirrors the first: the sawtooth's -0.588 just after phase 0 comes back as
    // +0.588 just before 1.
    const long at = peak - cycle.begin();
    ASSERT_GE(at, 1);
    EXPECT_EQ(-*peak, cycle[512 - at]);
    EXPECT_EQ(c.waveform == a4::SAWTOOTH, *peak < 0.0f);
  }
}

// At 1 kHz and 44.1 kHz, K = 20: the odd families read row 9 (odd harmonics 1 to 19), the
// others row 19 (harmonics 1 to 20). A voice at fmax reads row 0; a hair above it is silent.
TEST(AudioOsc4, RowChoiceFollowsThePartialsBelowTheLimit) {
  std::vector<double> points;
  for (int j = 0; j < 512; ++j)
    points.push_back(j / 512.0);
  for (const Family& fam : FAMILIES) {
    SCOPED_TRACE(fam.waveform);
    const int row = fam.rows == 128 ? 9 : 19;
    std::vector<float> at1k = readAtPhases(fam.waveform, 0.1f, 1.0f, points);
    auto rowRead = [&](int r) {
      return readAtPhases(fam.waveform, fourierForRows(r + 1, fam.rows), 0.01f, points);
    };
    EXPECT_TRUE(sameBits(rowRead(row), at1k));
    EXPECT_FALSE(sameBits(rowRead(row - 1), at1k));
    EXPECT_FALSE(sameBits(rowRead(row + 1), at1k));

    std::vector<float> atMax = readAtPhases(fam.waveform, 0.1f, fmax44k(), points);
    EXPECT_TRUE(sameBits(rowRead(0), atMax));
    std::vector<float> above =
        readAtPhases(fam.waveform, 0.1f, std::nextafter(fmax44k(), INF), points);
    EXPECT_TRUE(std::all_of(above.begin(), above.end(), [](float y) { return y == 0.0f; }));
  }
}

// A running voice at 1 kHz: partials at and below flimit with their Fourier amplitudes, nothing
// above it and nothing aliased between them; the Fourier input cuts the higher partials.
TEST(AudioOsc4, SpectrumStopsAtTheLimitAndAtTheFourierCut) {
  struct Case {
    std::int32_t waveform;
    float fourier;
    int highest;  // highest partial present
    bool oddOnly; // even partials absent
    double scale; // amplitude of partial h is scale / h
  } cases[] = {
      {a4::SAWTOOTH, 0.1f, 20, false, 0.5 * 0.6366197723675814},
      {a4::SQUARE, 0.1f, 19, true, 0.5 * 1.2732395447351628},
      {a4::SAWTOOTH, fourierForRows(5, 256), 5, false, 0.5 * 0.6366197723675814},
      {a4::SQUARE, fourierForRows(3, 128), 5, true, 0.5 * 1.2732395447351628},
  };
  const int n = 8820; // 200 cycles, 5 Hz per bin
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waveform) + " up to " + std::to_string(c.highest));
    Osc4 osc(n);
    osc.fill(a4::freq(0), 1.0f);
    osc.fill(a4::FOURIER, c.fourier);
    osc.start(n, c.waveform);
    std::vector<float> out = osc.output(0, n);
    for (int hz = 100; hz <= 22000; hz += 100) {
      const double a = amplitudeAt(out, hz, 44100.0);
      const int h = hz / 1000;
      const bool partial = hz % 1000 == 0 && h <= c.highest && !(c.oddOnly && h % 2 == 0);
      if (partial)
        EXPECT_NEAR(c.scale / h, a, 0.02 * c.scale / h) << hz;
      else
        EXPECT_LT(a, 2e-4) << hz;
    }
  }
}

// Stretch 0 (or below) writes 0; 0.2 plays two cycles per period, 0.15 one and a half,
// restarting at each period.
TEST(AudioOsc4, WaveformStretch) {
  for (float stretch : {0.0f, -0.05f}) {
    for (std::int32_t w : {0, 1, 2, 3, 4}) {
      Osc4 osc;
      osc.fill(a4::STRETCH, stretch);
      osc.fill(a4::freq(0), 1.37f);
      osc.start(1000, w);
      for (int v = 0; v < 4; ++v) {
        std::vector<float> out = osc.output(v, 1000);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float y) { return y == 0.0f; }))
            << "stretch " << stretch << " waveform " << w;
      }
    }
  }
  const double pi = 3.141592653589793;
  std::vector<double> phases;
  for (int i = 0; i < 1000; ++i)
    phases.push_back(i / 1000.0);
  for (double cycles : {2.0, 1.5}) {
    std::vector<float> out =
        readAtPhases(a4::SINE, 0.1f, 0.01f, phases, cycles == 2.0 ? 0.2f : 0.15f);
    for (std::size_t i = 0; i < phases.size(); ++i) {
      double p = std::fmod(cycles * phases[i], 1.0);
      ASSERT_NEAR(0.5 * std::sin(2 * pi * p), out[i], 2e-5) << cycles << " at " << phases[i];
    }
  }
}

// Every reset puts each voice at phase -Phase n: held at 1 with Phase 0 every table gives 0; a
// pulse restarts all four voices exactly as the first sample did.
TEST(AudioOsc4, TriggerNew) {
  for (std::int32_t w : {0, 1, 2, 3, 4}) {
    Osc4 held;
    held.fill(a4::TRIGGER, 1.0f);
    held.start(300, w);
    for (int v = 0; v < 4; ++v) {
      std::vector<float> out = held.output(v, 300);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float y) { return y == 0.0f; })) << w;
    }

    Osc4 pulsed;
    for (int v = 0; v < 4; ++v)
      pulsed.fill(a4::freq(v), 0.3f + 0.77f * v);
    pulsed.buffer(a4::TRIGGER)[600] = 0.5f;  // the threshold counts
    pulsed.buffer(a4::TRIGGER)[300] = 0.49f; // just below does not
    pulsed.start(1000, w);
    for (int v = 0; v < 4; ++v) {
      std::vector<float> out = pulsed.output(v, 1000);
      EXPECT_TRUE(std::equal(out.begin() + 600, out.end(), out.begin(),
                             [](float a, float b) { return bitsOf(a) == bitsOf(b); }))
          << w << " voice " << v;
      EXPECT_FALSE(std::equal(out.begin() + 300, out.begin() + 600, out.begin()));
    }
  }
}

// Phase 1 stepping from 0 to 0.25 moves voice 1 back a quarter cycle at once: with a period of
// 400 samples it then plays what voice 2 played 100 samples before.
TEST(AudioOsc4, PhaseStepMovesTheVoiceBackAQuarterCycle) {
  for (std::int32_t w : {0, 1, 3}) {
    Osc4 osc;
    const float f = float(44.1 / 400.0);
    osc.fill(a4::freq(0), f);
    osc.fill(a4::freq(1), f);
    std::fill_n(osc.buffer(a4::phase(0)) + 1000, 1000, 0.25f);
    osc.start(2000, w);
    std::vector<float> stepped = osc.output(0, 2000), steady = osc.output(1, 2000);
    EXPECT_TRUE(std::equal(stepped.begin(), stepped.begin() + 1000, steady.begin()));
    for (int i = 1002; i < 2000; ++i) {
      if (w == 3 && (i % 400 > 390 || i % 400 < 10)) continue; // beside the saw's jump
      ASSERT_NEAR(steady[i - 100], stepped[i], 2e-3) << "waveform " << w << " at " << i;
    }
  }
}

// A voice out of range writes 0 and keeps its phase: afterwards it plays on from where it
// stopped. Static out-of-range values below the lower limit are declared not streaming.
TEST(AudioOsc4, FrequencyOutOfRange) {
  // The float 0.0001 lies just below the double 0.0001 it is compared with.
  const float justBelow = std::nextafter(0.0001f, 0.0f);
  struct Case {
    float freq;
    bool streams;
  } cases[] = {
      {0.0f, false},    {-1.0f, false}, {justBelow, false},
      {0.0001f, false}, {NaN, false},   {-INF, false},
      {20.4f, true},    {INF, true},    {std::nextafter(fmax44k(), INF), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    Osc4 osc;
    osc.fill(a4::freq(0), 2.5f);
    osc.fill(a4::freq(1), 2.5f);
    std::fill_n(osc.buffer(a4::freq(0)) + 100, 50, c.freq);
    osc.start(600, a4::TRISAW);
    std::vector<float> gap = osc.output(0, 600), steady = osc.output(1, 600);
    EXPECT_TRUE(std::equal(gap.begin(), gap.begin() + 100, steady.begin()));
    EXPECT_TRUE(
        std::all_of(gap.begin() + 100, gap.begin() + 150, [](float y) { return y == 0.0f; }));
    EXPECT_TRUE(std::equal(gap.begin() + 150, gap.end(), steady.begin() + 100));
    osc.host.take();

    // The same value static from the start: the declaration, and silence.
    Osc4 still;
    still.fill(a4::freq(2), c.freq);
    still.start(64, a4::TRISAW);
    auto seen = streamingAndSleep(still.host.take());
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(c.streams ? "S8+" : "S8-", seen[2]);
    std::vector<float> out = still.output(2, 64);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float y) { return y == 0.0f; }));
  }
}

// Waveform 7 or -1 leaves the table selected; a value from 0 to 4 selects again.
TEST(AudioOsc4, WaveformOutsideZeroToFourKeepsTheTable) {
  Osc4 osc;
  osc.fill(a4::freq(0), 0.5f);
  osc.start(256, a4::SAWTOOTH);
  std::vector<float> saw = osc.output(0, 256);
  for (std::int32_t w : {7, -1, 5, 4}) {
    osc.fill(a4::TRIGGER, 0.0f);
    osc.buffer(a4::TRIGGER)[0] = 1.0f; // the same 256 samples again
    EventList ev;
    ev.value(0, a4::WAVEFORM, w);
    osc.process(256, ev);
    EXPECT_EQ(w != 4, sameBits(saw, osc.output(0, 256))) << w;
  }
}

// A Phase or Stretch sample that is not finite leaves no phase to read at: the voice writes 0.
// A non-finite Phase leaves the phase state as it was (as out of range does), so the voice
// plays on afterwards and the reset still works; a non-finite Stretch only silences the sample.
TEST(AudioOsc4, NonFinitePhaseOrStretchWritesZero) {
  for (float bad : {NaN, INF, -INF}) {
    SCOPED_TRACE(bad);
    Osc4 osc;
    osc.fill(a4::freq(0), 3.0f);
    osc.fill(a4::freq(1), 3.0f);
    std::fill_n(osc.buffer(a4::phase(0)) + 100, 10, bad);
    osc.buffer(a4::STRETCH)[400] = bad;
    osc.start(600, a4::SAWTOOTH);
    std::vector<float> hit = osc.output(0, 600), steady = osc.output(1, 600);
    EXPECT_TRUE(std::equal(hit.begin(), hit.begin() + 100, steady.begin()));
    EXPECT_TRUE(
        std::all_of(hit.begin() + 100, hit.begin() + 110, [](float y) { return y == 0.0f; }));
    EXPECT_TRUE(std::equal(hit.begin() + 110, hit.begin() + 400, steady.begin() + 100));
    EXPECT_EQ(0.0f, hit[400]);
    EXPECT_EQ(0.0f, steady[400]);
    EXPECT_TRUE(osc.guardsIntact());

    // Not finite from the very first sample, then a reset.
    Osc4 first;
    first.fill(a4::phase(0), bad);
    first.start(64, a4::SINE);
    std::vector<float> silent = first.output(0, 64);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float y) { return y == 0.0f; }));
    first.fill(a4::phase(0), 0.0f);
    first.fill(a4::TRIGGER, 0.0f);
    first.buffer(a4::TRIGGER)[0] = 1.0f;
    first.process(64);
    Osc4 fresh;
    fresh.start(64, a4::SINE);
    EXPECT_TRUE(sameBits(fresh.output(0, 64), first.output(0, 64)));
  }
}

// The first processed sample resets every voice in range to wrap(-Phase n); a voice out of range
// then keeps phase 0 and starts from it when it comes into range.
TEST(AudioOsc4, FirstSampleResets) {
  struct Case {
    float phaseIn;
    float firstValue;
  } cases[] = {{0.25f, -0.5f}, {-0.25f, 0.5f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    Osc4 osc;
    osc.fill(a4::phase(0), c.phaseIn);
    osc.start(64, a4::SINE);
    EXPECT_NEAR(c.firstValue, osc.output(0, 1)[0], 1e-5) << c.phaseIn;
  }
  Osc4 late;
  std::fill_n(late.buffer(a4::freq(0)), 10, 0.0f);
  late.fill(a4::freq(1), 0.044f);
  late.start(100, a4::TRIANGLE);
  std::vector<float> a = late.output(0, 100), b = late.output(1, 100);
  EXPECT_TRUE(std::equal(a.begin() + 10, a.end(), b.begin() + 1));
}

// The default static Sleep of 0 lets the module sleep although its outputs stream: the first
// group leaves it in pre-sleep with nothing left to run, so it writes nothing and sleeps at the
// block's end; a later group runs it for one block length more.
TEST(AudioOsc4, SleepSequenceWithTheDefaultSleep) {
  Osc4 osc;
  osc.fill(a4::SLEEP, 0.0f);
  for (int v = 0; v < 4; ++v)
    osc.fill(a4::out(v), 7.0f);
  osc.start(64, a4::SINE);
  EXPECT_EQ((std::vector<std::string>{"S2+", "S5+", "S8+", "S11+", "sleep@0"}),
            streamingAndSleep(osc.host.take()));
  osc.process(64);
  EXPECT_EQ((std::vector<std::string>{"sleep@1"}), streamingAndSleep(osc.host.take()));
  for (int v = 0; v < 4; ++v)
    for (float y : osc.output(v, 64))
      ASSERT_EQ(7.0f, y);

  for (int v = 0; v < 4; ++v)
    osc.fill(a4::out(v), 7.0f);
  EventList ev;
  ev.streaming(10, a4::freq(0), false);
  osc.process(64, ev);
  EXPECT_EQ((std::vector<std::string>{"S2+", "S5+", "S8+", "S11+"}),
            streamingAndSleep(osc.host.take()));
  std::vector<float> block2 = osc.output(1, 64);
  for (int v = 0; v < 4; ++v)
    osc.fill(a4::out(v), 7.0f);
  EXPECT_TRUE(std::all_of(block2.begin(), block2.begin() + 10, [](float y) { return y == 7.0f; }));
  EXPECT_TRUE(std::none_of(block2.begin() + 10, block2.end(), [](float y) { return y == 7.0f; }));
  osc.process(64);
  EXPECT_EQ((std::vector<std::string>{"sleep@3"}), streamingAndSleep(osc.host.take()));
  std::vector<float> block3 = osc.output(1, 64);
  EXPECT_TRUE(std::none_of(block3.begin(), block3.begin() + 10, [](float y) { return y == 7.0f; }));
  EXPECT_TRUE(std::all_of(block3.begin() + 10, block3.end(), [](float y) { return y == 7.0f; }));
  EXPECT_TRUE(osc.guardsIntact());
}

// Any other static Sleep value, NaN included, or a streaming Sleep keeps the module awake.
TEST(AudioOsc4, SleepOtherThanStaticZeroKeepsItAwake) {
  struct Case {
    float value;
    bool streaming;
  } cases[] = {{1.0f, false}, {-0.5f, false}, {NaN, false}, {0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Osc4 osc;
    osc.fill(a4::SLEEP, c.value);
    EventList ev;
    ev.value(0, a4::WAVEFORM, std::int32_t(0));
    if (c.streaming) ev.streaming(0, a4::SLEEP, true);
    osc.process(64, ev);
    for (int b = 0; b < 3; ++b)
      osc.process(64);
    for (const auto& s : streamingAndSleep(osc.host.take()))
      EXPECT_EQ('S', s[0]) << s;
    EXPECT_NE(0.0f, osc.output(0, 64)[5]);
  }
}

// Rates a host should never send: no crash, nothing outside the span, nothing but finite output.
TEST(AudioOsc4, UnreasonableSampleRates) {
  for (float rate : {0.0f, -44100.0f, NaN, INF, 1e-30f, 3e38f}) {
    for (std::int32_t w : {0, 1, 3}) {
      Osc4 osc;
      osc.host.sampleRate = rate;
      for (int v = 0; v < 4; ++v)
        osc.fill(a4::freq(v), v == 3 ? INF : 0.5f * v + 0.001f);
      osc.start(256, w);
      EXPECT_TRUE(osc.guardsIntact());
      for (int v = 0; v < 4; ++v)
        for (float y : osc.output(v, 256))
          ASSERT_TRUE(std::isfinite(y)) << rate;
    }
  }
}

} // namespace
