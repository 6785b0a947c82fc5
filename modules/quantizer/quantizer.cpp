// Rounds every input sample to the nearest multiple of a step, one tenth of the control-rate
// "Step Size". The audio-rate "Step Size" pin is there for the host to connect; it is never read.
#include "mp_round.h"
#include "mp_sdk_audio.h"

#include <cmath>

namespace {

// The step is one tenth of "Step Size", as inputs here are read in tenths.
constexpr float STEP_PER_SIZE = 0.1f;
// Added to the quotient before it is rounded to a float, to tip one that the division's error
// left just below a half over it; near a half it moves the float quotient by its last bit at most.
constexpr float QUOTIENT_NUDGE = 1e-8f;

class Quantizer : public MpBase {
public:
  explicit Quantizer(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, signalIn_);
    initializePin(1, stepSizeAudio_);
    initializePin(2, signalOut_);
    initializePin(3, stepSize_);
  }

  void onPinsChanged() override {
    bool s = signalIn_.streaming();
    // Sleep is settled first. The unread audio "Step Size" still counts as streaming in the base,
    // and while the module is awake that count would keep declareStreaming(false) from starting
    // the one more block of output before sleep.
    allowSleep(!s);
    signalOut_.declareStreaming(s);
    setProcessRoutine(&Quantizer::subProcess);
  }

  void subProcess(int start, int frames) {
    const float* in = signalIn_.buffer() + start;
    float* out = signalOut_.buffer() + start;
    // Events fall between calls, so the step is the same for every sample of one call.
    const float q = STEP_PER_SIZE * stepSize_.value();
    if (q == 0.0f || q != q) {
      MP_SAMPLEWISE_LOOP
      for (int i = 0; i < frames; ++i)
        out[i] = in[i];
      return;
    }
    const double divisor = q;
    const double offset = QUOTIENT_NUDGE;
    MP_SAMPLEWISE_LOOP
    for (int i = 0; i < frames; ++i) {
      float x = in[i];
      float v = static_cast<float>(static_cast<double>(x) / divisor + offset);
      // Adding +0 makes a rounded negative zero the integer 0 it stands for.
      float n = mp::roundHalfEven(v) + 0.0f;
      // A quotient outside the 32-bit integer range (or NaN) means the grid is finer than the
      // input's own resolution: the input is already on it.
      bool inRange = v >= -2147483648.0f && v < 2147483648.0f;
      out[i] = inRange ? q * n : x;
    }
  }

private:
  MpAudioPin<PIN_DIR_IN> signalIn_;
  MpAudioPin<PIN_DIR_IN> stepSizeAudio_;
  MpAudioPin<PIN_DIR_OUT> signalOut_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> stepSize_;
};

const std::int32_t registered = registerProcessor(u"QEL Quantizer", &createModule<Quantizer>);

} // namespace
