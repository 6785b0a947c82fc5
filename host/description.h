// A module description as the host reads it from a deliverable, the rules it must keep, and the
// questions tests and tools ask of it. The one reader of descriptions, on every target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::host {

struct BinaryInfo;

// The datatypes a description's pins and parameters name ("float", "int", "bool", "string",
// "enum"), a pin's direction ("in", "out") and its rate (no `rate` attribute, or "audio"), read
// from their words once, here. Unknown stands for any other word; the word itself is kept beside
// it for the messages that quote it.
enum class Datatype : std::uint8_t { Float, Int, Bool, String, Enum, Unknown };
enum class Direction : std::uint8_t { In, Out, Unknown };
enum class Rate : std::uint8_t { Control, Audio, Unknown };

// A description's word for each: "float", "in"; empty for Unknown.
const char* word(Datatype datatype);
const char* word(Direction direction);

struct ParameterInfo {
  int id = -1;
  std::string name;
  Direction direction = Direction::Unknown;
  Datatype datatype = Datatype::Unknown;
  bool isFilename = false;
  std::string unknownDirection, unknownDatatype; // the words as written, for Unknown only
};

struct PinInfo {
  int id = -1; // -1 when the attribute is not a whole number from 0
  std::string name;
  Direction direction = Direction::Unknown;
  Datatype datatype = Datatype::Unknown;
  Rate rate = Rate::Control;
  std::string defaultValue, metadata;
  bool hasDefault = false;
  bool isFilename = false;
  bool isPrivate = false;
  std::optional<int> parameterId; // -1 inside when present but not a whole number from 0
  std::string unknownDirection, unknownDatatype; // the words as written, for Unknown only
  bool audioRate() const { return rate == Rate::Audio; }
};

// The words as the description writes them, known or not: "float", "in", "sideways".
std::string datatypeText(const PinInfo& p);
std::string directionText(const PinInfo& p);
std::string datatypeText(const ParameterInfo& p);
std::string directionText(const ParameterInfo& p);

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
// The same from the file's inspection, for a reader that wants its format too; `path` names the
// file in the message.
std::string descriptionBytes(const BinaryInfo& file, const std::string& path);

struct Choice {
  std::string label;
  std::int32_t value = 0;
};
// The choices of an enum pin's metadata, "Sine=0,Triangle=1"; empty when malformed.
std::vector<Choice> choices(const PinInfo& pin);

// The same direction, and both audio or both of one datatype at control rate; words that no rule
// allows are the same when they are written the same.
bool sameKind(const PinInfo& a, const PinInfo& b);

inline bool isAudio(const PinInfo& p) { return p.audioRate(); }
inline bool isInput(const PinInfo& p) { return p.direction == Direction::In; }
inline bool isOutput(const PinInfo& p) { return p.direction == Direction::Out; }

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
