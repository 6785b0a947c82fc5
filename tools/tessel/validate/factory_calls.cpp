/*
 * Calls a plug-in factory with the host object that fits the side asked for, and turns result
 * codes into the words that reasons use.
 */
#include "factory_calls.h"
#include "call_watch.h"

namespace tessel::validate {

std::string resultName(std::int32_t r) {
  switch (r) {
  case mp::MP_RESULT_OK:
    return "MP_RESULT_OK";
  case mp::MP_RESULT_FAIL:
    return "MP_RESULT_FAIL";
  case mp::MP_RESULT_NOT_SUPPORTED:
    return "MP_RESULT_NOT_SUPPORTED";
  }
  return std::to_string(r);
}

mp::MpGuid nearly(mp::MpGuid g) {
  // Flipping one bit always changes the byte: 0x00 becomes 0x01, 0xff becomes 0xfe.
  g.data4[7] ^= 0x01;
  return g;
}

void* const untouched = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x5A5A5A50u));

Made make(mp::IMpFactory* f, const std::u16string& id, std::int32_t subType, host::AudioHost& a,
          host::GuiHost& g) {
  // Starting from null would hide the difference between a factory that wrote null and one that
  // wrote nothing.
  void* out = untouched;
  mp::IMpUnknown* hostObject = subType == MP_SUB_TYPE_GUI ? static_cast<mp::IMpUnknown*>(&g)
                                                          : static_cast<mp::IMpUnknown*>(&a);
  WatchedCall watched(Call::MakeInstance);
  std::int32_t r = f->makeInstance(id.c_str(), subType, hostObject, &out);
  return {r, static_cast<mp::IMpUnknown*>(out)};
}

std::int32_t ownSide(const Context& c) {
  return c.target.gui() ? MP_SUB_TYPE_GUI : MP_SUB_TYPE_PROCESSOR;
}

} // namespace tessel::validate
