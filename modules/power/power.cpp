// Power in tenths: Out = 0.1 * (10 a)^(10 b), a negative base counting as 0. The power is taken in
// double precision and rounded once to single before the final tenth.
#include "mp_sdk_audio.h"
#include "power_math.h"

namespace {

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
      float base = 10.0f * a[i];
      // -0 and NaN are not below zero and reach pow as they are.
      if (base < 0.0f) base = 0.0f;
      float exponent = 10.0f * b[i];
      // Results beyond the float range become infinities of their sign.
      float p = tessel::power_math::powAsFloat(base, exponent);
      out[i] = p * 0.1f;
    }
  }

private:
  MpAudioPin<PIN_DIR_IN> inputA_;
  MpAudioPin<PIN_DIR_IN> inputB_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Power", &createModule<Power>);

} // namespace
