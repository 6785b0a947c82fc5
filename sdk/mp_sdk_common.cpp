/*
 * Keeps the library's one factory and turns a module identifier and sub-type into a new object.
 * Registration fills a map from identifier to creators through theFactory, which makes the factory
 * on first use. The host then enters through MP_GetFactory and calls makeInstance, which looks up
 * the creator and runs it. The factory owns the map's entries and is deleted with them at unload.
 */
#include "mp_sdk_common.h"

#include <cstdio>
#include <cstdlib>

namespace mp {

void checkFailed(const char* text, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, text);
  std::fflush(stderr);
  std::abort();
}

} // namespace mp

namespace {

// Null before any dynamic initialiser runs, so static initialisers in other source files may
// register modules in any order.
MpFactory* factory = nullptr;

// Deletes the factory when the library is unloaded. Module objects still alive never refer to it.
struct FactoryReaper {
  ~FactoryReaper() {
    delete theFactory();
    factory = nullptr;
  }
} reaper;

} // namespace

MpFactory* theFactory() {
  if (!factory) factory = new MpFactory();
  return factory;
}

std::int32_t MpFactory::queryInterface(const mp::MpGuid* iid, void** object) {
  return mp::answerQuery(static_cast<mp::IMpFactory*>(this), mp::MP_IID_FACTORY, iid, object);
}

std::int32_t MpFactory::makeInstance(const char16_t* id, std::int32_t subType, mp::IMpUnknown* host,
                                     void** object) {
  if (!object) return mp::MP_RESULT_FAIL;
  *object = nullptr;
  if (!id) return mp::MP_RESULT_NOT_SUPPORTED;
  auto it = registry_.find(id);
  if (it == registry_.end()) return mp::MP_RESULT_NOT_SUPPORTED;
  ModuleCreator creator = nullptr;
  if (subType == MP_SUB_TYPE_PROCESSOR) {
    creator = it->second->processorCreator;
  } else if (subType == MP_SUB_TYPE_GUI) {
    creator = it->second->guiCreator;
  }
  // An identifier registered for audio only has a null guiCreator, so sub-type 1 ends here, as
  // does an unknown sub-type such as 2.
  if (!creator) return mp::MP_RESULT_NOT_SUPPORTED;
  mp::IMpUnknown* made = nullptr;
  try {
    made = creator(host);
  } catch (...) {
    // No exception may cross the binary interface. A module constructor that throws, as MpBase
    // does for a host without audio services, leaves the host a null object.
    return mp::MP_RESULT_FAIL;
  }
  *object = made;
  // An MpBase object starts at count 0; this makes it 1, the host's own reference, so one matching
  // release deletes it.
  made->addRef();
  return mp::MP_RESULT_OK;
}

std::int32_t MpFactory::describeBuild(std::int32_t* version, std::int32_t, char16_t* text) {
  // The text is written whole: the host's buffer holds at least 19 units.
  if (version) *version = mp::MP_FACTORY_VERSION;
  // sizeof counts bytes, terminator included: 19 units of 2 bytes, 38 in all.
  if (text) std::memcpy(text, mp::MP_FACTORY_BUILD_TEXT, sizeof(mp::MP_FACTORY_BUILD_TEXT));
  return mp::MP_RESULT_OK;
}

MpFactory::~MpFactory() {
  for (auto& [id, entry] : registry_)
    delete entry;
}

// Both sub-types of one identifier share an entry, so the second registration finds the first
// one's.
RegistryEntry* MpFactory::findOrAddEntry(const char16_t* id) {
  std::u16string key(id);
  auto it = registry_.find(key);
  if (it != registry_.end()) return it->second;
  auto* entry = new RegistryEntry{key, nullptr, nullptr};
  [[maybe_unused]] auto res = registry_.insert({key, entry});
  MP_CHECK(res.second);
  return entry;
}

std::int32_t registerModule(const char16_t* id, std::int32_t subType, ModuleCreator creator) {
  RegistryEntry* entry = theFactory()->findOrAddEntry(id);
  if (subType == MP_SUB_TYPE_PROCESSOR) {
    entry->processorCreator = creator;
  } else {
    MP_CHECK(subType == MP_SUB_TYPE_GUI);
    entry->guiCreator = creator;
  }
  return 0;
}

std::int32_t registerProcessor(const char16_t* id, ModuleCreator creator) {
  return registerModule(id, MP_SUB_TYPE_PROCESSOR, creator);
}

std::int32_t registerGui(const char16_t* id, ModuleCreator creator) {
  return registerModule(id, MP_SUB_TYPE_GUI, creator);
}

extern "C" MP_EXPORT std::int32_t MP_STDCALL MP_GetFactory(void** object) {
  return theFactory()->queryInterface(&mp::MP_IID_UNKNOWN, object);
}

#if defined(_WIN32)
// Nothing to set up or tear down here: the static initialisers and the reaper do it.
extern "C" int MP_STDCALL DllMain(void*, unsigned long, void*) { return 1; }
#endif
