// Float multiplier: C = A × B in single precision. The change test is IEEE not-equal, so a NaN
// product is sent on every run while it lasts.
#include "mp_sdk_audio.h"

namespace {

class Float_Mult : public MpBase {
public:
  explicit Float_Mult(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, pinC_);
  }

  void onPinsChanged() override { pinC_.assignNotEqual(pinA_.value() * pinB_.value()); }

private:
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinA_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinB_;
  MpControlPin<float, PIN_DIR_OUT, PIN_DATA_FLOAT> pinC_;
};

const std::int32_t registered = registerProcessor(u"QEL Float Mult", &createModule<Float_Mult>);

} // namespace
