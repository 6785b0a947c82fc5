/*
 * Answers look-ups of a module's sentence and pin texts from the notes that notesTexts() supplies.
 * The first look-up parses all of them into one map, which both public functions then share; an
 * unknown module or pin gives an empty string.
 */
#include "module_notes.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace tessel::cli {

namespace {

// notes.md: a first paragraph saying what the module does, then lines "- PINS: text", PINS a
// list of pin ids and ranges ("2, 5, 8", "8-43"). An indented line continues the one before.
struct Notes {
  std::string sentence;
  std::map<int, std::string> pins;
};

void addPins(Notes& n, const std::string& list, const std::string& text) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    long first = std::strtol(item.c_str(), &end, 10), last = first;
    // For "8-43" the first strtol stops at the dash and the second reads 43. A single id has last
    // equal to first; a reversed range, or one of more than 4096 ids, adds nothing.
    if (*end == '-') last = std::strtol(end + 1, &end, 10);
    for (long id = first; id <= last && last - first < 4096; ++id)
      n.pins[static_cast<int>(id)] = text;
  }
}

Notes parse(const std::string& text) {
  Notes n;
  std::stringstream lines(text);
  std::string line, list, item;
  bool inSentence = true;
  auto flush = [&] {
    if (!list.empty()) addPins(n, list, item);
    list.clear();
    item.clear();
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("- ", 0) == 0) {
      inSentence = false;
      flush();
      std::size_t colon = line.find(':');
      // Without a colon the list stays empty, so indented lines that follow are dropped too.
      if (colon == std::string::npos) continue;
      list = line.substr(2, colon - 2);
      item = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                             ? line.size()
                             : line.find_first_not_of(' ', colon + 1));
    } else if (line.empty()) {
      // Blank lines before the first paragraph are skipped; the first one after it ends the
      // sentence for good.
      inSentence = n.sentence.empty() && inSentence;
    } else if (inSentence) {
      n.sentence += (n.sentence.empty() ? "" : " ") + line;
    } else if (!list.empty() && std::isspace(static_cast<unsigned char>(line[0]))) {
      item += " " + line.substr(line.find_first_not_of(" \t"));
    }
  }
  // An item is stored only when the next one starts, so the last is still pending here.
  flush();
  return n;
}

const std::map<std::string, Notes>& notes() {
  static const std::map<std::string, Notes> all = [] {
    std::map<std::string, Notes> m;
    for (const auto& t : notesTexts())
      m[t.id] = parse(t.text);
    return m;
  }();
  return all;
}

} // namespace

std::string moduleSentence(const std::string& id) {
  auto it = notes().find(id);
  return it == notes().end() ? std::string() : it->second.sentence;
}

std::string pinNote(const std::string& id, int pinId) {
  auto it = notes().find(id);
  if (it == notes().end()) return {};
  auto pin = it->second.pins.find(pinId);
  return pin == it->second.pins.end() ? std::string() : pin->second;
}

} // namespace tessel::cli
