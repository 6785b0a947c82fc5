// AND gate on two bool control values.
#include "mp_sdk_audio.h"

namespace {

class Bool_And_Gate : public MpBase {
public:
  explicit Bool_And_Gate(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, output_);
  }

  // Works from both current values, whichever pin changed. When pinA_ is false the result is false
  // and pinB_ is not read.
  void onPinsChanged() override { output_.assign(pinA_.value() ? pinB_.value() : false); }

private:
  MpControlPin<bool, PIN_DIR_IN, PIN_DATA_BOOL> pinA_;
  MpControlPin<bool, PIN_DIR_IN, PIN_DATA_BOOL> pinB_;
  MpControlPin<bool, PIN_DIR_OUT, PIN_DATA_BOOL> output_;
};

// Initialised for its side effect: the registration runs during static initialisation.
const std::int32_t registered =
    registerProcessor(u"QEL Bool AND Gate", &createModule<Bool_And_Gate>);

} // namespace
