/*
 * Reads a TOML file into a flat list of values, each with its key, its line and the words a
 * command line would use for it. readConfig parses the whole text, puts the top-level entries in
 * file order, finds each key's type in the caller's list and lets words convert the value. The
 * first problem throws a UserError, so a caller gets all the values or none.
 */
#include "config.h"

#include "core/inputs.h"
#include "core/names.h"
#include "options.h"
#include "utf16.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tessel::validate {

namespace {

const char* typeName(const toml::node& n) {
  switch (n.type()) {
  case toml::node_type::string:
    return "text";
  case toml::node_type::integer:
    return "a whole number";
  case toml::node_type::floating_point:
    return "a number with a fraction";
  case toml::node_type::boolean:
    return "true or false";
  case toml::node_type::array:
    return "a list";
  case toml::node_type::table:
    return "a table";
  default:
    return "a date or time";
  }
}

const char* wanted(ConfigKey::Type t) {
  switch (t) {
  case ConfigKey::Flag:
    return "true or false";
  case ConfigKey::Whole:
    return "a whole number";
  case ConfigKey::Number:
    return "a number";
  case ConfigKey::Text:
    return "text in quotes";
  case ConfigKey::WholeOrText:
    return "a whole number (or text, for one past the largest TOML integer)";
  case ConfigKey::Texts:
    return "a list of texts, [\"a\", \"b\"]";
  case ConfigKey::Wholes:
    return "a list of whole numbers, [1, 2]";
  }
  return "";
}

// The value as the command line would spell it; false when it is not of the key's type.
bool words(const toml::node& n, ConfigKey::Type t, std::vector<std::string>& out) {
  // Appends one word when the node is of an accepted kind, and returns false without touching out
  // otherwise. The comma operator makes each push_back yield true.
  auto one = [&](const toml::node& v, bool whole, bool text) {
    if (whole && v.is_integer()) return out.push_back(std::to_string(v.as_integer()->get())), true;
    if (text && v.is_string()) return out.push_back(v.as_string()->get()), true;
    return false;
  };
  switch (t) {
  case ConfigKey::Flag:
    if (!n.is_boolean()) return false;
    out.push_back(n.as_boolean()->get() ? "true" : "false");
    return true;
  case ConfigKey::Whole:
    return one(n, true, false);
  case ConfigKey::Number:
    // With 17 digits the value reads back as the same double: 0.5 stays "0.5", 0.1 becomes
    // "0.10000000000000001". A whole number such as 60 is a TOML integer and falls through to one.
    if (n.is_floating_point()) {
      std::ostringstream s;
      s.precision(17);
      s << n.as_floating_point()->get();
      out.push_back(s.str());
      return true;
    }
    return one(n, true, false);
  case ConfigKey::Text:
    return one(n, false, true);
  case ConfigKey::WholeOrText:
    // TOML integers are signed 64-bit, so a value above 9223372036854775807 can only come as text.
    return one(n, true, true);
  case ConfigKey::Texts:
  case ConfigKey::Wholes:
    if (!n.is_array()) return false;
    // A wrong item ends the loop with the earlier words already in out, so the caller must drop
    // them on false. An empty list succeeds with no words.
    for (const auto& item : *n.as_array())
      if (!one(item, t == ConfigKey::Wholes, t == ConfigKey::Texts)) return false;
    return true;
  }
  return false;
}

} // namespace

std::string placeIn(const std::filesystem::path& file, int line) {
  return cli::textOf(file) + ", line " + std::to_string(line);
}

std::vector<ConfigValue> readConfig(const std::filesystem::path& file,
                                    const std::vector<ConfigKey>& keys) {
  const std::string name = cli::textOf(file);
  try {
    cli::requireInputFile(file, "the config file", std::uintmax_t(1) << 20);
  } catch (const std::exception& e) {
    throw cli::UserError(e.what());
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that did not open leaves the stream failed but not at its end. Without this it would
  // pass for an empty config.
  if (!in && !in.eof()) throw cli::UserError(name + ": cannot be read");
  toml::table table;
  try {
    table = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    // The line itself, which names the key where there is one.
    int line = static_cast<int>(e.source().begin.line);
    std::istringstream lines(text);
    std::string shown;
    for (int k = 0; k < line && std::getline(lines, shown);)
      ++k;
    // On a blank line the search finds nothing and npos erases it all; below, npos + 1 wraps to 0,
    // which is harmless on the empty string.
    shown.erase(0, shown.find_first_not_of(" \t"));
    shown.erase(shown.find_last_not_of(" \t\r") + 1);
    // Lengths are in bytes: 61 or more become 57 plus the dots, 60 in all. The cut can split a
    // UTF-8 character, so validUtf8 has to come after it.
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    shown = host::validUtf8(shown);
    throw cli::UserError(placeIn(file, line) + " (\"" + shown +
                         "\"): " + std::string(e.description()));
  }
  std::vector<std::string> names;
  for (const auto& k : keys)
    names.push_back(k.name);
  // The table keeps its keys sorted; the file's order is the one to tell.
  std::vector<std::pair<int, std::pair<std::string, const toml::node*>>> written;
  // The pointers lead into table, which must stay alive and unchanged until the loop below is
  // done.
  for (const auto& [key, node] : table)
    written.push_back({static_cast<int>(key.source().begin.line), {std::string(key.str()), &node}});
  std::sort(written.begin(), written.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ConfigValue> out;
  for (const auto& [line, entry] : written) {
    const std::string& k = entry.first;
    const toml::node& node = *entry.second;
    const ConfigKey* known = nullptr;
    for (const auto& c : keys)
      if (k == c.name) known = &c;
    // An unknown key stops the run instead of being skipped, so a misspelt option cannot go
    // unnoticed.
    if (!known)
      throw cli::UserError(placeIn(file, line) + ": no option \"" + k + "\"" +
                           cli::suggestion(k, names));
    ConfigValue v{k, {}, line};
    if (!words(node, known->type, v.words))
      throw cli::UserError(placeIn(file, line) + ": " + k + " takes " + wanted(known->type) +
                           ", not " + typeName(node));
    // The system would read a path only up to the zero: another file than the one written.
    for (const auto& w : v.words)
      if (w.find('\0') != std::string::npos)
        throw cli::UserError(placeIn(file, line) + ": " + k +
                             " holds a zero character (\\u0000), which no path or option can");
    out.push_back(v);
  }
  return out;
}

} // namespace tessel::validate
