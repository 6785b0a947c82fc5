// Integer multiplier: C = the low 32 bits of A × B, as a signed 32-bit integer.
#include "mp_sdk_audio.h"

#include <cstdint>

namespace {

class Int_Mult : public MpBase {
public:
  explicit Int_Mult(mp::IMpUnknown* host) : MpBase(host) {
    initializePin(0, pinA_);
    initializePin(1, pinB_);
    initializePin(2, pinC_);
  }

  void onPinsChanged() override {
    // Unsigned multiplication wraps without undefined behaviour and gives the same low 32 bits
    // as the signed product.
    std::uint32_t product =
        static_cast<std::uint32_t>(pinA_.value()) * static_cast<std::uint32_t>(pinB_.value());
    pinC_.assign(static_cast<std::int32_t>(product));
  }

private:
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> pinA_;
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> pinB_;
  MpControlPin<int, PIN_DIR_OUT, PIN_DATA_INT> pinC_;
};

const std::int32_t registered = registerProcessor(u"QEL Int Mult", &createModule<Int_Mult>);

} // namespace
