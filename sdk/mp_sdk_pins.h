// Audio-side pins: members of their module, bound to description pin ids in its constructor.
#pragma once

// The pins call into their module's base, whose header ends by including this one: either may
// be included first.
#include "mp_sdk_audio.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

class MpPinBase {
public:
  MpPinBase() = default;
  MpPinBase(const MpPinBase&) = delete;
  MpPinBase& operator=(const MpPinBase&) = delete;
  virtual ~MpPinBase() = default;

  virtual void bindBuffer(float* buffer) = 0;
  // The three delivery passes of one time-stamp group (see MpBase::processBlock).
  virtual void beginEvent(const MpEventRecord*) {}
  void deliverEvent(const MpEventRecord* e) {
    if (handler_) (plugin_->*handler_)(e);
  }
  virtual void finishEvent(const MpEventRecord*) {}
  virtual std::int32_t datatypeCode() const = 0;
  virtual std::int32_t directionCode() const = 0;
  virtual EventHandler defaultHandler() = 0;
  // Initial update: outputs publish their state.
  virtual void publishInitial() = 0;

  void bind(std::int32_t id, MpBase* plugin, EventHandler handler) {
    MP_CHECK(id_ == -1 && "pin initialized twice?");
    id_ = id;
    plugin_ = plugin;
    handler_ = handler;
    if (!handler_ && directionCode() == PIN_DIR_IN) handler_ = defaultHandler();
  }
  std::int32_t id() const { return id_; }

protected:
  std::int32_t id_ = -1;
  MpBase* plugin_ = nullptr;
  EventHandler handler_ = nullptr;
};

template <int d> class MpAudioPin : public MpPinBase {
  static_assert(d == PIN_DIR_IN || d == PIN_DIR_OUT, "direction is 0 (in) or 1 (out)");

public:
  void bindBuffer(float* buffer) override { buffer_ = buffer; }
  void beginEvent(const MpEventRecord* e) override {
    if constexpr (d == PIN_DIR_OUT) {
      MP_CHECK(false && "illegal call on output pins");
    } else if (e->eventType == EVENT_STREAM_ON || e->eventType == EVENT_STREAM_OFF) {
      streamingEvent_ = true;
      bool on = e->eventType == EVENT_STREAM_ON;
      if (on == streaming_) return;
      streaming_ = on;
      plugin_->inputStreamingChanged(on);
    }
  }
  void finishEvent(const MpEventRecord* e) override {
    if (e->eventType == EVENT_STREAM_ON || e->eventType == EVENT_STREAM_OFF)
      streamingEvent_ = false;
  }
  std::int32_t datatypeCode() const override { return PIN_DATA_AUDIO; }
  std::int32_t directionCode() const override { return d; }
  EventHandler defaultHandler() override { return nullptr; }
  void publishInitial() override {
    if constexpr (d == PIN_DIR_OUT) {
      declareStreaming(true, -1);
    } else {
      MP_CHECK(false);
    }
  }
  void setValueRaw(std::int32_t, const void*) {
    MP_CHECK(false && "Audio-rate pins_ don't support setValueRaw");
  }

  float* buffer() const { return buffer_; }
  // Input: last state the host reported. Output: last state the module declared.
  bool streaming() const { return streaming_; }
  // Input: a streaming event for this pin is being handled in the current group.
  bool streamingChanged() const {
    static_assert(d == PIN_DIR_IN, "only inputs receive streaming events");
    return streamingEvent_;
  }
  // Input sample at bufferPos; a negative position means the time stamp being handled.
  float valueAt(std::int32_t bufferPos = -1) const {
    static_assert(d == PIN_DIR_IN, "only inputs are read");
    if (bufferPos < 0) bufferPos = plugin_->blockPos();
    MP_CHECK(bufferPos < plugin_->getBlockSize() && "ERROR: Don't access past end of buffer");
    return buffer_[bufferPos];
  }
  void declareStreaming(bool isStreaming, std::int32_t blockPosition = -1) {
    static_assert(d == PIN_DIR_OUT, "only outputs declare streaming");
    MP_CHECK(plugin_ && "Don't forget initializePin() in your DSP class constructor for each pin");
    bool changed = streaming_ != isStreaming;
    streaming_ = isStreaming;
    if (blockPosition == -1) blockPosition = plugin_->blockPos();
    MP_CHECK(blockPosition >= 0 && blockPosition < plugin_->getBlockSize() &&
             "block posistion must be within current block");
    plugin_->outputStreamingDeclared(id_, blockPosition, isStreaming, changed);
  }

private:
  float* buffer_ = nullptr;
  bool streaming_ = false;
  bool streamingEvent_ = false;
};

