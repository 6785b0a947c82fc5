#include "description.h"

#include "binary_file.h"

#include <stdexcept>

namespace tessel::host {

namespace {

const char* const declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

} // namespace

std::vector<std::string> checkDescriptionBytes(const std::string& bytes) {
  std::vector<std::string> problems;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) problems.push_back("starts with a byte-order mark");
  if (bytes.find('\0') != std::string::npos) problems.push_back("holds a zero byte");
  if (!validUtf8(bytes)) problems.push_back("is not valid UTF-8");
  if (bytes.compare(0, std::string(declaration).size() + 4, std::string(declaration) + "\r\n\r\n"))
    problems.push_back("does not start with the XML declaration line and an empty line");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool lf = bytes[i] == '\n', cr = bytes[i] == '\r';
    if ((lf && (i == 0 || bytes[i - 1] != '\r')) ||
        (cr && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      problems.push_back("has a line end other than CRLF at byte " + std::to_string(i));
      break;
    }
  }
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
    problems.push_back("does not end with CRLF");
  else if (bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") == 0)
    problems.push_back("ends with an empty line");
  return problems;
}

std::string readDescriptionBytes(const std::string& path) {
  return descriptionBytes(inspectBinary(path), path);
}

std::string descriptionBytes(const BinaryInfo& file, const std::string& path) {
  if (!file.description) throw std::runtime_error(path + " carries no module description");
  return *file.description;
}

} // namespace tessel::host
