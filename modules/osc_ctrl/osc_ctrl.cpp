// A control oscillator whose triangle, saw, ramp and square are counted out in whole samples, so
// that every cycle of any length reaches exactly -0.5 and +0.5.
#include "mp_sdk_audio.h"

#include "osc_math.h"

#include <cstdint>

using tessel::osc::wrapPhase;

namespace {

enum : std::int32_t {
  PIN_TRIGGER = 0,
  PIN_FREQ = 1,
  PIN_PHASE = 2,
  PIN_AMP = 3,
  PIN_WAVEFORM = 4,
  PIN_OUT = 5,
};

// The Waveform pin's values.
enum Waveform : std::int32_t { SINE = 0, TRIANGLE = 1, SAW = 2, RAMP = 3, SQUARE = 4 };

// The generators: ramp and square are the saw, negated or reduced to its sign; a waveform value
// outside 0 to 4 selects a generator of that number, and so silence.
enum : std::int32_t { SHAPE_SINE = SINE, SHAPE_TRIANGLE = TRIANGLE, SHAPE_SAW = SAW };

const double TWO_PI = static_cast<double>(6.2831855f);

// The lowest frequency played (kHz, a thousandth of a hertz); below it, and at 0, the output
// rests.
constexpr double FMIN = 0.000001;
// The highest frequency played, as a fraction of the sample rate (not of half of it, as the
// four-voice oscillator counts): a little below half the rate, so a cycle lasts more than two
// samples.
constexpr float FMAX_OF_RATE = 0.462505f;

class Osc_Ctrl : public MpBase {
public:
  explicit Osc_Ctrl(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(PIN_TRIGGER, triggerIn_);
    initializePin(PIN_FREQ, freqIn_);
    initializePin(PIN_PHASE, phaseIn_);
    initializePin(PIN_AMP, ampIn_);
    initializePin(PIN_WAVEFORM, waveformIn_);
    initializePin(PIN_OUT, out_);
  }
  ~Osc_Ctrl() override = default;

  void onPinsChanged() override {
    if (waveformIn_.changed()) {
      const std::int32_t w = waveformIn_.value();
      shape_ = w == RAMP || w == SQUARE ? SHAPE_SAW : w;
      invert_ = w == RAMP;
      square_ = w == SQUARE;
    }
    // Inactive only when the routine will write a constant: a static Freq the routine takes
    // for out of range (it tests 10 x Freq), unless the square's 0.5 follows a streaming Amp.
    const bool noFrequency = !freqIn_.streaming() &&
                             !(10.0 * static_cast<double>(freqIn_.valueAt()) >= FMIN) &&
                             !(square_ && ampIn_.streaming());
    const bool noAmplitude =
        !ampIn_.streaming() && !(ampIn_.valueAt() < 0.0f || ampIn_.valueAt() > 0.0f);
    const bool active = !noFrequency && !noAmplitude;
    // Sleep is decided before the output is declared: declaring it static then restarts the
    // one more block that writes the constant, even while Phase or Trigger New still stream.
    allowSleep(!active);
    out_.declareStreaming(active);
    setProcessRoutine(&Osc_Ctrl::subProcess);
  }

