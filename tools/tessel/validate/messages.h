// The messages the validator's child sends its parent over their private channel, a line of
// JSON each, and the order they must come in. The parent trusts none of it: anything that is not
// exactly a message the child sends, in its place, breaks the child's run.
#pragma once

#include "validator.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::validate {

// What the child sends is cut to these, so no message it sends, escaped as JSON, comes near
// MAX_MESSAGE; a longer line is not one of them.
constexpr std::size_t MAX_TEXT = 4096;
constexpr std::size_t MAX_MESSAGE = 65536;
// A crash's stack is cut to this many frames, and a frame's names to MAX_NAME bytes.
constexpr std::size_t MAX_FRAMES = 32;
constexpr std::size_t MAX_NAME = 512;

// One frame of the stack of a thread that crashed, as the child saw it.
struct CrashFrame {
  std::string module;       // the file of the code, as the system names it; empty when unknown
  std::uint64_t offset = 0; // from the module's base: ELF's virtual address, PE's relative one
  std::string symbol;       // the name the system knows it by, mangled; empty when none
  std::uint64_t symbolOffset = 0;
};

struct Message {
  enum class Kind { Described, Begin, Result, Hung, Crashed, End };
  Kind kind = Kind::End;
  std::string id;                 // Described: the module's identifier
  std::size_t index = 0;          // Begin, Result, Hung, Crashed: the check's place in allChecks()
  bool inCheck = false;           // Crashed: a check was running, the one of `index`
  Status status = Status::Failed; // Result
  std::string reason;             // Result, Hung: for Hung, the call that did not return
  double milliseconds = 0;        // Result
  std::size_t results = 0;        // End: how many results the child sent
  std::string sent;               // Crashed: what was being sent to the plug-in, in words
  std::vector<CrashFrame> stack;  // Crashed: the crashing thread's, innermost first
};

// The child's side: each message as its line.
std::string describedLine(const std::string& id);
std::string beginLine(std::size_t index);
std::string resultLine(std::size_t index, Status status, const std::string& reason,
                       double milliseconds);
std::string endLine(std::size_t results);
// The check running has a call into the plug-in that did not return; nothing follows.
std::string hungLine(std::size_t index, const std::string& reason);
// The process crashed ("crashed" message): written by the crash handler alone (crash_line.h).

// The parent's side: one line (without its newline) as a message, or nothing, with `why` told.
std::optional<Message> parseMessage(const std::string& line, std::string& why);

// The order of one child's messages: at most one description, before any check; then checks
// from place `resume` of the run order on, in that order, each begun and answered before the
// next begins; then the end, counting the results. Nothing after it, nor after a hang of the
// check that runs, nor after a crash: of the check that runs, or between checks.
class Transcript {
public:
  // `order`: the checks' indices in the order they run.
  Transcript(std::size_t resume, const std::vector<std::size_t>& order);
  // Takes the next message; false, with `why` told, when it may not come now.
  bool take(const Message& m, std::string& why);
  bool ended() const { return ended_; }
  bool hung() const { return hung_; }
  bool crashed() const { return crashed_; }
  bool begun() const { return begun_; }
  // The check begun and not yet answered, if there is one; else the last one answered.
  std::optional<std::size_t> open() const {
    return open_ ? std::optional<std::size_t>(current_) : std::nullopt;
  }
  std::size_t last() const { return current_; }
  // A check's place in the run order.
  std::size_t placeOf(std::size_t index) const { return place_[index]; }

private:
  std::vector<std::size_t> place_;
  std::size_t next_, current_ = 0, results_ = 0;
  bool described_ = false, begun_ = false, open_ = false, ended_ = false, hung_ = false,
       crashed_ = false;
};

} // namespace tessel::validate
