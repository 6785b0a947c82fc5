// The control oscillator through the host library.
#include "osc_rigs.h"

#include <algorithm>
#include <limits>

using namespace osc_test;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

bool allEqual(const std::vector<float>& v, std::size_t from, std::size_t to, float value) {
  return std::all_of(v.begin() + from, v.begin() + to, [&](float y) { return y == value; });
}

// The period in samples as the module counts it.
double periodOf(float freq, float rate = 44100.0f) {
  double k = double(0.001f) * double(rate);
  double inv = float(1.0 / k);
  return 1.0 / (10.0 * double(freq) * inv);
}

TEST(OscCtrl, DefaultsGiveAOneHertzSine) {
  CtrlOsc osc;
  const int n = 4096;
  osc.start(n, oc::SINE);
  for (int b = 0; b < 3; ++b)
    osc.process(n);
  EXPECT_EQ((std::vector<std::string>{"S5+"}), streamingAndSleep(osc.host.take()));
  std::vector<float> out = osc.output(n);
  const double pi = 3.141592653589793;
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(0.5 * std::sin(2 * pi * (3 * n + i) / 44100.0), out[i], 1e-4) << i;
  EXPECT_TRUE(osc.guardsIntact());
}

// Every cycle of the counted waveforms reaches exactly -0.5 and +0.5, whatever its length: the
// saw climbs from -0.5 to +0.5 in each cycle, the triangle turns only at the extremes, the square
// holds the two values, half a cycle each. No two extremes of a kind lie more than a cycle apart.
TEST(OscCtrl, CountedWaveformsReachBothExtremesInEveryCycle) {
  const int n = 3000;
  for (double period : {2.2, 2.5, 3.3, 10.0, 17.0, 37.5, 100.3}) {
    for (std::int32_t w : {oc::TRIANGLE, oc::SAW, oc::RAMP, oc::SQUARE}) {
      SCOPED_TRACE("period " + std::to_string(period) + " waveform " + std::to_string(w));
      CtrlOsc osc;
      osc.fill(oc::FREQ, osc.freqForPeriod(period));
      osc.start(n, w);
      std::vector<float> out = osc.output(n);
      if (w == oc::RAMP)
        for (float& y : out)
          y = -y;
      // Where each kind of extreme occurs.
      std::vector<int> highs, lows;
      for (int i = 1; i + 1 < n; ++i) {
        if (w == oc::TRIANGLE) {
          ASSERT_NE(out[i], out[i - 1]) << i;
          if (out[i] > out[i - 1] && out[i] > out[i + 1]) {
            ASSERT_EQ(0.5f, out[i]) << i;
            highs.push_back(i);
          }
          if (out[i] < out[i - 1] && out[i] < out[i + 1]) {
            ASSERT_EQ(-0.5f, out[i]) << i;
            lows.push_back(i);
          }
        } else if (w == oc::SQUARE) {
          ASSERT_TRUE(out[i] == 0.5f || out[i] == -0.5f) << i;
          if (out[i] > out[i - 1]) highs.push_back(i);
          if (out[i] < out[i - 1]) lows.push_back(i);
        } else if (out[i + 1] < out[i]) { // the saw's last sample of a cycle, then its first
          ASSERT_EQ(0.5f, out[i]) << i;
          ASSERT_EQ(-0.5f, out[i + 1]) << i;
          highs.push_back(i);
          lows.push_back(i + 1);
        } else {
          ASSERT_GT(out[i + 1], out[i]) << i; // climbing in between
        }
      }
      for (const auto* at : {&highs, &lows}) {
        ASSERT_GE(at->size(), std::size_t(n / period) - 2);
        ASSERT_LT(at->front(), int(period) + 2);
        for (std::size_t k = 1; k < at->size(); ++k)
          ASSERT_LE((*at)[k] - (*at)[k - 1], int(std::ceil(period))) << (*at)[k];
      }
      EXPECT_TRUE(osc.guardsIntact());
    }
  }
}

