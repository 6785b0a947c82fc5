/*
 * Links a GUI module to its host: pin calls are looked up by id, with values and updates arriving
 * separately, so a handler works on whatever its pin holds by then.
 */
#include "gui_framework.h"

#include <stdexcept>

MpGuiBase::MpGuiBase(mp::IMpUnknown* host) {
  if (host) host->queryInterface(&mp::MP_IID_GUI_HOST_SERVICES, reinterpret_cast<void**>(&host_));
  // A null host and a failed query both leave host_ null; throwing here lets MpGuiPin::assign use
  // host() unchecked.
  if (!host_) throw std::runtime_error("host Interfaces not supported");
}

std::int32_t MpGuiBase::queryInterface(const mp::MpGuid* iid, void** object) {
  return mp::answerQuery(static_cast<mp::IMpUserInterface*>(this), mp::MP_IID_USER_INTERFACE, iid,
                         object);
}

std::int32_t MpGuiBase::release() {
  // The count starts at 0, so an addRef must come first; the local copy stays readable after the
  // delete.
  std::int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

std::int32_t MpGuiBase::receivePinValue(std::int32_t pinId, std::int32_t index, std::int32_t size,
                                        const void* data) {
  auto it = pins_.find(pinId);
  if (it == pins_.end()) return mp::MP_RESULT_FAIL;
  // A string value allocates; nothing may be thrown across the boundary.
  try {
    it->second->setValueRaw(index, size, data);
  } catch (...) {
    return mp::MP_RESULT_FAIL;
  }
  return mp::MP_RESULT_OK;
}

std::int32_t MpGuiBase::receivePinUpdate(std::int32_t pinId, std::int32_t index) {
  auto it = pins_.find(pinId);
  if (it == pins_.end()) return mp::MP_RESULT_FAIL;
  // Handlers assign strings and read files: whatever they throw ends here.
  try {
    it->second->invokeHandler(index);
  } catch (...) {
    return mp::MP_RESULT_FAIL;
  }
  return mp::MP_RESULT_OK;
}
