// One value of a described pin, in the form its datatype travels in across the boundary.
#pragma once

#include "description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::host {

// Bytes of one value of the pin's datatype as the host passes it: bool 1, int, enum and float 4,
// string 0 (its length varies); audio pins carry no value.
int valueSize(const PinInfo& p);

struct PinValue {
  std::string datatype; // "float", "int", "enum", "bool", "string"
  float f = 0.0f;
  std::int32_t i = 0;
  bool b = false;
  std::u16string s;

  std::vector<std::uint8_t> bytes() const;
  std::string text() const; // for messages: "0.5", "3", "true", "\"name\""
  float asFloat() const;    // the value as a sample
};

// Parses a value for the pin: a number for float and int pins, a number or a choice label for
// enum pins, true/false/1/0 for bool pins, any text for string pins. Nothing when it does not fit.
std::optional<PinValue> parseValue(const PinInfo& pin, const std::string& text);
// The pin's default from its description, or the zero of its datatype when it has none.
PinValue defaultValue(const PinInfo& pin);
// A value of the pin's datatype read back from bytes the module sent.
PinValue fromBytes(const PinInfo& pin, const std::vector<std::uint8_t>& bytes);

} // namespace tessel::host
