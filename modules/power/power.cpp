// Power in tenths: Out = 0.1 * (10 a)^(10 b), a negative base counting as 0. The power is taken in
// double precision and rounded once to single before the final tenth.
#include "mp_sdk_audio.h"
#include "power_math.h"

namespace {

namespace power_math = tessel::power_math;

class Power : public MpBase {
public:
  explicit Power(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, inputA_);
    initializePin(1, inputB_);
    initializePin(2, output_);
  }

  void onPinsChanged() override {
    bool any = inputA_.streaming() || inputB_.streaming();
    output_.declareStreaming(any);
    setProcessRoutine(&Power::subProcess);
    allowSleep(!any);
  }

  void subProcess(int start, int frames) {
    const float* a = inputA_.buffer() + start;
    const float* b = inputB_.buffer() + start;
    float* out = output_.buffer() + start;
    // A few dozen samples at a time: the power takes them together, between the tenths.
    constexpr int CHUNK = 64;
    double base[CHUNK], exponent[CHUNK];
    for (int done = 0; done < frames; done += CHUNK) {
      const int count = frames - done < CHUNK ? frames - done : CHUNK;
      tenfold(a + done, b + done, base, exponent, count);
      // Results beyond the float range become infinities of their sign.
      power_math::powAsFloats(base, exponent, out + done, count);
      tenth(out + done, count);
    }
  }

private:
  // Each step as IEEE float arithmetic gives it, subnormal values included, on a thread that
  // flushes them too: the plain operations where no value near the subnormal range takes part
  // (almost always, and then a compiler takes several samples at once), else the exact ones.
  static bool ordinary(const float* v, int count) {
    std::uint32_t near = 0; // a whole number, so that a compiler takes several at once
    for (int i = 0; i < count; ++i)
      near |= std::uint32_t{power_math::nearSubnormal(v[i])};
    return near == 0;
  }

  static void tenfold(const float* a, const float* b, double* base, double* exponent, int count) {
    if (ordinary(a, count) && ordinary(b, count)) {
      for (int i = 0; i < count; ++i) {
        const float x = 10.0f * a[i];
        // -0 and NaN are not below zero and reach pow as they are. By a mask, without a branch:
        // half of a signal's samples are below zero, at random.
        const std::uint32_t keep = 0u - std::uint32_t{!(x < 0.0f)};
        base[i] = power_math::floatOfBits(power_math::floatBits(x) & keep);
        exponent[i] = 10.0f * b[i];
      }
      return;
    }
    for (int i = 0; i < count; ++i) {
      float x = power_math::times(a[i], 10.0f);
      if (power_math::belowZero(x)) x = 0.0f;
      base[i] = power_math::widen(x);
      exponent[i] = power_math::widen(power_math::times(b[i], 10.0f));
    }
  }

  static void tenth(float* p, int count) {
    if (ordinary(p, count)) {
      for (int i = 0; i < count; ++i)
        p[i] *= 0.1f;
      return;
    }
    for (int i = 0; i < count; ++i)
      p[i] = power_math::times(p[i], 0.1f);
  }

  MpAudioPin<PIN_DIR_IN> inputA_;
  MpAudioPin<PIN_DIR_IN> inputB_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Power", &createModule<Power>);

} // namespace
