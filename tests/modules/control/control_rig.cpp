/*
 * Turns typed test values into host events, runs a module for one block, and filters and compares
 * the messages that come back. A test's values go through set, which builds the event list with
 * addValue, hands it to run and keeps only the value messages; held takes the same path with an
 * initial update instead. The module lives as long as its Control, so earlier blocks affect what
 * later calls return.
 */
#include "control_rig.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace control {

// The cast gives each event the datatype of its pin, since Value stores everything as a double. An
// Int must lie within 32 bits, because converting a double outside that range is undefined.
void addValue(EventList& events, std::int32_t time, std::int32_t pin, const Value& value) {
  switch (value.kind) {
  case Kind::Int:
    events.value(time, pin, static_cast<std::int32_t>(value.v));
    break;
  case Kind::Float:
    events.value(time, pin, static_cast<float>(value.v));
    break;
  case Kind::Bool:
    events.value(time, pin, value.v != 0.0);
    break;
  }
}

bool carries(const HostMessage& m, const Value& expected) {
  if (m.kind != HostMessage::Value) return false;
  switch (expected.kind) {
  case Kind::Int:
    return m.bytes.size() == 4 && m.asInt() == static_cast<std::int32_t>(expected.v);
  case Kind::Bool:
    return m.bytes.size() == 1 && m.bytes[0] == (expected.v != 0.0 ? 1 : 0);
  case Kind::Float: {
    // The length is checked before decoding, so a payload of another size gives false.
    if (m.bytes.size() != 4) return false;
    // The expected double is rounded to float before comparing, so 0.1 in a table matches a module
    // that sends 0.1f.
    float got = m.asFloat(), want = static_cast<float>(expected.v);
    if (std::isnan(want)) return std::isnan(got);
    std::uint32_t a, b;
    std::memcpy(&a, &got, 4);
    std::memcpy(&b, &want, 4);
    return a == b;
  }
  }
  return false;
}

std::string show(const Value& v) {
  std::ostringstream s;
  if (v.kind == Kind::Bool)
    s << (v.v != 0.0 ? "true" : "false");
  else if (v.kind == Kind::Int)
    s << static_cast<std::int32_t>(v.v);
  else
    s << static_cast<float>(v.v) << "f";
  return s.str();
}

std::string show(const HostMessage& m) {
  std::ostringstream s;
  s << "[block " << m.block << " pos " << m.position << " pin " << m.pinId;
  if (m.kind == HostMessage::Sleep)
    s << " sleep";
  else if (m.kind == HostMessage::Streaming)
    s << " streaming " << m.streaming;
  else if (m.bytes.size() == 1)
    s << " bool " << int(m.bytes[0]);
  else if (m.bytes.size() == 4)
    s << " int " << m.asInt() << " / float " << m.asFloat();
  else
    s << " " << m.bytes.size() << " bytes";
  s << "]";
  return s.str();
}

std::vector<HostMessage> valuesOf(const std::vector<HostMessage>& messages) {
  std::vector<HostMessage> out;
  for (const auto& m : messages)
    if (m.kind == HostMessage::Value) out.push_back(m);
  return out;
}

// Members are built in the order the class declares them: host, lib, module. The module is made
// from the other two, so it must stay declared last; it is then also destroyed first.
Control::Control(const std::string& deliverable, const std::string& id)
    : lib(tessel::test::plugin(deliverable)), module(lib, tessel::host::toUtf16(id), host) {}

std::vector<HostMessage> Control::run(const EventList& events, int count) {
  module.process(count, events);
  return host.take();
}

std::vector<HostMessage> Control::set(const std::vector<std::pair<std::int32_t, Value>>& values,
                                      std::int32_t time, int count) {
  EventList events;
  // Events keep the order of the list, so a pin given twice gets two events at one time stamp.
  for (const auto& [pin, value] : values)
    addValue(events, time, pin, value);
  return valuesOf(run(events, count));
}

std::vector<HostMessage> Control::held() {
  EventList events;
  events.initialUpdate(0);
  return valuesOf(run(events));
}

} // namespace control
