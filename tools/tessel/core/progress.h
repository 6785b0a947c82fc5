// One line of progress on standard error, rewritten in place; silent when standard error is not
// a terminal, so scripts and logs see only the results.
#pragma once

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
};

} // namespace tessel::cli
