// The audio side: the module base and its pins.
#pragma once

#include "mp_interfaces.h"
#include "mp_samplewise.h"
#include "mp_sdk_common.h"

enum : std::int32_t {
  PIN_DATA_MIDI = 2,
  PIN_DATA_BOOL = 4,
  PIN_DATA_AUDIO = 5,
  PIN_DATA_FLOAT = 6,
  PIN_DATA_INT = 8,
};

enum : std::int32_t {
  PIN_DIR_IN = 0,
  PIN_DIR_OUT = 1,
};

// Where an event's payload is, and how many of its bytes may be handed on: an inline payload
// never extends past the record's own four bytes, whatever dataSize claims.
inline const void* eventPayload(const MpEventRecord* e) {
  return e->extraData ? e->extraData : e->inlineData;
}
inline std::int32_t eventPayloadSize(const MpEventRecord* e) {
  if (e->dataSize < 0) return 0;
  if (!e->extraData && e->dataSize > 4) return 4;
  return e->dataSize;
}

class MpBase;
class MpPinBase;

typedef void (MpBase::*ProcessRoutine)(int start, int frames);
typedef void (MpBase::*EventHandler)(const MpEventRecord* e);

class MpBase : public mp::IMpPlugin {
public:
  explicit MpBase(mp::IMpUnknown* host);
  MpBase(const MpBase&) = delete;
  MpBase& operator=(const MpBase&) = delete;

  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return ++refCount_; }
  std::int32_t MP_STDCALL release() override;
  std::int32_t MP_STDCALL activate() override { return mp::MP_RESULT_OK; }
  std::int32_t MP_STDCALL attachBuffer(std::int32_t pinId, float* buffer) override;
  void MP_STDCALL processBlock(std::int32_t count, const MpEventRecord* events) override;
  std::int32_t MP_STDCALL auxiliaryCall(std::int32_t, std::int32_t, std::int32_t) override {
    return mp::MP_RESULT_OK;
  }
  virtual ~MpBase();

  // Hooks for module classes.
  virtual void onMidiBytes(std::int32_t pinId, const void* bytes, std::int32_t size);
  virtual void onPinsChanged() {}
  virtual void onInitialUpdate();

  void initializePin(std::int32_t pinId, MpPinBase& pin, EventHandler handler = nullptr);
  template <class Module>
  void initializePin(std::int32_t pinId, MpPinBase& pin,
                     void (Module::*handler)(const MpEventRecord*)) {
    initializePin(pinId, pin, static_cast<EventHandler>(handler));
  }
  void setProcessRoutine(ProcessRoutine func);
  template <class Module> void setProcessRoutine(void (Module::*func)(int, int)) {
    setProcessRoutine(static_cast<ProcessRoutine>(func));
  }
  void allowSleep(bool isOkToSleep);
  std::int32_t getBlockSize();
  float getSamplingRate();
  std::int32_t blockPos() const { return blockPos_; }

  void subProcessPreSleep(int start, int frames);
  void subProcessIdle(int, int) {}
  void routeMidiEvent(const MpEventRecord* e);

  // For pins: what they report to the module and what they send to the host through it.
  // An audio input's streaming flag changed to isStreaming.
  void inputStreamingChanged(bool isStreaming);
  // An audio output declared its state from blockPosition on; changed: its flag flipped.
  void outputStreamingDeclared(std::int32_t pinId, std::int32_t blockPosition, bool isStreaming,
                               bool changed);
  // A control or MIDI output's bytes at a sample position of this block.
  void sendPinValue(std::int32_t blockPosition, std::int32_t pinId, std::int32_t size,
                    const void* data) {
    host_->sendPinValue(blockPosition, pinId, size, data);
  }

private:
  // Who decides whether the module may sleep once its countdown has run out.
  enum SleepMode : std::int32_t {
    MP_SLEEP_AUTOMATIC = -1, // the pins: it may sleep while none of them streams
    MP_SLEEP_STAY_AWAKE = 0, // the module, through allowSleep(false)
    MP_SLEEP_ALLOWED = 1,    // the module, through allowSleep(true)
  };

  MpPinBase* findPin(std::int32_t pinId) const;
  // The block split at its events' time stamps; kept out of processBlock's own code.
  [[gnu::noinline]] void processEvents(std::int32_t count, const MpEventRecord* events);
  void setActiveRoutine(ProcessRoutine func) {
    activeRoutine_ = func;
    boundRoutine_ = nullptr;
  }
  void bindActiveRoutine();
  void deliverGroup(const MpEventRecord* first, const MpEventRecord* end);
  bool maySleep() const;
  void chooseRoutine(bool restartCountdown);

  std::int32_t refCount_ = 0;
  mp::IMpHostAudioLink* host_ = nullptr;
  std::map<std::int32_t, MpPinBase*> pins_;
  ProcessRoutine activeRoutine_ = &MpBase::subProcessPreSleep;
  // activeRoutine_ as a plain function of this object, for the blocks without events, where a
  // call through the member pointer would first have to find the function and the object's
  // adjusted address; null until such a block binds it, after every change of activeRoutine_.
#if defined(_WIN32) && defined(__i386__)
  typedef void(__attribute__((thiscall)) * BoundRoutine)(MpBase*, int, int);
#else
  typedef void (*BoundRoutine)(MpBase*, int, int);
#endif
  BoundRoutine boundRoutine_ = nullptr;
  ProcessRoutine moduleRoutine_ = &MpBase::subProcessIdle;
  std::int32_t blockPos_ = 0;
  std::int32_t sleepCountdown_ = 0;
  std::int32_t streamingPins_ = 0;
  SleepMode sleepMode_ = MP_SLEEP_AUTOMATIC;
};

#include "mp_sdk_pins.h"
