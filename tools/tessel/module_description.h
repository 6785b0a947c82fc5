// A module description read from a plug-in file, the rules it must keep, and the values its pins
// carry. Works the same on both targets (the XML reader is our own).
#pragma once

#include "description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

// Parses the embedded description; throws std::runtime_error with the reason when it is not
// well-formed XML or not a plug-in description.
host::Description readDescription(const std::string& bytes);

// Every broken rule of the content: well-formedness, element and attribute order, pin numbering,
// datatype words and defaults, identifier and category. Empty when all is well. The rules of the
// bytes themselves (encoding, line ends) are host::checkDescriptionBytes.
std::vector<std::string> descriptionProblems(const std::string& bytes);

struct Choice {
  std::string label;
  std::int32_t value = 0;
};
// The choices of an enum pin's metadata, "Sine=0,Triangle=1"; empty when malformed.
std::vector<Choice> choices(const host::PinInfo& pin);

inline bool isAudio(const host::PinInfo& p) { return p.audioRate(); }
inline bool isInput(const host::PinInfo& p) { return p.direction == "in"; }
inline bool isOutput(const host::PinInfo& p) { return p.direction == "out"; }

// Bytes of one value of the pin's datatype as the host passes it: bool 1, int, enum and float 4,
// string 0 (its length varies); audio pins carry no value.
int valueSize(const host::PinInfo& p);

// One value of a pin, in the form its datatype travels in.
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
std::optional<PinValue> parseValue(const host::PinInfo& pin, const std::string& text);
// The pin's default from its description, or the zero of its datatype when it has none.
PinValue defaultValue(const host::PinInfo& pin);
// A value of the pin's datatype read back from bytes the module sent.
PinValue fromBytes(const host::PinInfo& pin, const std::vector<std::uint8_t>& bytes);

// The pin with this id, or the one pin with this exact name; null when there is none or the name
// is shared by several pins (then `ambiguous` is set).
const host::PinInfo* findPin(const host::Description& d, const std::string& idOrName,
                             bool* ambiguous = nullptr);

// A loader's file-name pin: a string pin marked as a file name, the one bound to a parameter
// first; null when the module reads no files.
const host::PinInfo* fileNamePin(const host::Description& d);
// The bool pins that start a load: "Activate", or every bool pin when none has that name.
std::vector<const host::PinInfo*> triggerPins(const host::Description& d);
// A file name as a loader takes it: one code unit per byte of the path, so the loader's narrow
// name (the low byte of each unit) is exactly the path's bytes.
std::u16string narrowFileName(const std::string& path);

} // namespace tessel::cli
