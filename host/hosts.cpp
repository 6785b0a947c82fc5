/*
 * Plays the host's side of the plug-in boundary for audio and GUI instances, and keeps what a
 * plug-in sends so that it can be examined. AudioHost and GuiHost answer the module's calls and
 * copy its messages into a list that take() hands over and empties; with record off, AudioHost
 * only counts them. EventList builds the linked records that AudioInstance::process passes in. The
 * instance classes create an object through the library's factory, drive it and release it when
 * destroyed. AudioInstance also sets the host's block size and block number around each process
 * call, which ties messages to a block.
 */
#include "tessel_host.h"

#include <stdexcept>

namespace tessel::host {

namespace {

// Too few bytes give zero and extra ones are ignored: five bytes read as an int use the first
// four. Copying also spares the bytes any demand on their alignment.
template <class T> T read(const std::vector<std::uint8_t>& bytes) {
  T v{};
  if (bytes.size() >= sizeof(T)) std::memcpy(&v, bytes.data(), sizeof(T));
  return v;
}

// Messages keep their own bytes, since the sender's buffer need not outlive the call. Null data or
// a size of zero or less gives an empty vector, which reads back as 0, false or an empty string.
std::vector<std::uint8_t> copy(const void* data, std::int32_t size) {
  if (!data || size <= 0) return {};
  auto* p = static_cast<const std::uint8_t*>(data);
  return {p, p + size};
}

} // namespace

float HostMessage::asFloat() const { return read<float>(bytes); }
std::int32_t HostMessage::asInt() const { return read<std::int32_t>(bytes); }
bool HostMessage::asBool() const { return !bytes.empty() && bytes[0] != 0; }

// A granted interface carries a reference for the caller to release. With offerAudioLink off even
// the right id is refused, which shows a plug-in a host without the link.
std::int32_t AudioHost::queryInterface(const mp::MpGuid* iid, void** object) {
  if (offerAudioLink && (*iid == mp::MP_IID_HOST_AUDIO_LINK || *iid == mp::MP_IID_UNKNOWN)) {
    *object = static_cast<mp::IMpHostAudioLink*>(this);
    addRef();
    return mp::MP_RESULT_OK;
  }
  *object = nullptr;
  return mp::MP_RESULT_NOT_SUPPORTED;
}

std::int32_t AudioHost::sendPinValue(std::int32_t blockPosition, std::int32_t pinId,
                                     std::int32_t size, const void* data) {
  // With record off the message is only counted, its bytes are not copied, and the plug-in gets
  // the same answer as otherwise.
  if (!record) return ++unrecorded, mp::MP_RESULT_OK;
  messages.push_back({HostMessage::Value, block, blockPosition, pinId, copy(data, size), false});
  return mp::MP_RESULT_OK;
}

std::int32_t AudioHost::sendPinStreaming(std::int32_t blockPosition, std::int32_t pinId,
                                         std::int32_t isStreaming) {
  if (!record) return ++unrecorded, mp::MP_RESULT_OK;
  messages.push_back({HostMessage::Streaming, block, blockPosition, pinId, {}, isStreaming != 0});
  return mp::MP_RESULT_OK;
}

std::int32_t AudioHost::requestSleep() {
  if (!record) return ++unrecorded, mp::MP_RESULT_OK;
  messages.push_back({HostMessage::Sleep, block, 0, 0, {}, false});
  return mp::MP_RESULT_OK;
}

std::int32_t AudioHost::queryBlockSize(std::int32_t* size) {
  *size = blockSize;
  return mp::MP_RESULT_OK;
}

std::int32_t AudioHost::querySampleRate(float* rate) {
  *rate = sampleRate;
  return mp::MP_RESULT_OK;
}

std::vector<HostMessage> AudioHost::take() {
  std::vector<HostMessage> out;
  out.swap(messages);
  return out;
}

float GuiHost::Sent::asFloat() const { return read<float>(bytes); }
std::int32_t GuiHost::Sent::asInt() const { return read<std::int32_t>(bytes); }
bool GuiHost::Sent::asBool() const { return !bytes.empty() && bytes[0] != 0; }
std::u16string GuiHost::Sent::asString() const {
  // An odd last byte is dropped: 5 bytes give 2 characters.
  std::u16string s(bytes.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(&s[0], bytes.data(), s.size() * 2);
  return s;
}

std::int32_t GuiHost::queryInterface(const mp::MpGuid* iid, void** object) {
  if (offerServices && (*iid == mp::MP_IID_GUI_HOST_SERVICES || *iid == mp::MP_IID_UNKNOWN)) {
    *object = static_cast<mp::IMpGuiHostServices*>(this);
    addRef();
    return mp::MP_RESULT_OK;
  }
  *object = nullptr;
  return mp::MP_RESULT_NOT_SUPPORTED;
}

std::int32_t GuiHost::sendPinValue(std::int32_t pinId, std::int32_t size, const void* data,
                                   std::int32_t index) {
  sent.push_back({pinId, copy(data, size), index});
  return mp::MP_RESULT_OK;
}

std::vector<GuiHost::Sent> GuiHost::take() {
  std::vector<Sent> out;
  out.swap(sent);
  return out;
}

MpEventRecord& EventList::append(std::int32_t time, std::int32_t type, std::int32_t pinId) {
  MpEventRecord r{};
  r.timeStamp = time;
  r.eventType = type;
  r.pinId = pinId;
  record(r);
  return records_.back();
}

// Whatever link r came with is replaced by null, and the record before it is pointed here. The
// links are addresses of elements of records_, so growing that container must not move them.
EventList& EventList::record(const MpEventRecord& r) {
  records_.push_back(r);
  records_.back().next = nullptr;
  if (records_.size() > 1) records_[records_.size() - 2].next = &records_.back();
  return *this;
}

EventList& EventList::raw(std::int32_t time, std::int32_t type, std::int32_t pinId,
                          const std::vector<std::uint8_t>& payload) {
  MpEventRecord& r = append(time, type, pinId);
  r.dataSize = static_cast<std::int32_t>(payload.size());
  // Up to 4 bytes travel inside the record, as a 3-byte MIDI message does; 5 or more are kept in
  // payloads_ and pointed to, so the caller's vector may go away after the call.
  if (payload.size() <= 4) {
    if (!payload.empty()) std::memcpy(r.inlineData, payload.data(), payload.size());
  } else {
    payloads_.push_back(payload);
    r.extraData = payloads_.back().data();
  }
  return *this;
}

EventList& EventList::value(std::int32_t time, std::int32_t pinId, float v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return raw(time, EVENT_PIN_VALUE, pinId, b);
}

EventList& EventList::value(std::int32_t time, std::int32_t pinId, std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return raw(time, EVENT_PIN_VALUE, pinId, b);
}

EventList& EventList::value(std::int32_t time, std::int32_t pinId, bool v) {
  return raw(time, EVENT_PIN_VALUE, pinId, {static_cast<std::uint8_t>(v ? 1 : 0)});
}

EventList& EventList::streaming(std::int32_t time, std::int32_t pinId, bool on) {
  append(time, on ? EVENT_STREAM_ON : EVENT_STREAM_OFF, pinId);
  return *this;
}

EventList& EventList::midi(std::int32_t time, std::int32_t pinId,
                           const std::vector<std::uint8_t>& bytes) {
  return raw(time, EVENT_MIDI, pinId, bytes);
}

EventList& EventList::initialUpdate(std::int32_t time) {
  append(time, EVENT_INITIAL_UPDATE, -1);
  return *this;
}

// The long payloads go together with the records that point at them.
void EventList::clear() {
  records_.clear();
  payloads_.clear();
}

AudioInstance::AudioInstance(const Library& lib, const std::u16string& id, AudioHost& host)
    : host_(host) {
  void* object = nullptr;
  std::int32_t r = lib.factory()->makeInstance(id.c_str(), MP_SUB_TYPE_PROCESSOR, &host, &object);
  if (r != mp::MP_RESULT_OK || !object)
    throw std::runtime_error("makeInstance(" + toUtf8(id) + ") failed: " + std::to_string(r));
  // The factory hands out the IMpUnknown address, which is also the IMpPlugin address.
  plugin_ = static_cast<mp::IMpPlugin*>(static_cast<mp::IMpUnknown*>(object));
}

AudioInstance::~AudioInstance() { plugin_->release(); }

void AudioInstance::process(std::int32_t count, const EventList* events) {
  // Set before the call, so that a queryBlockSize made during processBlock answers count. The
  // block number rises only afterwards, so that messages sent during the call carry this block's
  // number and not the next.
  host_.blockSize = count;
  plugin_->processBlock(count, events ? events->head() : nullptr);
  ++host_.block;
}

GuiInstance::GuiInstance(const Library& lib, const std::u16string& id, GuiHost& host) {
  void* object = nullptr;
  std::int32_t r = lib.factory()->makeInstance(id.c_str(), MP_SUB_TYPE_GUI, &host, &object);
  if (r != mp::MP_RESULT_OK || !object)
    throw std::runtime_error("makeInstance(" + toUtf8(id) + ") failed: " + std::to_string(r));
  auto* unknown = static_cast<mp::IMpUnknown*>(object);
  // The query's result code is not looked at: ui starts null, and still being null afterwards is
  // the sign of failure. The first reference is given up only after the query, as the object could
  // otherwise be destroyed before it, and ahead of the throw, so that it is not held when
  // construction fails.
  void* ui = nullptr;
  unknown->queryInterface(&mp::MP_IID_USER_INTERFACE, &ui);
  unknown->release();
  ui_ = static_cast<mp::IMpUserInterface*>(ui);
  if (!ui_) throw std::runtime_error(toUtf8(id) + " does not answer IMpUserInterface");
}

GuiInstance::~GuiInstance() { ui_->release(); }

std::int32_t GuiInstance::setRaw(std::int32_t pinId, const void* data, std::int32_t size) {
  return ui_->receivePinValue(pinId, 0, size, data);
}
std::int32_t GuiInstance::setValue(std::int32_t pinId, std::int32_t v) {
  return setRaw(pinId, &v, 4);
}
std::int32_t GuiInstance::setValue(std::int32_t pinId, float v) { return setRaw(pinId, &v, 4); }
std::int32_t GuiInstance::setValue(std::int32_t pinId, bool v) {
  std::uint8_t b = v ? 1 : 0;
  return setRaw(pinId, &b, 1);
}
// The length goes in bytes, two per character and without a terminator: u"ab" is sent as 4.
std::int32_t GuiInstance::setValue(std::int32_t pinId, const std::u16string& v) {
  return setRaw(pinId, v.data(), static_cast<std::int32_t>(v.size() * 2));
}
std::int32_t GuiInstance::update(std::int32_t pinId) { return ui_->receivePinUpdate(pinId, 0); }

} // namespace tessel::host
