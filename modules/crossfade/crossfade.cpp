// Crossfade between two signals: Out = (1 - w) * A + w * B with w = 10 * Mix clamped to 0..1, so
// Mix 0 to 0.1 spans the whole fade. Single precision throughout: Mix 0.05 between 1 and -1 gives
// exactly 0.
#include "mp_sdk_audio.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t toBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float fromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// w limited to 0..1; NaN fails both tests and stays NaN, -0 stays -0. Selected with bit masks:
// the compiler turns selects between floats into branches here, masks keep the loop vectorized.
float clampUnit(float w) {
  std::uint32_t below = 0u - static_cast<std::uint32_t>(w < 0.0f);
  std::uint32_t above = 0u - static_cast<std::uint32_t>(w > 1.0f);
  return fromBits((toBits(w) & ~(below | above)) | (toBits(1.0f) & above));
}

class Crossfade : public MpBase {
public:
  explicit Crossfade(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, inputA_);
    initializePin(1, inputB_);
    initializePin(2, mix_);
    initializePin(3, output_);
  }

  void onPinsChanged() override {
    bool any = inputA_.streaming() || inputB_.streaming() || mix_.streaming();
    output_.declareStreaming(any);
    setProcessRoutine(&Crossfade::subProcess);
    allowSleep(!any);
  }

  void subProcess(int start, int frames) {
    const float* a = samplewiseFrom(inputA_.buffer(), start);
    const float* b = samplewiseFrom(inputB_.buffer(), start);
    const float* mix = samplewiseFrom(mix_.buffer(), start);
    float* out = samplewiseFrom(output_.buffer(), start);
    MP_SAMPLEWISE_LOOP
    for (int i = 0; i < frames; ++i) {
      // The ends go through the full expression, so a non-finite sample on the silent side
      // still reaches the output.
      float w = clampUnit(10.0f * mix[i]);
      out[i] = (1.0f - w) * a[i] + w * b[i];
    }
  }

private:
  MpAudioPin<PIN_DIR_IN> inputA_;
  MpAudioPin<PIN_DIR_IN> inputB_;
  MpAudioPin<PIN_DIR_IN> mix_;
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Crossfade", &createModule<Crossfade>);

} // namespace
