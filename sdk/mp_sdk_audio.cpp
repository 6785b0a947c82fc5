#include "mp_sdk_audio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

MpBase::MpBase(mp::IMpUnknown* host) {
  if (host) host->queryInterface(&mp::MP_IID_HOST_AUDIO_LINK, reinterpret_cast<void**>(&host_));
  // Every later output would go through host_: a host without audio services gets a failed
  // makeInstance rather than an instance that crashes in its first block.
  if (!host_) throw std::runtime_error("host Interfaces not supported");
}

MpBase::~MpBase() { host_->release(); }

std::int32_t MpBase::queryInterface(const mp::MpGuid* iid, void** object) {
  return mp::answerQuery(static_cast<mp::IMpPlugin*>(this), mp::MP_IID_PLUGIN, iid, object);
}

std::int32_t MpBase::release() {
  std::int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

std::int32_t MpBase::attachBuffer(std::int32_t pinId, float* buffer) {
  try {
    if (MpPinBase* pin = findPin(pinId)) pin->bindBuffer(buffer);
    return mp::MP_RESULT_OK;
  } catch (...) {
    return mp::MP_RESULT_FAIL;
  }
}

MpPinBase* MpBase::findPin(std::int32_t pinId) const {
  auto it = pins_.find(pinId);
  return it == pins_.end() ? nullptr : it->second;
}

// GCC reads a member pointer as the function it calls for an object; other compilers call
// through the member pointer on every block.
#if defined(__GNUC__) && !defined(__clang__)
#define MP_BINDS_ROUTINES 1
#else
#define MP_BINDS_ROUTINES 0
#endif

static bool isPinEvent(std::int32_t type) { return type >= EVENT_PIN_VALUE && type <= EVENT_MIDI; }

void MpBase::processBlock(std::int32_t count, const MpEventRecord* events) {
  MP_CHECK(count > 0);
  // Nothing lies inside an empty block: touch no sample and hand out no position.
  if (count < 1) return;
  // Most blocks carry no event: one call of the routine, with nothing saved for the walk.
  if (events) return processEvents(count, events);
#if MP_BINDS_ROUTINES
  if (!boundRoutine_) return processEvents(count, nullptr);
  boundRoutine_(this, 0, count);
#else
  (this->*activeRoutine_)(0, count);
#endif
}

#if MP_BINDS_ROUTINES
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
// The compiler's own reading of a member pointer for an object: the function it would call,
// virtual or not, taking the object's address as its first argument. That address needs no
// adjustment when the member pointer carries none, which every single-inheritance module's does.
void MpBase::bindActiveRoutine() {
  struct Representation {
    std::uintptr_t function;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(ProcessRoutine) == sizeof(Representation), "a function and an offset");
  Representation r;
  std::memcpy(&r, &activeRoutine_, sizeof r);
  if (r.adjustment == 0) boundRoutine_ = reinterpret_cast<BoundRoutine>(this->*activeRoutine_);
}
#pragma GCC diagnostic pop
#else
void MpBase::bindActiveRoutine() {}
#endif

void MpBase::processEvents(std::int32_t count, const MpEventRecord* events) {
  // Bound now, while the object is whole: a virtual routine resolves to its final overrider.
  if (!boundRoutine_) bindActiveRoutine();
  std::int32_t pos = 0;
  const MpEventRecord* next_event = events;
  while (next_event) {
    MP_CHECK(next_event->timeStamp < count);
    // A list that breaks the host's rules (time stamps out of order or outside the block) is
    // delivered at the nearest position that keeps every sample inside the block, in order.
    std::int32_t t = next_event->timeStamp;
    if (t > count - 1) t = count - 1;
    if (t < pos) t = pos;
    if (t > pos) {
      (this->*activeRoutine_)(pos, t - pos);
      pos = t;
    }
    blockPos_ = t;
    const MpEventRecord* end = next_event->next;
    while (end && end->timeStamp == next_event->timeStamp)
      end = end->next;
    deliverGroup(next_event, end);
    next_event = end;
  }
  (this->*activeRoutine_)(pos, count - pos);
}

void MpBase::deliverGroup(const MpEventRecord* first, const MpEventRecord* end) {
  bool pinsChanged = false;
  for (const MpEventRecord* e = first; e != end; e = e->next) {
    if (e->eventType >= EVENT_PIN_VALUE && e->eventType <= EVENT_STREAM_OFF) pinsChanged = true;
    if (!isPinEvent(e->eventType)) continue;
    if (MpPinBase* pin = findPin(e->pinId)) pin->beginEvent(e);
  }
  for (const MpEventRecord* e = first; e != end; e = e->next) {
    if (e->eventType == EVENT_INITIAL_UPDATE) {
      onInitialUpdate();
    } else if (isPinEvent(e->eventType)) {
      if (MpPinBase* pin = findPin(e->pinId)) pin->deliverEvent(e);
    }
  }
  if (pinsChanged) onPinsChanged();
  for (const MpEventRecord* e = first; e != end; e = e->next) {
    if (!isPinEvent(e->eventType)) continue;
    if (MpPinBase* pin = findPin(e->pinId)) pin->finishEvent(e);
  }
}

void MpBase::onMidiBytes(std::int32_t, const void*, std::int32_t) {}

void MpBase::onInitialUpdate() {
  for (auto& [id, pin] : pins_)
    if (pin->directionCode() == PIN_DIR_OUT) pin->publishInitial();
}

void MpBase::initializePin(std::int32_t pinId, MpPinBase& pin, EventHandler handler) {
  pin.bind(pinId, this, handler);
  pins_.insert({pinId, &pin});
}

std::int32_t MpBase::getBlockSize() {
  std::int32_t size = 0;
  host_->queryBlockSize(&size);
  return size;
}

float MpBase::getSamplingRate() {
  float rate = 0.0f;
  host_->querySampleRate(&rate);
  return rate;
}

void MpBase::routeMidiEvent(const MpEventRecord* e) {
  MP_CHECK(e->eventType == EVENT_MIDI);
  onMidiBytes(e->pinId, eventPayload(e), eventPayloadSize(e));
}
