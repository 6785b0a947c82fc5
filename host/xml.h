// A small XML reader for module descriptions: elements, attributes in document order, comments,
// the declaration and the five predefined entities plus character references. Built for both
// targets, so every subcommand reads descriptions the same way on Linux and Windows.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessel::xml {

struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes; // in document order, decoded
  std::vector<std::unique_ptr<Element>> children;
  int line = 0;

  // The attribute's value, or null when absent.
  const std::string* attribute(const std::string& key) const;
  const Element* child(const std::string& childName) const;
};

struct Document {
  std::unique_ptr<Element> root;
};

// Thrown for text that is not well-formed; the message names the line.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Document parse(const std::string& text);

} // namespace tessel::xml
