// The binary contract shared by every deliverable and the host: identifiers, result codes, the
// COM-style interfaces, the factory with its registry, and the checks of the checked builds.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

// The host calls every slot and both exports with the Windows x86 standard calling convention.
// Other platforms keep their own convention; layouts stay the same.
#if defined(_WIN32) && !defined(_WIN64)
#define MP_STDCALL __stdcall
#else
#define MP_STDCALL
#endif

#if defined(_WIN32)
#define MP_EXPORT
#else
#define MP_EXPORT __attribute__((visibility("default")))
#endif

// Programming-error checks. A checked build stops the process with the text of the failed
// expression; an unchecked build compiles them away without evaluating them.
#ifdef MP_CHECKS
#define MP_CHECK(expr) ((expr) ? (void)0 : ::mp::checkFailed(#expr, __FILE__, __LINE__))
#else
#define MP_CHECK(expr) ((void)0)
#endif

struct MpEventRecord;

namespace mp {

[[noreturn]] void checkFailed(const char* text, const char* file, int line);

// 16-byte interface identifier, compared on all 16 bytes.
struct MpGuid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(MpGuid) == 16, "the host compares identifiers as 16-byte records");

inline bool operator==(const MpGuid& a, const MpGuid& b) {
  return std::memcmp(&a, &b, sizeof(MpGuid)) == 0;
}
inline bool operator!=(const MpGuid& a, const MpGuid& b) { return !(a == b); }

inline constexpr MpGuid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr MpGuid MP_IID_PLUGIN = {
    0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
inline constexpr MpGuid MP_IID_FACTORY = {
    0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
inline constexpr MpGuid MP_IID_USER_INTERFACE = {
    0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
inline constexpr MpGuid MP_IID_HOST_AUDIO_LINK = {
    0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
inline constexpr MpGuid MP_IID_GUI_HOST_SERVICES = {
    0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};

enum : std::int32_t {
  MP_RESULT_OK = 0,
  MP_RESULT_FAIL = -1,
  MP_RESULT_NOT_SUPPORTED = -2,
};

// Base of every object that crosses the boundary; COM IUnknown layout. Objects are destroyed
// through their own release, never through an interface pointer, so no virtual destructor here
// (it would add slots the host does not expect).
class IMpUnknown {
public:
  // Any holder of the object, any time: writes this object for a known identifier and adds a
  // reference, else writes null and returns MP_RESULT_NOT_SUPPORTED.
  virtual std::int32_t MP_STDCALL queryInterface(const MpGuid* iid, void** object) = 0;
  // Any holder taking a reference: returns the new count.
  virtual std::int32_t MP_STDCALL addRef() = 0;
  // Any holder dropping a reference: returns the new count; at 0 the object deletes itself.
  virtual std::int32_t MP_STDCALL release() = 0;

protected:
  ~IMpUnknown() = default;
};

// The library's factory, obtained by the host through MP_GetFactory.
class IMpFactory : public IMpUnknown {
public:
  // Host, to create a module: identifier, sub-type (0 audio, 1 GUI), host object, out-parameter.
  virtual std::int32_t MP_STDCALL makeInstance(const char16_t* id, std::int32_t subType,
                                               IMpUnknown* host, void** object) = 0;
  // Host, once after loading: writes the framework version and a build text of 19 units.
  virtual std::int32_t MP_STDCALL describeBuild(std::int32_t* version, std::int32_t unused,
                                                char16_t* text) = 0;

protected:
  ~IMpFactory() = default;
};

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

// An audio-side module instance.
class IMpPlugin : public IMpUnknown {
public:
  // Host, when it starts using the instance: does nothing.
  virtual std::int32_t MP_STDCALL activate() = 0;
  // Host, before a block: hands an audio pin its sample buffer for the coming blocks.
  virtual std::int32_t MP_STDCALL attachBuffer(std::int32_t pinId, float* buffer) = 0;
  // Host, once per block on its audio thread: count samples, events in time-stamp order.
  virtual void MP_STDCALL processBlock(std::int32_t count, const ::MpEventRecord* events) = 0;
  // Host, at its own discretion: ignored.
  virtual std::int32_t MP_STDCALL auxiliaryCall(std::int32_t a, std::int32_t b, std::int32_t c) = 0;

protected:
  ~IMpPlugin() = default;
};

} // namespace mp

enum : std::int32_t {
  MP_SUB_TYPE_PROCESSOR = 0,
  MP_SUB_TYPE_GUI = 1,
};

// Makes a new module object for the host object given; the result is its IMpUnknown address.
typedef mp::IMpUnknown* (*ModuleCreator)(mp::IMpUnknown* host);

struct RegistryEntry {
  std::u16string id;
  ModuleCreator processorCreator = nullptr;
  ModuleCreator guiCreator = nullptr;
};

class MpFactory : public mp::IMpFactory {
public:
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return 16; }
  std::int32_t MP_STDCALL release() override { return 1; }
  std::int32_t MP_STDCALL makeInstance(const char16_t* id, std::int32_t subType,
                                       mp::IMpUnknown* host, void** object) override;
  std::int32_t MP_STDCALL describeBuild(std::int32_t* version, std::int32_t unused,
                                        char16_t* text) override;
  virtual ~MpFactory();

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

extern "C" MP_EXPORT std::int32_t MP_STDCALL MP_GetFactory(void** object);
