// The validator's config file: TOML, each key the option of that name without its dashes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::validate {

struct ConfigKey {
  enum Type { Flag, Whole, Number, Text, WholeOrText, Texts, Wholes };
  const char* name;
  Type type;
};

// One key's value, as the command line would give it: one word, or several for a list.
struct ConfigValue {
  std::string key;
  std::vector<std::string> words;
  int line = 0;
};

// The keys of `file` in the order written. Throws cli::UserError naming the file, the line and the
// key for a syntax error, a key not in `keys` or a value of the wrong type.
std::vector<ConfigValue> readConfig(const std::filesystem::path& file,
                                    const std::vector<ConfigKey>& keys);

// "tessel.toml, line 3": where a value came from, for messages.
std::string placeIn(const std::filesystem::path& file, int line);

} // namespace tessel::validate
