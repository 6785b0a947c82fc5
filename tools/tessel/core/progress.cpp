/*
 * Each show() returns to the start of the line and writes over it; shown_, guarded by the mutex,
 * tells the next show() or clear() how much to blank.
 */
#include "progress.h"

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tessel::cli {

bool stderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

Progress::Progress() : enabled_(stderrIsTerminal()) {}

void Progress::show(const std::string& line) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string l = line.size() > 78 ? line.substr(0, 77) + "~" : line;
  std::fprintf(stderr, "\r%s", l.c_str());
  // Blanks cover the old tail: 20 characters after 30 need 10.
  if (l.size() < shown_) std::fprintf(stderr, "%*s", static_cast<int>(shown_ - l.size()), "");
  std::fflush(stderr);
  shown_ = l.size();
}

void Progress::clear() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stderr);
  shown_ = 0;
}

} // namespace tessel::cli
