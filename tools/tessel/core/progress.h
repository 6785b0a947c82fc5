// One line of progress on standard error, rewritten in place; silent when standard error is not
// a terminal, so scripts and logs see only the results. Threads may share one: the last line
// shown wins.
#pragma once

#include <mutex>
#include <string>

namespace tessel::cli {

bool stderrIsTerminal();

class Progress {
public:
  Progress();
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void show(const std::string& line);
  void clear();

private:
  bool enabled_;
  std::size_t shown_ = 0;
  std::mutex mutex_;
};

} // namespace tessel::cli
