// What `tessel validate` checks of its command line and its surroundings before any work starts.
// Each check throws cli::UserError with one line that names the option or the variable at fault
// and what it takes; the command prints it and exits with the usage code.
#pragma once

#include "core/user_error.h"

#include <cstdint>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel::validate {

// A whole number from lo to hi, in decimal or, with `hex`, also as 0x and hexadecimal digits.
std::uint64_t wholeNumber(const std::string& option, const std::string& text, std::uint64_t lo,
                          std::uint64_t hi, bool hex = false);

// Whole numbers from lo to hi separated by commas, as in "44100,48000": at least one, each once.
std::vector<std::int32_t> wholeList(const std::string& option, const std::string& text,
                                    std::int32_t lo, std::int32_t hi);

// The sample rates and block sizes --rates and --blocks take, from the user and from the parent
// alike: the rates a host runs at, and blocks up to what a host hands a module at once.
constexpr std::int32_t MIN_RATE = 1000, MAX_RATE = 768000;
constexpr std::int32_t MIN_BLOCK = 1, MAX_BLOCK = 65536;
// The option's list within those limits, as wholeList reads it.
std::vector<std::int32_t> rateList(const std::string& option, const std::string& text);
std::vector<std::int32_t> blockList(const std::string& option, const std::string& text);

// The most entries --rates and --blocks take: each list goes to the checks' processes on their
// command line, which the system bounds (32767 characters on Windows).
constexpr std::size_t MAX_LIST = 256;

// The .scl and .kbm files under a --corpus folder, sorted; none when it is no folder. An entry
// of that name that cannot be read (a link that loops or leads nowhere, a folder that refuses
// the listing) is the corpus's fault, told by name, not the plug-in's.
std::vector<std::filesystem::path> corpusFiles(const std::filesystem::path& dir);

// A finite number of seconds from 0, which stands for no limit, to `most`.
double timeLimit(const std::string& option, const std::string& text, double most);

// A regular expression on check names, small enough to compile and match in bounded time and
// stack: at most MAX_PATTERN characters once its {n} repeats are spelled out, parentheses at
// most MAX_PATTERN_NESTING deep, and it compiles.
constexpr std::size_t MAX_PATTERN = 1000;
constexpr int MAX_PATTERN_NESTING = 32;
void checkPattern(const std::string& option, const std::string& text);
// The one way a filter is compiled: in the mode whose matching time grows with the pattern's
// size, never exponentially.
std::regex compilePattern(const std::string& text);

// The temporary folder the way the C++ library finds it, once it is known to be a folder this
// process can write in.
std::filesystem::path writableTemporaryFolder();

} // namespace tessel::validate