  void subProcess(int start, int frames) {
    const double k = static_cast<double>(0.001f) * static_cast<double>(getSamplingRate());
    const double inv = static_cast<float>(1.0 / k);
    const double fmax = static_cast<double>(FMAX_OF_RATE) * k;
    if (frames <= 0) return;
    if (firstSample_) lastPhaseIn_ = phaseIn_.buffer()[start];
    switch (shape_) {
    case SHAPE_SINE:
      run<SHAPE_SINE>(start, frames, inv, fmax);
      break;
    case SHAPE_TRIANGLE:
      run<SHAPE_TRIANGLE>(start, frames, inv, fmax);
      break;
    case SHAPE_SAW:
      run<SHAPE_SAW>(start, frames, inv, fmax);
      break;
    default:
      run<-1>(start, frames, inv, fmax);
      break;
    }
  }

private:
  // One span for one generator. The phase is the only state carried from sample to sample; the
  // increments, periods and waveform values depend on nothing but their own sample, so they are
  // computed two at a time while the next phases are found. The state lives in locals: the
  // buffers could alias it.
  template <int Shape> void run(int start, int frames, double inv, double fmax) {
    const float* triggerIn = triggerIn_.buffer() + start;
    const float* freq = freqIn_.buffer() + start;
    const float* phaseIn = phaseIn_.buffer() + start;
    const float* amp = ampIn_.buffer() + start;
    float* out = out_.buffer() + start;
    float phaseState = phase_;
    float lastIn = lastPhaseIn_;
    bool triggered = triggered_;
    bool firstSample = firstSample_;
    const bool invert = invert_, square = square_;
    constexpr bool COUNTED = Shape == SHAPE_TRIANGLE || Shape == SHAPE_SAW;

    // Sample i, whose frequency (10 x Freq) is in range, with its increment: the phase m.
    auto advance = [&](int i, double inc) {
      const float J = phaseIn[i];
      double m;
      if (triggered) {
        m = wrapPhase(-static_cast<double>(J));
      } else if (J < lastIn || J > lastIn) {
        m = wrapPhase(static_cast<double>(phaseState) + inc + static_cast<double>(lastIn) -
                      static_cast<double>(J));
      } else {
        m = static_cast<double>(phaseState) + inc;
        if (m >= 1.0) m -= 1.0;
      }
      // A reset starts the triangle a quarter and the saw half a cycle in.
      if constexpr (COUNTED) {
        if (triggered) {
          m += Shape == SHAPE_TRIANGLE ? 0.25 : 0.5;
          if (m >= 1.0) m -= 1.0;
        }
      }
      phaseState = static_cast<float>(m);
      lastIn = J;
      return m;
    };
    auto trigger = [&](int i) {
      triggered = triggerIn[i] >= 0.5f;
      if (firstSample) {
        triggered = true;
        firstSample = false;
      }
    };

    int i = 0;
#if defined(TESSEL_OSC_PAIRS)
    using tessel::osc::Pair;
    using tessel::osc::PairMask;
    using tessel::osc::select;
    const Pair half = {0.5, 0.5}, minusHalf = {-0.5, -0.5}, zero = {0.0, 0.0};
    for (; i + 2 <= frames; i += 2) {
      const Pair f = 10.0 * tessel::osc::loadFloats(freq + i);
      const PairMask live = tessel::osc::both(f >= FMIN, f <= fmax);
      const Pair inc = f * inv;
      Pair N = zero;
      if constexpr (COUNTED) N = 1.0 / inc; // unused, and harmless, where out of range
      // Out of range, the phase stays and m is any ordinary value: its waveform goes unused.
      Pair m = {0.25, 0.25};
      trigger(i);
      if (live[0]) m[0] = advance(i, inc[0]);
      trigger(i + 1);
      if (live[1]) m[1] = advance(i + 1, inc[1]);
      Pair y = shapeValue<Shape>(m, N);
      y = select(y > 0.5, half, y);
      y = select(y >= -0.5, y, minusHalf); // NaN too
      y = select(live, y, zero);
      if (square) y = select(y >= 0.0, half, minusHalf);
      const Pair a = tessel::osc::loadFloats(amp + i);
      tessel::osc::storeFloats(out + i, invert ? -y * a : y * a);
    }
#endif
    for (; i < frames; ++i) {
      trigger(i);
      const double f = 10.0 * static_cast<double>(freq[i]);
      double y = 0.0;
      if (f >= FMIN && f <= fmax) {
        const double inc = f * inv;
        y = shapeValue<Shape>(advance(i, inc), COUNTED ? 1.0 / inc : 0.0);
        if (y > 0.5) y = 0.5;
        if (!(y >= -0.5)) y = -0.5;
      }
      if (square) y = y >= 0.0 ? 0.5 : -0.5;
      const double a = static_cast<double>(amp[i]);
      out[i] = static_cast<float>(invert ? -y * a : y * a);
    }

    phase_ = phaseState;
    lastPhaseIn_ = lastIn;
    triggered_ = triggered;
    firstSample_ = firstSample;
  }

  // The waveform value at phase m of a period of N samples (m and N as computed, unrounded), for
  // one sample (T = double) or two side by side (T = Pair) with the same operations.
  template <int Shape, class T> static T shapeValue(T m, T N) {
    using namespace tessel::osc;
    if constexpr (Shape == SHAPE_SINE) {
      (void)N;
      return 0.5 * sine(TWO_PI * m);
    } else if constexpr (Shape == SHAPE_TRIANGLE) {
      // Rising half: a = R(m N - 0.5), b = R((0.5 - m) N - 0.5), y = a / (a + b + 1) - 0.5;
      // falling half (also m < 0 or NaN): a = R((m - 0.5) N - 0.5), b = R((1 - m) N - 0.5),
      // y = 0.5 - a / (a + b + 1). In b, m and N enter as floats.
      const auto rising = both(m >= 0.0, m < 0.5);
      const T a = roundToInts(select(rising, m, T(m - 0.5)) * N - 0.5);
      const T end = select(rising, splat<T>(0.5), splat<T>(1.0));
      const T b = roundToInts((end - asFloats(m)) * asFloats(N) - 0.5);
      const T t = a / (a + b + 1.0);
      return select(rising, T(t - 0.5), T(0.5 - t));
    } else if constexpr (Shape == SHAPE_SAW) {
      const T a = roundToInts(m * N - 0.5);
      const T b = roundToInts((1.0 - asFloats(m)) * asFloats(N) - 0.5);
      return a / (a + b) - 0.5;
    } else {
      (void)m;
      (void)N;
      return splat<T>(0.0);
    }
  }

  bool triggered_ = false;
  bool firstSample_ = true;
  bool invert_ = false;
  bool square_ = false;
  std::int32_t shape_ = SHAPE_SINE;
  float lastPhaseIn_ = 0.0f;
  float phase_ = 0.0f;
  MpAudioPin<PIN_DIR_IN> triggerIn_;
  MpAudioPin<PIN_DIR_IN> freqIn_;
  MpAudioPin<PIN_DIR_IN> phaseIn_;
  MpAudioPin<PIN_DIR_IN> ampIn_;
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> waveformIn_;
  MpAudioPin<PIN_DIR_OUT> out_;
};

const std::int32_t registered = registerProcessor(u"QEL Ctrl Osc", &createModule<Osc_Ctrl>);

} // namespace
