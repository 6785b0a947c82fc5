#include "lv2_module.h"

#include "pin_value.h"
#include "utf16.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace tessel::lv2 {

namespace {

using host::Datatype;

// A control value as the module's pin holds it, from the float an LV2 port carries: integers and
// choices to the nearest whole number, toggles on above 0.
void payload(const host::PinInfo& p, float v, MpEventRecord& e) {
  std::memset(e.inlineData, 0, sizeof e.inlineData);
  if (p.datatype == Datatype::Float) {
    e.dataSize = 4;
    std::memcpy(e.inlineData, &v, 4);
  } else if (p.datatype == Datatype::Bool) {
    e.dataSize = 1;
    e.inlineData[0] = v > 0.0f ? 1 : 0;
  } else {
    std::int32_t i = 0;
    if (v >= 2147483647.0f)
      i = INT_MAX;
    else if (v <= -2147483648.0f)
      i = INT_MIN;
    else if (v == v)
      i = static_cast<std::int32_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
    e.dataSize = 4;
    std::memcpy(e.inlineData, &i, 4);
  }
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

std::int32_t ModuleHost::sendPinValue(std::int32_t, std::int32_t pinId, std::int32_t size,
                                      const void* data) {
  if (!pins || pinId < 0 || static_cast<std::size_t>(pinId) >= pins->size() || !data) return 0;
  const host::PinInfo& p = (*pins)[static_cast<std::size_t>(pinId)];
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  float& out = held[static_cast<std::size_t>(pinId)];
  if (p.datatype == Datatype::Float && size == 4) {
    std::memcpy(&out, bytes, 4);
  } else if (p.datatype == Datatype::Bool && size >= 1) {
    std::int32_t word = 0;
    if (size == 4) std::memcpy(&word, bytes, 4);
    out = (size == 4 ? word != 0 : bytes[0] != 0) ? 1.0f : 0.0f;
  } else if ((p.datatype == Datatype::Int || p.datatype == Datatype::Enum) && size == 4) {
    std::int32_t i;
    std::memcpy(&i, bytes, 4);
    out = static_cast<float>(i);
  }
  return mp::MP_RESULT_OK;
}

Module::Module(const std::filesystem::path& library, double sampleRate) {
  d_ = host::parseDescription(host::readDescriptionBytes(library.string()));
  if (!d_.hasAudio || d_.hasGui) throw std::runtime_error(d_.id + " is no audio-side module");
  lib_ = std::make_unique<host::Library>(library);
  std::size_t n = d_.pins.size();
  host_.pins = &d_.pins;
  host_.held.assign(n, 0.0f);
  host_.sampleRate = static_cast<float>(sampleRate);
  host_.blockSize = maxBlock;
  ports_.assign(n, nullptr);
  outputs_.resize(n);
  sent_.assign(n, 0.0f);
  silence_.assign(maxBlock, 0.0f);
  for (const auto& p : d_.pins) {
    auto id = static_cast<std::size_t>(p.id);
    if (isAudio(p) && isOutput(p)) outputs_[id].assign(maxBlock, 0.0f);
    // A control input the host never connects holds its default.
    if (!isAudio(p) && isInput(p) && p.datatype != Datatype::String)
      sent_[id] = host::defaultValue(p).asFloat();
  }
  // The initial update, then one event per input.
  events_.resize(n + 1);
  make();
}

Module::~Module() { instance_.reset(); }

void Module::make() {
  instance_.reset();
  instance_ = std::make_unique<host::AudioInstance>(*lib_, host::toUtf16(d_.id), host_);
  for (auto& out : outputs_)
    std::fill(out.begin(), out.end(), 0.0f);
  std::fill(host_.held.begin(), host_.held.end(), 0.0f);
  for (std::size_t id = 0; id < outputs_.size(); ++id)
    if (!outputs_[id].empty())
      instance_->attach(static_cast<std::int32_t>(id), outputs_[id].data());
  started_ = ran_ = asleep_ = false;
}

void Module::connect(std::uint32_t port, float* data) {
  if (port < ports_.size()) ports_[port] = data;
}

void Module::activate() {
  if (ran_) make();
}

// The events of this run, all at its first sample: on the first run the initial update, every
// control input's value and every audio input's streaming state (always on: an LV2 port carries
// a new sample every frame); afterwards the control inputs whose port changed.
void Module::queueEvents() {
  eventCount_ = 0;
  auto add = [&](std::int32_t type, std::int32_t pinId) -> MpEventRecord& {
    MpEventRecord& e = events_[eventCount_++];
    e = MpEventRecord{};
    e.eventType = type;
    e.pinId = pinId;
    return e;
  };
  if (!started_) add(EVENT_INITIAL_UPDATE, -1);
  for (const auto& p : d_.pins) {
    if (!isInput(p) || isAudio(p) || p.datatype == Datatype::String) continue;
    auto id = static_cast<std::size_t>(p.id);
    float v = ports_[id] ? *ports_[id] : sent_[id];
    if (started_ && sameBits(v, sent_[id])) continue;
    sent_[id] = v;
    payload(p, v, add(EVENT_PIN_VALUE, p.id));
  }
  if (!started_)
    for (const auto& p : d_.pins)
      if (isInput(p) && isAudio(p)) add(EVENT_STREAM_ON, p.id);
  for (std::size_t i = 0; i + 1 < eventCount_; ++i)
    events_[i].next = &events_[i + 1];
  started_ = true;
}

void Module::processBlock(std::int32_t offset, std::int32_t count, bool withEvents) {
  for (const auto& p : d_.pins)
    if (isAudio(p) && isInput(p)) {
      float* in = ports_[static_cast<std::size_t>(p.id)];
      instance_->attach(p.id, in ? in + offset : silence_.data());
    }
  const MpEventRecord* head = withEvents && eventCount_ ? events_.data() : nullptr;
  // A sleeping module is called again only when an event is there for it; its outputs keep
  // what they last held, as the host's buffers do.
  if (!asleep_ || head) {
    host_.slept = false;
    host_.blockSize = count;
    instance_->plugin()->processBlock(count, head);
    asleep_ = host_.slept;
  }
  for (std::size_t id = 0; id < outputs_.size(); ++id)
    if (!outputs_[id].empty() && ports_[id])
      std::memcpy(ports_[id] + offset, outputs_[id].data(), sizeof(float) * count);
}

void Module::run(std::uint32_t frames) {
  // A run of no frames has no sample to carry events: they wait for the next run.
  if (frames > 0) {
    ran_ = true;
    queueEvents();
  }
  for (std::uint32_t done = 0; done < frames;) {
    auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(frames - done, maxBlock));
    processBlock(static_cast<std::int32_t>(done), count, done == 0);
    done += static_cast<std::uint32_t>(count);
  }
  for (const auto& p : d_.pins)
    if (isOutput(p) && !isAudio(p) && ports_[static_cast<std::size_t>(p.id)])
      *ports_[static_cast<std::size_t>(p.id)] = host_.held[static_cast<std::size_t>(p.id)];
}

} // namespace tessel::lv2
