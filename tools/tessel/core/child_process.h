// Child processes for crash isolation: a program run with pipes for its output and, when asked,
// a private channel for its messages; watched with a time limit, killed when it overruns, and
// never outliving this process. POSIX natively, the Win32 API on Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tessel::cli {

// The running program's own file.
std::filesystem::path selfPath();

struct ChildSetup {
  // Variables set (or replaced) in the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // A pipe of its own for the child's messages, apart from what the child prints: the arguments
  // gain "--channel N" at the end, N naming the descriptor or handle the child writes to.
  bool channel = false;
  // The folder it starts in; empty: this process's current folder.
  std::filesystem::path workingDirectory;
};

class Child {
public:
  // Starts `program` with `args`; its standard input reads nothing. Throws std::runtime_error
  // when it cannot start. The child is killed when this object or this process goes.
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        const ChildSetup& setup = {});
  ~Child(); // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // What arrived since the last call, without waiting: standard output, standard error, and the
  // channel. Each pipe must be read now and then, or a child that writes a lot stalls.
  std::string readOut() { return drain(out_); }
  std::string readErr() { return drain(err_); }
  std::string readChannel() { return drain(channel_); }

  // True while it runs; collects the exit status once it has ended.
  bool running();
  // Waits up to `limit` for the end; true when it ended.
  bool waitFor(std::chrono::milliseconds limit);
  // Waits up to `limit` for something to read on its pipes, one of them to close, or the end;
  // true when one of those came (or may have). On Windows only the end wakes it early.
  bool awaitActivity(std::chrono::milliseconds limit);
  void kill();
#if !defined(_WIN32)
  void signal(int number); // for tests: a signal other than the kill
#endif
  long id() const; // the process id

  // After the end: how it ended, in words ("exit code 3", "killed by signal 11 (Segmentation
  // fault)"), and whether that was a normal exit with code 0.
  std::string ending() const;
  bool exitedCleanly() const { return ended_ && exited_ && code_ == 0; }
  int exitCode() const { return exited_ ? code_ : -1; }

private:
#if defined(_WIN32)
  using Pipe = void*;
#else
  using Pipe = int;
#endif
  std::string drain(Pipe& p);
  void reap(bool block);
  void closeAll();
#if defined(_WIN32)
  void* process_ = nullptr;
  void* job_ = nullptr;
  Pipe out_ = nullptr, err_ = nullptr, channel_ = nullptr;
  long id_ = 0;
#else
  int pid_ = -1;
  Pipe out_ = -1, err_ = -1, channel_ = -1;
#endif
  bool ended_ = false, exited_ = false;
  int code_ = 0, signal_ = 0;
};

// From now on what a child leaves running when it ends, having left the child's process group
// (a daemon of its own session) or not, is adopted by this process and ended with the child. For a
// program whose children are all Child objects: any other child of its own would be ended too.
// (On Windows each child's job does as much, always.)
void endWhatChildrenLeave();

// The child's half of the channel, from the N after "--channel".
class ChannelWriter {
public:
  explicit ChannelWriter(const std::string& name);
  // Writes all of `text`; false when the other end is gone.
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // The same, without allocating: safe in a crash handler.
  bool write(const char* data, std::size_t size);
  // The child ends when its parent does, even in the middle of a check that never returns.
  void endWithParent();

private:
  long long handle_ = -1;
};

// A new file name in the temporary folder, unique to this process and call.
std::filesystem::path temporaryFile(const std::string& stem);
// The folder temporaryFile uses from now on, in place of the system's temporary folder.
void useTemporaryFolder(const std::filesystem::path& folder);

} // namespace tessel::cli
