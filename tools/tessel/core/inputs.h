// The one place where a command's arguments and files are checked before any work starts, so
// that every command refuses the same things in the same words: paths given in UTF-8 (also on
// Windows), input files that are not regular files or claim more than is there, numbers that are
// not finite or out of range, and output files that would be lost or written twice.
#pragma once

#include "user_error.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

// A path from the command line or a file: UTF-8 text on every platform.
std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& p);

// Throws unless `path` is a regular file of at most `maxBytes`; `what` names it in the message
// ("the patch", "signal file"). A FIFO, a device or a folder would block or mislead the reader.
void requireInputFile(const std::filesystem::path& path, const char* what,
                      std::uintmax_t maxBytes = std::uintmax_t(1) << 30);

// A number option or field: finite and within [min, max], else UserError naming it and the
// range. For whole numbers, also without a fraction.
double requireNumber(const std::string& name, double v, double min, double max);
std::int64_t requireWhole(const std::string& name, double v, double min, double max);

// CLI11 checks with the same rules and words.
CLI::Validator finiteRange(double min, double max);
CLI::Validator wholeRange(double min, double max);

// Outputs of one run: each path once, each either absent or a regular file, in a folder that
// exists. Throws UserError otherwise.
void requireOutputFiles(const std::vector<std::string>& paths);

// A file written beside its final path and moved there by commit(), so that a failed or cut run
// leaves an existing file as it was. The temporary file is removed unless committed. The path "-"
// is standard output: the file is written in the temporary folder and copied there by commit().
class OutputFile {
public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::filesystem::path& temporary() const { return temporary_; }
  // The message of a failed write with the file named as the user gave it, not the temporary one.
  std::string named(std::string error) const;
  // Moves the written file into place; false, with the reason in `error`, when it cannot.
  bool commit(std::string& error);

private:
  std::string given_;
  std::filesystem::path final_, temporary_;
  bool toStdout_ = false;
  bool committed_ = false;
};

} // namespace tessel::cli
