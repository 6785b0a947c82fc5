// One value of a described pin, in the form its datatype travels in across the boundary, and what
// follows from each datatype: one row of a table per datatype.
#pragma once

#include "description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::host {

// A value of one datatype, held in one field: f for float, i for int, enum (the chosen item's
// value) and Unknown, b for bool, s for string. All fields zero is the datatype's zero, the value
// of a pin without a default.
struct PinValue {
  Datatype datatype = Datatype::Unknown;
  float f = 0.0f;
  std::int32_t i = 0;
  bool b = false;
  std::u16string s;

  std::vector<std::uint8_t> bytes() const;
  std::string text() const; // for messages: "0.5", "3", "true", "\"name\""
  float asFloat() const;    // the value as a sample
};

// What follows from a datatype.
struct DatatypeInfo {
  Datatype datatype;
  const char* word; // as descriptions write it; empty for Unknown
  int size;         // bytes of one value as the host passes it; 0 for string, whose length varies
  Datatype carries; // what its values are on a connection: enum values are ints
  // A value written as text for the pin: a number for float and int pins, a number or a choice
  // label for enum (and int) pins, true/false/1/0 for bool pins, any text for string pins.
  bool (*parse)(const PinInfo& pin, const std::string& text, PinValue& out);
  // A number given as a number (a patch file's): any a float holds for float pins, a whole one
  // (`whole`, when it has one) for int and enum pins, 0 or 1 for bool pins, none for strings.
  bool (*number)(double number, const std::optional<std::int64_t>& whole, PinValue& out);
  std::string (*print)(const PinValue& v);
  float (*sample)(const PinValue& v);
  void (*write)(const PinValue& v, std::vector<std::uint8_t>& out);
  void (*read)(const std::vector<std::uint8_t>& bytes, PinValue& out);
  // The values at the edges that a validator sends, each `base` with its field changed: NaN,
  // infinities, denormals and huge floats, integer limits and unknown choices, long strings.
  void (*extremes)(const PinValue& base, std::vector<PinValue>& out);
};

const DatatypeInfo& datatypeInfo(Datatype datatype);
// The datatype a description's word names; Unknown for any other word.
Datatype datatypeOf(const std::string& word);
// The floats at the edges, for control values and samples alike.
const std::vector<float>& extremeFloats();

// Bytes of one value of the pin's datatype as the host passes it: bool 1, int, enum and float 4,
// string 0 (its length varies); audio pins carry no value.
int valueSize(const PinInfo& p);

// Parses a value for the pin (DatatypeInfo::parse). Nothing when it does not fit.
std::optional<PinValue> parseValue(const PinInfo& pin, const std::string& text);
// A number for the pin (DatatypeInfo::number). Nothing when it does not fit.
std::optional<PinValue> numberValue(const PinInfo& pin, double number,
                                    const std::optional<std::int64_t>& whole);
// The pin's default from its description, or the zero of its datatype when it has none.
PinValue defaultValue(const PinInfo& pin);
// A value of the pin's datatype read back from bytes the module sent.
PinValue fromBytes(const PinInfo& pin, const std::vector<std::uint8_t>& bytes);

} // namespace tessel::host
