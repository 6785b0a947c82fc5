// Integer adder: C = A + B in 32-bit two's complement, wrapping on overflow.
#include "mp_sdk_audio.h"

#include <cstdint>

namespace {

class Int_Adder : public MpBase {
public:
  explicit Int_Adder(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, pinC_);
  }

  void onPinsChanged() override {
    // Unsigned addition wraps without undefined behaviour; the low 32 bits are the result.
    std::uint32_t sum =
        static_cast<std::uint32_t>(pinA_.value()) + static_cast<std::uint32_t>(pinB_.value());
    pinC_.assign(static_cast<std::int32_t>(sum));
  }

private:
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> pinA_;
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> pinB_;
  MpControlPin<int, PIN_DIR_OUT, PIN_DATA_INT> pinC_;
};

const std::int32_t registered = registerProcessor(u"QEL Int Adder", &createModule<Int_Adder>);

} // namespace