// Trigger New held at 1 with Phase 0 resets every sample: the output holds the reset value. A
// single reset starts each waveform from its middle.
TEST(OscCtrl, ResetValues) {
  for (double period : {10.0, 37.5}) {
    const float amp = 0.8f;
    const double a = std::nearbyint(float(0.25 * period - 0.5));
    struct Case {
      std::int32_t waveform;
      double value;
    } cases[] = {{oc::SINE, 0.0},
                 {oc::SAW, 0.0},
                 {oc::RAMP, 0.0},
                 {oc::TRIANGLE, -0.5 / (2 * a + 1)},
                 {oc::SQUARE, 0.5}};
    for (const Case& c : cases) {
      SCOPED_TRACE("period " + std::to_string(period) + " waveform " + std::to_string(c.waveform));
      CtrlOsc held;
      held.fill(oc::FREQ, held.freqForPeriod(period));
      held.fill(oc::AMP, amp);
      held.fill(oc::TRIGGER, 1.0f);
      held.start(200, c.waveform);
      EXPECT_TRUE(allEqual(held.output(200), 0, 200, float(c.value * amp)));

      CtrlOsc once;
      once.fill(oc::FREQ, once.freqForPeriod(period));
      once.buffer(oc::TRIGGER)[100] = 0.5f;
      once.start(200, c.waveform);
      std::vector<float> out = once.output(200);
      const float second = out[101];
      switch (c.waveform) {
      case oc::SINE:
      case oc::SAW:
        EXPECT_GT(second, 0.0f);
        break;
      case oc::RAMP:
        EXPECT_LT(second, 0.0f);
        break;
      case oc::TRIANGLE:
        EXPECT_GT(second, out[100]);
        break;
      default:
        EXPECT_TRUE(allEqual(out, 100, 100 + std::size_t(period / 2), 0.5f));
      }
    }
  }
}

// The output is the waveform value times Amp.
TEST(OscCtrl, Amp) {
  for (std::int32_t w : {0, 1, 2, 3, 4}) {
    CtrlOsc unit;
    unit.fill(oc::FREQ, 0.0123f);
    unit.start(1000, w);
    std::vector<float> base = unit.output(1000);
    for (float amp : {-1.0f, 2.0f, 0.3f}) {
      CtrlOsc osc;
      osc.fill(oc::FREQ, 0.0123f);
      osc.fill(oc::AMP, amp);
      osc.start(1000, w);
      std::vector<float> out = osc.output(1000);
      for (int i = 0; i < 1000; ++i) {
        if (amp == 0.3f)
          ASSERT_NEAR(base[i] * 0.3, out[i], 1e-7) << i;
        else
          ASSERT_EQ(base[i] * amp, out[i]) << i; // exact for -1 and 2
      }
    }
  }
}

// Whether Out streams and the module sleeps, from Freq and Amp at the event time.
TEST(OscCtrl, StreamingAndSleepDecisions) {
  struct Case {
    const char* what;
    float freq, amp;
    std::int32_t streamingPin; // an input reported streaming, or -1
    bool active;
    std::int32_t waveform = 0;
  } cases[] = {
      {"defaults", 0.0001f, 1.0f, -1, true},
      {"freq 0", 0.0f, 1.0f, -1, false},
      {"freq negative", -1.0f, 1.0f, -1, false},
      // The routine plays a Freq whose 10 x Freq is at least 0.000001, so that is the bound.
      {"freq 1e-6 plays", 0.000001f, 1.0f, -1, true},
      {"freq 1e-7 as a float plays", 0.0000001f, 1.0f, -1, true},
      {"freq just below 1e-7", std::nextafter(0.0000001f, 0.0f), 1.0f, -1, false},
      {"freq NaN", NaN, 1.0f, -1, false},
      {"freq above the limit", 5.0f, 1.0f, -1, true},
      {"amp 0", 0.0001f, 0.0f, -1, false},
      {"amp -0", 0.0001f, -0.0f, -1, false},
      {"amp NaN", 0.0001f, NaN, -1, false},
      {"amp negative", 0.0001f, -1.0f, -1, true},
      {"amp streaming through 0", 0.0001f, 0.0f, oc::AMP, true},
      {"freq streaming at 0", 0.0f, 1.0f, oc::FREQ, true},
      {"square at freq 0 follows a streaming amp", 0.0f, 1.0f, oc::AMP, true, oc::SQUARE},
      {"sine at freq 0 writes 0 whatever amp does", 0.0f, 1.0f, oc::AMP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CtrlOsc osc(64);
    osc.fill(oc::FREQ, c.freq);
    osc.fill(oc::AMP, c.amp);
    osc.fill(oc::OUT, 7.0f);
    EventList ev;
    ev.value(0, oc::WAVEFORM, c.waveform);
    if (c.streamingPin >= 0) ev.streaming(0, c.streamingPin, true);
    osc.process(64, ev);
    osc.process(64);
    osc.process(64);
    if (c.active) {
      EXPECT_EQ((std::vector<std::string>{"S5+"}), streamingAndSleep(osc.host.take()));
    } else {
      // One more block of output, then sleep at its end; the next block processes nothing.
      EXPECT_EQ((std::vector<std::string>{"S5-", "sleep@0", "sleep@1", "sleep@2"}),
                streamingAndSleep(osc.host.take()));
    }
  }
}

// The first processed sample resets the phase to wrap(-Phase); if it is out of range there is no
// reset and the phase runs on from 0. Later resets take the Phase at their sample.
TEST(OscCtrl, ResetPhase) {
  struct Case {
    float phaseIn;
    double sineValue;
  } cases[] = {{0.25f, -0.5}, {-0.25f, 0.5}, {1.0f, 0.0}, {0.0f, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phaseIn);
    CtrlOsc osc;
    osc.fill(oc::PHASE, c.phaseIn);
    osc.fill(oc::FREQ, 0.0441f);
    osc.buffer(oc::TRIGGER)[300] = 1.0f;
    osc.start(400, oc::SINE);
    std::vector<float> out = osc.output(400);
    EXPECT_NEAR(c.sineValue, out[0], 1e-6);
    EXPECT_NEAR(c.sineValue, out[300], 1e-6);
  }
  // Phase 1 at a reset gives the saw's value for Phase 0.
  CtrlOsc one, zero;
  one.fill(oc::PHASE, 1.0f);
  one.start(50, oc::SAW);
  zero.start(50, oc::SAW);
  EXPECT_EQ(zero.output(1)[0], one.output(1)[0]);

  CtrlOsc late;
  std::fill_n(late.buffer(oc::FREQ), 5, 0.0f);
  std::fill_n(late.buffer(oc::FREQ) + 5, 100, 0.0441f);
  late.fill(oc::PHASE, 0.3f);
  late.start(100, oc::SINE);
  const double inc = 1.0 / periodOf(0.0441f);
  EXPECT_NEAR(0.5 * std::sin(2 * 3.141592653589793 * inc), late.output(6)[5], 1e-6);
}

// Phase stepping from 0 to 0.25 moves the running phase back a quarter cycle at once.
TEST(OscCtrl, PhaseStep) {
  for (std::int32_t w : {oc::SINE, oc::TRIANGLE}) {
    CtrlOsc steady, stepped;
    for (CtrlOsc* o : {&steady, &stepped})
      o->fill(oc::FREQ, o->freqForPeriod(100.0));
    std::fill_n(stepped.buffer(oc::PHASE) + 500, 500, 0.25f);
    steady.start(1000, w);
    stepped.start(1000, w);
    std::vector<float> a = steady.output(1000), b = stepped.output(1000);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 500, b.begin()));
    for (int i = 500; i < 1000; ++i)
      ASSERT_NEAR(a[i - 25], b[i], 0.021) << w << " at " << i;
  }
}

