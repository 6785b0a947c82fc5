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
    // A few dozen samples at a time: the power takes them together, between the tenths.
    constexpr int CHUNK = 64;
    float base[CHUNK], exponent[CHUNK];
    for (int done = 0; done < frames; done += CHUNK) {
      const int count = frames - done < CHUNK ? frames - done : CHUNK;
      for (int i = 0; i < count; ++i) {
        float x = 10.0f * a[done + i];
        // -0 and NaN are not below zero and reach pow as they are.
        base[i] = x < 0.0f ? 0.0f : x;
        exponent[i] = 10.0f * b[done + i];
      }
      // Results beyond the float range become infinities of their sign.
      tessel::power_math::powAsFloats(base, exponent, out + done, count);
      for (int i = 0; i < count; ++i)
        out[done + i] *= 0.1f;
    }
  }

private:
  MpAudioPin<PIN_DIR_IN> inputA_;
  MpAudioPin<PIN_DIR_IN> inputB_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Power", &createModule<Power>);

} // namespace
