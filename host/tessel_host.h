// Plays the host's part for tests and tools: loads a deliverable, creates instances through
// MP_GetFactory only, drives them through the binary interfaces, and records what they send.
#pragma once

#include "mp_interfaces.h"
#include "utf16.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace tessel::host {

// The folder of the running program: tests and tools find the build's plugins beside it.
std::filesystem::path executableDir();

// A loaded deliverable. Holds the factory that MP_GetFactory hands out.
class Library {
public:
  // Throws std::runtime_error when the file does not load or lacks MP_GetFactory.
  explicit Library(const std::filesystem::path& file);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Calls the export itself, as the host does.
  std::int32_t getFactory(void** object) const;
  // The factory as mp::IMpFactory (asked for once at load).
  mp::IMpFactory* factory() const { return factory_; }
  const std::filesystem::path& path() const { return path_; }

private:
  void unload();
  std::filesystem::path path_;
  void* handle_ = nullptr;
  std::int32_t(MP_STDCALL* getFactory_)(void**) = nullptr;
  mp::IMpFactory* factory_ = nullptr;
};

// One thing an audio-side module told the host.
struct HostMessage {
  enum Kind { Value, Streaming, Sleep };
  Kind kind;
  int block;                       // index of the processBlock call it came in
  std::int32_t position = 0;       // sample position (Value, Streaming)
  std::int32_t pinId = 0;          // Value, Streaming
  std::vector<std::uint8_t> bytes; // Value
  bool streaming = false;          // Streaming

  float asFloat() const;
  std::int32_t asInt() const;
  bool asBool() const;
};

// The host's audio services. The object belongs to its creator and outlives the instances
// given it; reference counts are tracked so tests can check they balance.
class AudioHost : public mp::IMpHostAudioLink {
public:
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return ++refs; }
  std::int32_t MP_STDCALL release() override { return --refs; }
  std::int32_t MP_STDCALL sendPinValue(std::int32_t blockPosition, std::int32_t pinId,
                                       std::int32_t size, const void* data) override;
  std::int32_t MP_STDCALL sendPinStreaming(std::int32_t blockPosition, std::int32_t pinId,
                                           std::int32_t isStreaming) override;
  std::int32_t MP_STDCALL requestSleep() override;
  std::int32_t MP_STDCALL reservedSlot6() override { return mp::MP_RESULT_OK; }
  std::int32_t MP_STDCALL queryBlockSize(std::int32_t* size) override;
  std::int32_t MP_STDCALL querySampleRate(float* rate) override;

  std::vector<HostMessage> messages;
  bool record = true; // false: count messages without storing them (no allocation)
  long unrecorded = 0;
  std::int32_t blockSize = 64;
  float sampleRate = 44100.0f;
  int block = 0; // index of the current block; AudioInstance::process advances it
  int refs = 0;  // references held by modules
  bool offerAudioLink = true;

  std::vector<HostMessage> take(); // the messages so far, clearing them
};

// The host's GUI services: records every sendPinValue.
class GuiHost : public mp::IMpGuiHostServices {
public:
  struct Sent {
    std::int32_t pinId;
    std::vector<std::uint8_t> bytes;
    std::int32_t index;
    float asFloat() const;
    std::int32_t asInt() const;
    bool asBool() const;
    std::u16string asString() const;
  };
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return ++refs; }
  std::int32_t MP_STDCALL release() override { return --refs; }
  std::int32_t MP_STDCALL sendPinValue(std::int32_t pinId, std::int32_t size, const void* data,
                                       std::int32_t index) override;

  std::vector<Sent> sent;
  int refs = 0;
  bool offerServices = true;

  std::vector<Sent> take();
};

// An event list as the host passes it: records linked in the order added (tests may break the
// host's ordering rules on purpose). Records and payloads stay put while the list lives.
class EventList {
public:
  EventList& value(std::int32_t time, std::int32_t pinId, float v);
  EventList& value(std::int32_t time, std::int32_t pinId, std::int32_t v);
  EventList& value(std::int32_t time, std::int32_t pinId, bool v); // one byte, as bool pins hold
  EventList& streaming(std::int32_t time, std::int32_t pinId, bool on);
  EventList& midi(std::int32_t time, std::int32_t pinId, const std::vector<std::uint8_t>& bytes);
  EventList& initialUpdate(std::int32_t time);
  // Any record: the payload goes inline when it fits in four bytes, else behind extraData.
  EventList& raw(std::int32_t time, std::int32_t type, std::int32_t pinId,
                 const std::vector<std::uint8_t>& payload);
  // A record exactly as given, for host-rule breaking tests.
  EventList& record(const MpEventRecord& r);

  const MpEventRecord* head() const { return records_.empty() ? nullptr : &records_.front(); }
  bool empty() const { return records_.empty(); }
  void clear();

private:
  MpEventRecord& append(std::int32_t time, std::int32_t type, std::int32_t pinId);
  std::deque<MpEventRecord> records_;
  std::deque<std::vector<std::uint8_t>> payloads_;
};

// An audio-side instance made through the factory under the audio sub-type.
class AudioInstance {
public:
  // Throws std::runtime_error when makeInstance fails.
  AudioInstance(const Library& lib, const std::u16string& id, AudioHost& host);
  ~AudioInstance();
  AudioInstance(const AudioInstance&) = delete;
  AudioInstance& operator=(const AudioInstance&) = delete;

  mp::IMpPlugin* plugin() const { return plugin_; }
  std::int32_t attach(std::int32_t pinId, float* buffer) {
    return plugin_->attachBuffer(pinId, buffer);
  }
  // One block: tells the host object the block size, then calls processBlock.
  void process(std::int32_t count, const EventList* events = nullptr);
  void process(std::int32_t count, const EventList& events) { process(count, &events); }

private:
  AudioHost& host_;
  mp::IMpPlugin* plugin_ = nullptr;
};

// A GUI-side instance made through the factory under the GUI sub-type.
class GuiInstance {
public:
  GuiInstance(const Library& lib, const std::u16string& id, GuiHost& host);
  ~GuiInstance();
  GuiInstance(const GuiInstance&) = delete;
  GuiInstance& operator=(const GuiInstance&) = delete;

  mp::IMpUserInterface* ui() const { return ui_; }
  std::int32_t setValue(std::int32_t pinId, std::int32_t v);
  std::int32_t setValue(std::int32_t pinId, float v);
  std::int32_t setValue(std::int32_t pinId, bool v);
  std::int32_t setValue(std::int32_t pinId, const std::u16string& v);
  std::int32_t setRaw(std::int32_t pinId, const void* data, std::int32_t size);
  std::int32_t update(std::int32_t pinId);

private:
  mp::IMpUserInterface* ui_ = nullptr;
};

} // namespace tessel::host