template <class T, int code> class MpControlPinBase : public MpPinBase {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float>,
                "control pins carry bool, int or float");

public:
  void bindBuffer(float*) override { MP_CHECK(false && "Control-rate pins_ don't have a buffer"); }
  void beginEvent(const MpEventRecord* e) override {
    if (e->eventType != EVENT_PIN_VALUE) return;
    setValueRaw(e->dataSize, eventPayload(e));
    changed_ = true;
  }
  void finishEvent(const MpEventRecord* e) override {
    if (e->eventType == EVENT_PIN_VALUE) changed_ = false;
  }
  std::int32_t datatypeCode() const override { return code; }
  EventHandler defaultHandler() override { return nullptr; }
  void publishInitial() override {
    plugin_->sendPinValue(plugin_->blockPos(), id_, valueSize(), valuePointer());
  }
  // Reads at most the value's own width, and never writes beyond it: a payload of the wrong
  // size leaves an int or float as it was, an empty one leaves a bool as it was.
  void setValueRaw(std::int32_t size, const void* bytes) {
    if constexpr (std::is_same_v<T, bool>) {
      if (size == 4) {
        std::int32_t v;
        std::memcpy(&v, bytes, 4);
        value_ = v != 0;
      } else if (size >= 1) {
        value_ = *static_cast<const std::uint8_t*>(bytes) != 0;
      }
    } else {
      MP_CHECK(size == sizeof(T) && "check pin datatype matches XML");
      if (size == sizeof(T)) std::memcpy(&value_, bytes, sizeof(T));
    }
  }
  std::int32_t valueSize() const { return sizeof(T); }
  const void* valuePointer() const { return &value_; }

  T value() const {
    MP_CHECK(id_ != -1 && "remember initializePin() in constructor?");
    return value_;
  }
  // A value event for this pin is being handled in the current group.
  bool changed() const { return changed_; }
  // Stores and sends a value that differs from the one held. A float NaN counts as no change:
  // it is neither stored nor sent.
  void assign(T newValue) {
    if constexpr (std::is_same_v<T, float>) {
      if (!(newValue < value_ || newValue > value_)) return;
    } else {
      if (newValue == value_) return;
    }
    store(newValue);
  }
  // The same with the IEEE not-equal test: a NaN differs from everything, so it is stored and
  // sent on every call.
  void assignNotEqual(T newValue) {
    if (!(newValue != value_)) return;
    store(newValue);
  }

private:
  void store(T newValue) {
    value_ = newValue;
    plugin_->sendPinValue(plugin_->blockPos(), id_, valueSize(), valuePointer());
  }

  T value_{};
  bool changed_ = false;
};

template <class T, int d, int code> class MpControlPin : public MpControlPinBase<T, code> {
  static_assert(d == PIN_DIR_IN || d == PIN_DIR_OUT, "direction is 0 (in) or 1 (out)");

public:
  std::int32_t directionCode() const override { return d; }
};

class MidiInPin : public MpPinBase {
public:
  void bindBuffer(float*) override { MP_CHECK(false && "MIDI pins_ don't have a buffer"); }
  std::int32_t datatypeCode() const override { return PIN_DATA_MIDI; }
  std::int32_t directionCode() const override { return PIN_DIR_IN; }
  EventHandler defaultHandler() override { return &MpBase::routeMidiEvent; }
  void publishInitial() override {}
};

class MidiOutPin : public MidiInPin {
public:
  std::int32_t directionCode() const override { return PIN_DIR_OUT; }
  EventHandler defaultHandler() override {
    MP_CHECK(false && "output pins don't need event handler");
    return nullptr;
  }
  void sendMidi(const void* bytes, std::int32_t size, std::int32_t blockPosition = -1) {
    MP_CHECK(blockPosition >= -1 && "MIDI Out pin can't use negative timestamps");
    if (blockPosition == -1) blockPosition = plugin_->blockPos();
    plugin_->sendPinValue(blockPosition, id_, size, bytes);
  }
};
