#include "module_notes.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace tessel::cli {

namespace {

// notes.md: first what the module does, in Markdown paragraphs (a list in them written with "* "),
// then lines "- PINS: text", PINS a list of pin ids and ranges ("2, 5, 8", "8-43"). An indented
// line continues the pin line before it.
struct Notes {
  std::string summary;
  std::map<int, std::string> pins;
};

void addPins(Notes& n, const std::string& list, const std::string& text) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    long first = std::strtol(item.c_str(), &end, 10), last = first;
    if (*end == '-') last = std::strtol(end + 1, &end, 10);
    for (long id = first; id <= last && last - first < 4096; ++id)
      n.pins[static_cast<int>(id)] = text;
  }
}

Notes parseNotes(const std::string& text) {
  Notes n;
  std::stringstream lines(text);
  std::string line, list, item;
  bool inSummary = true, blank = false;
  auto flush = [&] {
    if (!list.empty()) addPins(n, list, item);
    list.clear();
    item.clear();
  };
  while (std::getline(lines, line)) {
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.rfind("- ", 0) == 0) {
      inSummary = false;
      flush();
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      list = line.substr(2, colon - 2);
      std::size_t from = line.find_first_not_of(' ', colon + 1);
      item = from == std::string::npos ? std::string() : line.substr(from);
    } else if (line.empty()) {
      blank = true;
    } else if (inSummary) {
      // Lines as written, so that Markdown stays Markdown; one blank line between paragraphs.
      if (!n.summary.empty()) n.summary += blank ? "\n\n" : "\n";
      n.summary += line;
      blank = false;
    } else if (!list.empty() && std::isspace(static_cast<unsigned char>(line[0]))) {
      item += " " + line.substr(line.find_first_not_of(" \t"));
    }
  }
  flush();
  return n;
}

const std::map<std::string, Notes>& notes() {
  static const std::map<std::string, Notes> all = [] {
    std::map<std::string, Notes> m;
    for (const auto& t : notesTexts())
      m[t.id] = parseNotes(t.text);
    return m;
  }();
  return all;
}

} // namespace

std::string moduleSummary(const std::string& id) {
  auto it = notes().find(id);
  return it == notes().end() ? std::string() : it->second.summary;
}

std::string pinNote(const std::string& id, int pinId) {
  auto it = notes().find(id);
  if (it == notes().end()) return {};
  auto pin = it->second.pins.find(pinId);
  return pin == it->second.pins.end() ? std::string() : pin->second;
}

} // namespace tessel::cli
