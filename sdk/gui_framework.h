// The GUI side: the GUI module base and its pins.
#pragma once

#include "mp_interfaces.h"
#include "mp_sdk_common.h"

#include <type_traits>

class MpGuiBase;
typedef void (MpGuiBase::*MpGuiHandler)();

class MpGuiPinBase {
public:
  MpGuiPinBase() = default;
  MpGuiPinBase(const MpGuiPinBase&) = delete;
  MpGuiPinBase& operator=(const MpGuiPinBase&) = delete;
  virtual ~MpGuiPinBase() = default;
  // Stores the host's bytes; true when the value changed.
  virtual bool setValueRaw(std::int32_t index, std::int32_t size, const void* data) = 0;
  virtual void invokeHandler(std::int32_t index) = 0;
};

class MpGuiPinSimpleBase : public MpGuiPinBase {
public:
  virtual void initialize(MpGuiBase* module, std::int32_t id, MpGuiHandler handler) = 0;
};

class MpGuiBase : public mp::IMpUserInterface {
public:
  explicit MpGuiBase(mp::IMpUnknown* host);
  MpGuiBase(const MpGuiBase&) = delete;
  MpGuiBase& operator=(const MpGuiBase&) = delete;

  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** object) override;
  std::int32_t MP_STDCALL addRef() override { return ++refCount_; }
  std::int32_t MP_STDCALL release() override;
  std::int32_t MP_STDCALL reservedSlot3() override { return mp::MP_RESULT_OK; }
  std::int32_t MP_STDCALL receivePinValue(std::int32_t pinId, std::int32_t index, std::int32_t size,
                                          const void* data) override;
  std::int32_t MP_STDCALL receivePinUpdate(std::int32_t pinId, std::int32_t index) override;
  std::int32_t MP_STDCALL reservedSlot6(std::int32_t, std::int32_t, std::int32_t) override {
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL reservedSlot7() override { return mp::MP_RESULT_OK; }
  std::int32_t MP_STDCALL reservedSlot8(std::int32_t) override { return mp::MP_RESULT_OK; }
  virtual ~MpGuiBase() = default;

  void initializePin(std::int32_t pinId, MpGuiPinSimpleBase& pin, MpGuiHandler handler = nullptr) {
    pin.initialize(this, pinId, handler);
  }
  template <class Module>
  void initializePin(std::int32_t pinId, MpGuiPinSimpleBase& pin, void (Module::*handler)()) {
    initializePin(pinId, pin, static_cast<MpGuiHandler>(handler));
  }
  // The first pin registered under an id keeps it.
  void registerPin(std::int32_t pinId, MpGuiPinBase* pin) { pins_.insert({pinId, pin}); }
  mp::IMpGuiHostServices* host() const { return host_; }

private:
  mp::IMpGuiHostServices* host_ = nullptr;
  std::int32_t refCount_ = 0;
  std::map<std::int32_t, MpGuiPinBase*> pins_;
};

// One GUI pin holding an int32, float, bool or UTF-16 string value.
template <class T> class MpGuiPin : public MpGuiPinSimpleBase {
  static constexpr bool isString = std::is_same_v<T, std::u16string>;
  static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> ||
                    std::is_same_v<T, bool> || isString,
                "GUI pins hold int32, float, bool or a UTF-16 string");

public:
  void initialize(MpGuiBase* module, std::int32_t id, MpGuiHandler handler) override {
    value_ = T{};
    id_ = id;
    plugin_ = module;
    handler_ = handler;
    module->registerPin(id, this);
  }
  // Sizes other than the host sends (4 bytes for int32 and float, 1 or 4 for bool) and missing
  // data leave the value as it was.
  bool setValueRaw(std::int32_t, std::int32_t size, const void* data) override {
    if (size > 0 && !data) return false;
    T v = value_;
    if constexpr (isString) {
      std::int32_t units = size > 0 ? size / 2 : 0;
      v.resize(static_cast<std::size_t>(units));
      if (units) std::memcpy(&v[0], data, static_cast<std::size_t>(units) * 2);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (size == 4) {
        std::int32_t i;
        std::memcpy(&i, data, 4);
        v = i != 0;
      } else if (size >= 1) {
        v = *static_cast<const std::uint8_t*>(data) != 0;
      }
    } else {
      if (size == 4) std::memcpy(&v, data, 4);
    }
    bool changed = !same(v, value_);
    value_ = std::move(v);
    return changed;
  }
  void invokeHandler(std::int32_t) override {
    if (handler_) (plugin_->*handler_)();
  }
  std::int32_t getSize() const {
    if constexpr (isString)
      return static_cast<std::int32_t>(value_.size() * 2);
    else
      return sizeof(T);
  }
  const void* getData() const {
    if constexpr (isString)
      return value_.data();
    else
      return &value_;
  }
  // A module writing its own pin: a differing value is stored and sent to the host at once.
  void assign(const T& value) {
    if (same(value, value_)) return;
    value_ = value;
    plugin_->host()->sendPinValue(id_, getSize(), getData(), 0);
  }

  // The value the host stored or the module assigned last.
  const T& value() const { return value_; }
  std::int32_t id() const { return id_; }

private:
  // Floats compare equal or not (a NaN on either side is a change).
  static bool same(const T& a, const T& b) { return a == b; }

  std::int32_t id_ = -1;
  MpGuiBase* plugin_ = nullptr;
  T value_{};
  MpGuiHandler handler_ = nullptr;
};
