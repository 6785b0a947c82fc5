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

// A file a run reads, and what it is to the user: "the patch", "the signal file of a:In".
struct InputFile {
  std::filesystem::path path;
  std::string what;
};

// Whether both paths name one existing file, by its identity rather than its name: the device
// and inode on POSIX, the volume serial number and file index on Windows. A link, another
// spelling or a hard link of a file is that file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Outputs of one run: each path once, each either absent or a regular file, in a folder that
// exists, and none of them one of the run's `inputs` (which the write would replace). Throws
// UserError otherwise. "-" is standard output, and no file.
void requireOutputFiles(const std::vector<std::string>& paths,
                        const std::vector<InputFile>& inputs = {});

// A size in the units a limit is given in, never rounded onto the limit: "1.6 MiB", "512 KiB".
std::string sizeText(std::uintmax_t bytes);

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
  // Writes `bytes` as the whole file and moves it into place, checking every write, the close and
  // the move; false, with the reason naming the user's file, when any of them fails.
  bool write(const std::string& bytes, std::string& error);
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
