// Float adder: C = A + B in single precision. A NaN sum counts as no change: it is neither
// stored nor sent, and C keeps the last value it sent.
#include "mp_sdk_audio.h"

namespace {

class Float_Adder : public MpBase {
public:
  explicit Float_Adder(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, pinC_);
  }

  void onPinsChanged() override { pinC_.assign(pinA_.value() + pinB_.value()); }

private:
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinA_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> pinB_;
  MpControlPin<float, PIN_DIR_OUT, PIN_DATA_FLOAT> pinC_;
};

const std::int32_t registered = registerProcessor(u"QEL Float Adder", &createModule<Float_Adder>);

} // namespace
