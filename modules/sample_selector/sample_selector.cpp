// Sample and hold at a fixed step: keeps every N-th sample of a streaming input and holds it for
// N samples, N being "Sample Step" rounded to a whole number of samples (at least 1).
#include "mp_round.h"
#include "mp_sdk_audio.h"

#include <cmath>
#include <cstdint>

namespace {

// The step in samples. A rounding outside the 32-bit range (and NaN) counts as the most negative
// integer, like the hardware conversion, so it ends up with everything else below 1 at 1.
std::int32_t stepFrom(float value) {
  float r = mp::roundHalfEven(value);
  std::int32_t n =
      r >= -2147483648.0f && r < 2147483648.0f ? static_cast<std::int32_t>(r) : INT32_MIN;
  return n < 1 ? 1 : n;
}

class Sample_Select : public MpBase {
public:
  explicit Sample_Select(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, signalIn_);
    initializePin(1, sampleStep_);
    initializePin(2, signalOut_);
  }

  void onPinsChanged() override {
    step_ = stepFrom(sampleStep_.value());
    bool s = signalIn_.streaming();
    signalOut_.declareStreaming(s);
    setProcessRoutine(&Sample_Select::subProcess);
    allowSleep(!s);
  }

  void subProcess(int start, int frames) {
    if (frames <= 0) return;
    // Kept in locals: stores to the output cannot alias them.
    const std::int32_t step = step_;
    std::int32_t lastStep = lastStep_;
    std::int64_t count = count_;
    float held = held_;
    const float* in = signalIn_.buffer() + start;
    float* out = signalOut_.buffer() + start;
    if (signalIn_.streaming()) {
      for (int i = 0; i < frames; ++i) {
        // A changed step keeps the sample at once and counts from there.
        if (count == 0 || count == step || step != lastStep) {
          held = in[i];
          count = 0;
        }
        out[i] = held;
        ++count;
        lastStep = step;
      }
    } else {
      // A static input gives silence and clears the held value; the count runs on.
      for (int i = 0; i < frames; ++i) {
        if (count == 0 || count == step || step != lastStep) count = 0;
        out[i] = 0.0f;
        ++count;
        lastStep = step;
      }
      held = 0.0f;
    }
    lastStep_ = lastStep;
    count_ = count;
    held_ = held;
  }

private:
  std::int32_t step_ = 1;
  std::int32_t lastStep_ = 0;
  std::int64_t count_ = 0;
  float held_ = 0.0f;
  MpAudioPin<PIN_DIR_IN> signalIn_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> sampleStep_;
  MpAudioPin<PIN_DIR_OUT> signalOut_;
};

const std::int32_t registered =
    registerProcessor(u"QEL Sample Selector", &createModule<Sample_Select>);

} // namespace
