// Product of three signals in tenths: Out = 1st * 2nd * 100 * 3rd, so three inputs of 0.1 give
// 0.1. Single precision, multiplied in that order.
#include "mp_sdk_audio.h"

namespace {

class Three_Mult : public MpBase {
public:
  explicit Three_Mult(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, first_);
    initializePin(1, second_);
    initializePin(2, third_);
    initializePin(3, output_);
  }

  // One streaming input is enough to keep the output streaming and the module awake, even if
  // another input is a static 0; sleep is allowed only when all three are static.
  void onPinsChanged() override {
    bool any = first_.streaming() || second_.streaming() || third_.streaming();
    output_.declareStreaming(any);
    setProcessRoutine(&Three_Mult::subProcess);
    allowSleep(!any);
  }

  void subProcess(int start, int frames) {
    const float* x = samplewiseFrom(first_.buffer(), start);
    const float* y = samplewiseFrom(second_.buffer(), start);
    const float* z = samplewiseFrom(third_.buffer(), start);
    float* out = samplewiseFrom(output_.buffer(), start);
    // The grouping is part of the result, as float products round at each step: 0.5, 0.4 and 0.2
    // give 0.2, then 20, then about 4.
    MP_SAMPLEWISE_LOOP
    for (int i = 0; i < frames; ++i)
      out[i] = ((x[i] * y[i]) * 100.0f) * z[i];
  }

private:
  MpAudioPin<PIN_DIR_IN> first_;
  MpAudioPin<PIN_DIR_IN> second_;
  MpAudioPin<PIN_DIR_IN> third_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Three Mult", &createModule<Three_Mult>);

} // namespace
