// The binary contract between the host and every deliverable, and nothing else: the calling
// convention and export macros, identifiers, result and sub-type codes, event records and the
// COM-style interfaces with their slot order. The host side includes this header alone; the
// framework's helpers build on it and never leak into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The host calls every slot and both exports with the Windows x86 standard calling convention.
// Other platforms, 64-bit Windows among them, keep their own convention; layouts stay the same.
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

enum : std::int32_t {
  MP_SUB_TYPE_PROCESSOR = 0,
  MP_SUB_TYPE_GUI = 1,
};

enum : std::int32_t {
  EVENT_PIN_VALUE = 100,
  EVENT_STREAM_ON = 101,
  EVENT_STREAM_OFF = 102,
  EVENT_MIDI = 103,
  EVENT_INITIAL_UPDATE = 104,
};

// Made and owned by the host, valid during one processBlock call.
struct MpEventRecord {
  std::int32_t timeStamp; // sample position in the block
  std::int32_t eventType;
  std::int32_t pinId;
  std::int32_t dataSize;      // payload length in bytes
  std::uint8_t inlineData[4]; // the payload when extraData is null
  std::int32_t reservedWord;  // not read
  const void* extraData;      // the payload when not null
  const MpEventRecord* next;  // null after the last record
};

// Six 32-bit fields, then the two pointers: 32 bytes on x86, 40 on x86-64 (Windows and Linux).
static_assert(offsetof(MpEventRecord, timeStamp) == 0, "event record layout");
static_assert(offsetof(MpEventRecord, eventType) == 4, "event record layout");
static_assert(offsetof(MpEventRecord, pinId) == 8, "event record layout");
static_assert(offsetof(MpEventRecord, dataSize) == 12, "event record layout");
static_assert(offsetof(MpEventRecord, inlineData) == 16, "event record layout");
static_assert(offsetof(MpEventRecord, reservedWord) == 20, "event record layout");
static_assert(offsetof(MpEventRecord, extraData) == 24, "event record layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(MpEventRecord, next) == 28, "event record layout");
static_assert(sizeof(MpEventRecord) == 32, "the host's event record is 32 bytes");
#else
static_assert(offsetof(MpEventRecord, next) == 32, "event record layout");
static_assert(sizeof(MpEventRecord) == 40, "the event record is 40 bytes with 64-bit pointers");
#endif

namespace mp {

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

// A GUI-side module instance, created by the factory under the GUI sub-type.
class IMpUserInterface : public IMpUnknown {
public:
  // Unused by this set: returns MP_RESULT_OK.
  virtual std::int32_t MP_STDCALL reservedSlot3() = 0;
  // Host, any time: stores a value into a pin; the handler does not run.
  virtual std::int32_t MP_STDCALL receivePinValue(std::int32_t pinId, std::int32_t index,
                                                  std::int32_t size, const void* data) = 0;
  // Host, after a value change it reports: runs the pin's handler.
  virtual std::int32_t MP_STDCALL receivePinUpdate(std::int32_t pinId, std::int32_t index) = 0;
  // Unused by this set: returns MP_RESULT_OK.
  virtual std::int32_t MP_STDCALL reservedSlot6(std::int32_t, std::int32_t, std::int32_t) = 0;
  // Unused by this set: returns MP_RESULT_OK.
  virtual std::int32_t MP_STDCALL reservedSlot7() = 0;
  // Unused by this set: returns MP_RESULT_OK.
  virtual std::int32_t MP_STDCALL reservedSlot8(std::int32_t) = 0;

protected:
  ~IMpUserInterface() = default;
};

// The host's audio-side services, asked for by every audio-side module.
class IMpHostAudioLink : public IMpUnknown {
public:
  // Control and MIDI outputs: the value (or MIDI bytes) at a sample position of this block.
  virtual std::int32_t MP_STDCALL sendPinValue(std::int32_t blockPosition, std::int32_t pinId,
                                               std::int32_t size, const void* data) = 0;
  // Audio outputs: from blockPosition on, the output streams (1) or holds a constant (0).
  virtual std::int32_t MP_STDCALL sendPinStreaming(std::int32_t blockPosition, std::int32_t pinId,
                                                   std::int32_t isStreaming) = 0;
  // The pre-sleep routine at the end of a block: no more blocks until there are events.
  virtual std::int32_t MP_STDCALL requestSleep() = 0;
  // Never called.
  virtual std::int32_t MP_STDCALL reservedSlot6() = 0;
  // Block size queries, any time during processing: samples in the current block.
  virtual std::int32_t MP_STDCALL queryBlockSize(std::int32_t* size) = 0;
  // The oscillators, at the start of a block: samples per second.
  virtual std::int32_t MP_STDCALL querySampleRate(float* rate) = 0;

protected:
  ~IMpHostAudioLink() = default;
};

// The host's GUI-side services, asked for by every GUI-side module.
class IMpGuiHostServices : public IMpUnknown {
public:
  // GUI pins, from inside a handler: the pin's new value as bytes, valid during the call.
  virtual std::int32_t MP_STDCALL sendPinValue(std::int32_t pinId, std::int32_t size,
                                               const void* data, std::int32_t index) = 0;

protected:
  ~IMpGuiHostServices() = default;
};

} // namespace mp

// The library's one entry point: hands out the factory as mp::IMpUnknown.
extern "C" MP_EXPORT std::int32_t MP_STDCALL MP_GetFactory(void** object);
