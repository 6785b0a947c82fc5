// Child processes for crash isolation: a program run with its output going to files, watched
// with a time limit, killed when it overruns. POSIX natively, the Win32 API on Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tessel::cli {

// The running program's own file.
std::filesystem::path selfPath();

class Child {
public:
  // Starts `program` with `args`; its standard output and error go to the two files (created or
  // truncated), its standard input reads nothing. Throws std::runtime_error when it cannot start.
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::filesystem::path& out, const std::filesystem::path& err);
  ~Child(); // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True while it runs; collects the exit status once it has ended.
  bool running();
  // Waits up to `limit` for the end; true when it ended.
  bool waitFor(std::chrono::milliseconds limit);
  void kill();

  // After the end: how it ended, in words ("exit code 3", "killed by signal 11 (Segmentation
  // fault)"), and whether that was a normal exit with code 0.
  std::string ending() const;
  bool exitedCleanly() const { return ended_ && exited_ && code_ == 0; }
  int exitCode() const { return exited_ ? code_ : -1; }

private:
  void reap(bool block);
#if defined(_WIN32)
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  bool ended_ = false, exited_ = false;
  int code_ = 0, signal_ = 0;
};

// Reads what a file gained since `offset` (advancing it); empty when nothing new.
std::string readFrom(const std::filesystem::path& file, std::uintmax_t& offset);

// A new file name in the temporary folder, unique to this process and call.
std::filesystem::path temporaryFile(const std::string& stem);

} // namespace tessel::cli
