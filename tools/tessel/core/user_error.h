// A user's mistake: an argument, an option, a field, a file or a patch the command cannot take.
// The message says which and what to change; the command prints it as "tessel COMMAND: message"
// and ends with the exit code it carries.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::cli {

// Exit codes: 0 success, 1 a check failed, 2 usage or load error.
enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct UserError : std::runtime_error {
  explicit UserError(const std::string& what, int exitCode = EXIT_USAGE)
      : std::runtime_error(what), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

private:
  int exitCode_;
};

} // namespace tessel::cli