// Out-of-range frequencies write 0 (the square 0.5 x Amp) and leave the phase where it was; a
// reset meanwhile has no effect.
TEST(OscCtrl, FrequencyOutOfRange) {
  for (float bad : {0.0f, -1.0f, 0.00000009f, NaN, 2.05f, INF}) {
    for (std::int32_t w : {0, 1, 2, 4}) {
      SCOPED_TRACE(std::to_string(bad) + " waveform " + std::to_string(w));
      CtrlOsc steady, gap;
      for (CtrlOsc* o : {&steady, &gap}) {
        o->fill(oc::FREQ, o->freqForPeriod(47.3));
        o->fill(oc::AMP, 0.5f);
      }
      std::fill_n(gap.buffer(oc::FREQ) + 100, 50, bad);
      gap.buffer(oc::TRIGGER)[120] = 1.0f;
      steady.start(600, w);
      gap.start(600, w);
      std::vector<float> a = steady.output(600), b = gap.output(600);
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + 100, b.begin()));
      EXPECT_TRUE(allEqual(b, 100, 150, w == oc::SQUARE ? 0.25f : 0.0f));
      EXPECT_TRUE(std::equal(b.begin() + 150, b.end(), a.begin() + 100));
    }
  }
}

// Waveform values outside 0 to 4 give silence, clearing the ramp's and the square's flags.
TEST(OscCtrl, WaveformOutsideZeroToFourIsSilent) {
  for (std::int32_t before : {oc::RAMP, oc::SQUARE, oc::SINE}) {
    for (std::int32_t w : {5, -1, 1000}) {
      CtrlOsc osc;
      osc.fill(oc::FREQ, 0.01f);
      osc.start(256, before);
      EventList ev;
      ev.value(0, oc::WAVEFORM, w);
      osc.process(256, ev);
      EXPECT_TRUE(allEqual(osc.output(256), 0, 256, 0.0f)) << before << " then " << w;
    }
  }
}

TEST(OscCtrl, UnreasonableSampleRates) {
  for (float rate : {0.0f, -44100.0f, NaN, INF, 1e-30f, 3e38f}) {
    for (std::int32_t w : {0, 1, 2, 3, 4}) {
      CtrlOsc osc;
      osc.host.sampleRate = rate;
      osc.fill(oc::FREQ, 0.05f);
      osc.start(256, w);
      EXPECT_TRUE(osc.guardsIntact());
      for (float y : osc.output(256))
        ASSERT_TRUE(std::isfinite(y)) << rate;
    }
  }
}

} // namespace
