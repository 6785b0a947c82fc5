// Passes Value (TRUE) or Value (FALSE) on according to Switch. The change test is IEEE
// not-equal, so a selected NaN is sent on every run while it stays selected.
#include "mp_sdk_audio.h"

namespace {

class Float_Switch : public MpBase {
public:
  explicit Float_Switch(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, value_);
    initializePin(1, switch_);
    initializePin(2, valueTrue_);
    initializePin(3, valueFalse_);
  }

  void onPinsChanged() override {
    value_.assignNotEqual(switch_.value() ? valueTrue_.value() : valueFalse_.value());
  }

private:
  MpControlPin<float, PIN_DIR_OUT, PIN_DATA_FLOAT> value_;
  MpControlPin<bool, PIN_DIR_IN, PIN_DATA_BOOL> switch_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> valueTrue_;
  MpControlPin<float, PIN_DIR_IN, PIN_DATA_FLOAT> valueFalse_;
};

const std::int32_t registered = registerProcessor(u"QEL Float Switch", &createModule<Float_Switch>);

} // namespace
