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
    for (int i = 0; i < frames; ++i) {
      // Each step as IEEE float arithmetic gives it, subnormal values included, on a thread that
      // flushes them too.
      float base = power_math::times(a[i], 10.0f);
      // -0 and NaN are not below zero and reach pow as they are.
      if (power_math::belowZero(base)) base = 0.0f;
      float exponent = power_math::times(b[i], 10.0f);
      // Results beyond the float range become infinities of their sign.
      float p = power_math::powAsFloat(power_math::widen(base), power_math::widen(exponent));
      out[i] = power_math::times(p, 0.1f);
    }
  }

private:
  MpAudioPin<PIN_DIR_IN> inputA_;
  MpAudioPin<PIN_DIR_IN> inputB_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Power", &createModule<Power>);

} // namespace
