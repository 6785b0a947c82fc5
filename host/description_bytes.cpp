/*
 * Checks that a module description's raw bytes have the exact form asked for here, and fetches
 * those bytes from a binary. The check collects its findings as texts and returns them together,
 * so an empty result means the form is right. Fetching goes from the path to the inspected binary
 * to its description, and throws when there is none.
 */
#include "description.h"

#include "binary_file.h"
#include "utf16.h"

#include <stdexcept>

namespace tessel::host {

namespace {

const char* const declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

} // namespace

std::vector<std::string> checkDescriptionBytes(const std::string& bytes) {
  std::vector<std::string> problems;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) problems.push_back("starts with a byte-order mark");
  if (bytes.find('\0') != std::string::npos) problems.push_back("holds a zero byte");
  // Strictly, as the tools read it: overlong forms, surrogates and values past U+10FFFF are no
  // UTF-8 either.
  if (validUtf8(bytes) != bytes) problems.push_back("is not valid UTF-8");
  if (bytes.compare(0, std::string(declaration).size() + 4, std::string(declaration) + "\r\n\r\n"))
    problems.push_back("does not start with the XML declaration line and an empty line");
  // Only the first bad line end is reported, as a text with bare LFs would otherwise add an entry
  // per line: "a\nb" gives byte 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool lf = bytes[i] == '\n', cr = bytes[i] == '\r';
    if ((lf && (i == 0 || bytes[i - 1] != '\r')) ||
        (cr && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      problems.push_back("has a line end other than CRLF at byte " + std::to_string(i));
      break;
    }
  }
  // An empty line at the end shows as two CRLFs in a row, which takes at least 4 bytes.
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
