// A value for an input as the user gives it: text (a command line's, a patch file's string), or
// a patch file's number, which reaches the pin as the number it is, never read back from text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::cli {

struct GivenValue {
  std::string text;                  // as written; for a number, how messages quote it
  std::optional<double> number;      // a number
  std::optional<std::int64_t> whole; // a number written whole, when an int64 holds it
};

} // namespace tessel::cli
