// What the factory and instance checks share: calls into the factory with the host each side
// needs, and result codes named as the reasons name them.
#pragma once

#include "validator.h"

#include <cstdint>
#include <string>

namespace tessel::validate {

// "MP_RESULT_OK", "MP_RESULT_FAIL", "MP_RESULT_NOT_SUPPORTED", or the number.
std::string resultName(std::int32_t r);

// An identifier that differs from a known one in its last byte only.
mp::MpGuid nearly(mp::MpGuid g);

// What an out-parameter holds before a call: a call that leaves it so did not write it.
extern void* const untouched;

// What makeInstance gave: its code, and the object or null (or `untouched`).
struct Made {
  std::int32_t result;
  mp::IMpUnknown* object;
  bool madeOne() const { return object && object != untouched; }
};

// Creates through the factory, handing it the host object of the side asked for.
Made make(mp::IMpFactory* f, const std::u16string& id, std::int32_t subType, host::AudioHost& a,
          host::GuiHost& g);

// The sub-type of the side the description offers.
std::int32_t ownSide(const Context& c);

} // namespace tessel::validate
