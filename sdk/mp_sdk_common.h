// The framework part every deliverable shares: the checks of the checked builds, the query rule
// of the objects handed to the host, and the factory with its registry of module creators.
#pragma once

#include "mp_factory_constants.h"
#include "mp_interfaces.h"

#include <map>
#include <string>

// Programming-error checks. A checked build stops the process with the text of the failed
// expression; an unchecked build compiles them away without evaluating them.
#ifdef MP_CHECKS
#define MP_CHECK(expr) ((expr) ? (void)0 : ::mp::checkFailed(#expr, __FILE__, __LINE__))
#else
#define MP_CHECK(expr) ((void)0)
#endif

namespace mp {

[[noreturn]] void checkFailed(const char* text, const char* file, int line);

// The query rule of every object here: IMpUnknown and its one interface, always at the same
// address; anything else gives null and MP_RESULT_NOT_SUPPORTED.
template <class Interface>
std::int32_t answerQuery(Interface* self, const MpGuid& own, const MpGuid* iid, void** object) {
  if (!object) return MP_RESULT_NOT_SUPPORTED;
  if (iid && (*iid == MP_IID_UNKNOWN || *iid == own)) {
    *object = self;
    self->addRef();
    return MP_RESULT_OK;
  }
  *object = nullptr;
  return MP_RESULT_NOT_SUPPORTED;
}

} // namespace mp

// Makes a new module object for the host object given; the result is its IMpUnknown address.
typedef mp::IMpUnknown* (*ModuleCreator)(mp::IMpUnknown* host);

struct RegistryEntry {
  std::u16string id;
  ModuleCreator processorCreator = nullptr;
  ModuleCreator guiCreator = nullptr;
};

// The library's one factory; deleted only by the library itself, as an MpFactory.
class MpFactory final : public mp::IMpFactory {
public:
  MpFactory() = default;
  MpFactory(const MpFactory&) = delete;
  MpFactory& operator=(const MpFactory&) = delete;
  ~MpFactory();

  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return mp::MP_FACTORY_ADD_REF_COUNT; }
  std::int32_t MP_STDCALL release() override { return mp::MP_FACTORY_RELEASE_COUNT; }
  std::int32_t MP_STDCALL makeInstance(const char16_t* id, std::int32_t subType,
                                       mp::IMpUnknown* host, void** object) override;
  std::int32_t MP_STDCALL describeBuild(std::int32_t* version, std::int32_t unused,
                                        char16_t* text) override;

  RegistryEntry* findOrAddEntry(const char16_t* id);

private:
  std::map<std::u16string, RegistryEntry*> registry_;
};

MpFactory* theFactory();
std::int32_t registerModule(const char16_t* id, std::int32_t subType, ModuleCreator creator);
std::int32_t registerProcessor(const char16_t* id, ModuleCreator creator);
std::int32_t registerGui(const char16_t* id, ModuleCreator creator);

// The creator every module registers: `registerProcessor(u"QEL ...", &createModule<Cls>)`.
template <class Module> mp::IMpUnknown* createModule(mp::IMpUnknown* host) {
  return new Module(host);
}
