// Drives one control-rate module as the host does: value events in, values out.
#pragma once

#include "test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace control {

using tessel::host::EventList;
using tessel::host::HostMessage;

enum class Kind { Int, Float, Bool };

// A value for or from a control pin; an int or bool is held exactly as a double.
struct Value {
  Kind kind;
  double v;
};
inline Value i32(double v) { return {Kind::Int, v}; }
inline Value f32(double v) { return {Kind::Float, v}; }
inline Value flag(bool v) { return {Kind::Bool, v ? 1.0 : 0.0}; }

// Adds a value event as the host sends it for a pin of that datatype.
void addValue(EventList& events, std::int32_t time, std::int32_t pin, const Value& value);

// True when the message carries exactly this value: the same bits for ints and floats (so -0
// and +0 differ), any NaN for a NaN, one byte 0 or 1 for a bool.
bool carries(const HostMessage& m, const Value& expected);
std::string show(const HostMessage& m);
std::string show(const Value& v);

// The Value messages among those given.
std::vector<HostMessage> valuesOf(const std::vector<HostMessage>& messages);

struct Control {
  Control(const std::string& deliverable, const std::string& id);
  tessel::host::AudioHost host;
  tessel::host::Library lib;
  tessel::host::AudioInstance module;

  // One block with the events given; everything the module told the host during it.
  std::vector<HostMessage> run(const EventList& events, int count = 64);
  // Values given at one time stamp, in one block; the Value messages sent.
  std::vector<HostMessage> set(const std::vector<std::pair<std::int32_t, Value>>& values,
                               std::int32_t time = 0, int count = 64);
  // What the output holds, as an initial update publishes it (one block of its own).
  std::vector<HostMessage> held();
};

} // namespace control
