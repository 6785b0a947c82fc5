// A module description as the host reads it from a deliverable, and the rules it must keep.
#pragma once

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
  int id = -1;
  std::string name, direction, datatype, rate, defaultValue, metadata;
  bool hasDefault = false;
  bool isFilename = false;
  bool isPrivate = false;
  std::optional<int> parameterId;
  bool audioRate() const { return rate == "audio"; }
};

struct Description {
  std::string id, name, category, helpUrl;
  std::vector<ParameterInfo> parameters;
  bool hasGui = false, hasAudio = false;
  std::vector<PinInfo> pins; // of the GUI or the Audio section, whichever the module has
  std::string bytes;         // the description exactly as embedded
};

// Problems with the bytes themselves: encoding, line ends, declaration. Empty when all is well.
std::vector<std::string> checkDescriptionBytes(const std::string& bytes);

// Parses the XML (throws std::runtime_error with the parser's reason when it is not well-formed
// or not a plug-in description). Native builds only: the XML parser is not cross-built.
Description parseDescription(const std::string& bytes);

// Problems with the content: element order and nesting, attribute order, pin numbering, the
// datatype and direction words, the set's identifier and category rules.
std::vector<std::string> checkDescription(const std::string& bytes);

// The description of a deliverable file (ELF section or PE resource), read without loading it.
// Throws std::runtime_error when the file cannot be read or carries none.
std::string readDescriptionBytes(const std::string& path);

} // namespace tessel::host
