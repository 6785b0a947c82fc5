// Float power: C = A to the power B, a negative A counting as 0. Computed in double precision and
// rounded once to single; the change test is IEEE not-equal, so a NaN result is sent every run.
#include "mp_sdk_audio.h"
#include "power_math.h"

namespace {

namespace power_math = tessel::power_math;

class Float_Power : public MpBase {
public:
  explicit Float_Power(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, pinC_);
  }

  void onPinsChanged() override {
    float a = pinA_.value();
    // -0 and NaN are not below zero and reach pow unchanged.
    double base = power_math::belowZero(a) ? 0.0 : power_math::widen(a);
    // Results beyond the float range round to infinities of their sign.
    pinC_.assignNotEqual(power_math::powAsFloat(base, power_math::widen(pinB_.value())));
  }

private:
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinA_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinB_;
  MpControlPin<float, PIN_DIR_OUT, PIN_DATA_FLOAT> pinC_;
};

const std::int32_t registered = registerProcessor(u"QEL Float Power", &createModule<Float_Power>);

} // namespace
