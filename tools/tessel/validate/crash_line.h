// The "crashed" message, written where nothing may allocate: in the crash handler of the child
// (crash_posix.cpp, crash_win32.cpp). It says what was being sent to the plug-in and gives the
// crashing thread's stack a frame at a time; the parent reads it with parseMessage.
#pragma once

#include "fixed_text.h"

#include <cstddef>
#include <cstdint>

namespace tessel::validate {

class CrashedLine {
public:
  // `check`: the check's place in allChecks(), or -1 between checks.
  CrashedLine(FixedText& out, long check, const FixedText& sent);
  // Frames past MAX_FRAMES, or past what the line can hold, are left out.
  void frame(const char* module, std::uint64_t offset, const char* symbol,
             std::uint64_t symbolOffset);
  // Closes the line, newline included.
  void end();

private:
  FixedText& out_;
  std::size_t frames_ = 0;
  char scratch_[4 * 512 + 128];
};

// The buffers the crash handlers write in, there before any crash. The line fits a message
// whatever its text, escaped: the text of what was sent is cut to `sent`.
struct CrashScene {
  char line[48 << 10];
  char sent[2048];
};
CrashScene& crashScene();

} // namespace tessel::validate
