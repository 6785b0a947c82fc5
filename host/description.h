// A module description as the host reads it from a deliverable, the rules it must keep, and the
// questions tests and tools ask of it. The one reader of descriptions, on every target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::host {

struct ParameterInfo {
  int id = -1;
  std::string name, direction, datatype;
  bool isFilename = false;
};

struct PinInfo {
  int id = -1; // -1 when the attribute is not a whole number from 0
  std::string name, direction, datatype, rate, defaultValue, metadata;
  bool hasDefault = false;
  bool isFilename = false;
  bool isPrivate = false;
  std::optional<int> parameterId; // -1 inside when present but not a whole number from 0
  bool audioRate() const { return rate == "audio"; }
};

struct Description {
  std::string id, name, category, helpUrl;
  std::vector<ParameterInfo> parameters;
  bool hasGui = false, hasAudio = false;
  std::vector<PinInfo> pins; // of the GUI or the Audio section, whichever the module has
  std::string bytes;         // the description exactly as embedded
};

// Parses the XML; throws std::runtime_error with the reason when it is not well-formed or not a
// plug-in description. Reads what is there: the rules are checkDescription's.
Description parseDescription(const std::string& bytes);

// Problems with the bytes themselves: encoding, line ends, declaration. Empty when all is well.
std::vector<std::string> checkDescriptionBytes(const std::string& bytes);
// Problems with the content: well-formedness, element and attribute order, pin numbering,
// datatype and direction words, defaults, enum lists, parameter references, file-name pins, and
// the set's identifier and category rules. Empty when all is well.
std::vector<std::string> checkDescriptionContent(const std::string& bytes);
// Both of the above.
std::vector<std::string> checkDescription(const std::string& bytes);

// The description of a deliverable file (ELF section or PE resource), read without loading it.
// Throws std::runtime_error when the file cannot be read or carries none.
std::string readDescriptionBytes(const std::string& path);

struct Choice {
  std::string label;
  std::int32_t value = 0;
};
// The choices of an enum pin's metadata, "Sine=0,Triangle=1"; empty when malformed.
std::vector<Choice> choices(const PinInfo& pin);

inline bool isAudio(const PinInfo& p) { return p.audioRate(); }
inline bool isInput(const PinInfo& p) { return p.direction == "in"; }
inline bool isOutput(const PinInfo& p) { return p.direction == "out"; }

// The pin with this id, or the one pin with this exact name; null when there is none or the name
// is shared by several pins (then `ambiguous` is set).
const PinInfo* findPin(const Description& d, const std::string& idOrName,
                       bool* ambiguous = nullptr);
// A loader's file-name pin: a string pin marked as a file name, the one bound to a parameter
// first; null when the module reads no files.
const PinInfo* fileNamePin(const Description& d);
// The bool pins that start a load: "Activate", or every bool pin when none has that name.
std::vector<const PinInfo*> triggerPins(const Description& d);

// Whole numbers as descriptions and users write them: optional sign and decimal digits, nothing
// else. False when the text is not one or does not fit.
bool parseWholeNumber(const std::string& s, long long& out);

} // namespace tessel::host
