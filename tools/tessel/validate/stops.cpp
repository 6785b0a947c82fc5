#include "stops.h"

#include <algorithm>
#include <iterator>

namespace tessel::validate {

namespace {

// Every check the framework has, in the words it stops with: the factory's, the module base's
// and the pins'.
const char* const FRAMEWORK_TEXTS[] = {
    "res.second",
    "subType == MP_SUB_TYPE_GUI",
    "count > 0",
    "next_event->timeStamp < count",
    "e->eventType == EVENT_MIDI",
    "func != &MpBase::subProcessPreSleep",
    "false",
    "id_ == -1 && \"pin initialized twice?\"",
    "false && \"Control-rate pins_ don't have a buffer\"",
    "false && \"MIDI pins_ don't have a buffer\"",
    "false && \"illegal call on output pins\"",
    "false && \"output pins don't need event handler\"",
    "false && \"Audio-rate pins_ don't support setValueRaw\"",
    "bufferPos < plugin_->getBlockSize() && \"ERROR: Don't access past end of buffer\"",
    "id_ != -1 && \"remember initializePin() in constructor?\"",
    "plugin_ && \"Don't forget initializePin() in your DSP class constructor for each pin\"",
    "blockPosition >= 0 && blockPosition < plugin_->getBlockSize() && \"block posistion must be "
    "within current block\"",
    "size == sizeof(T) && \"check pin datatype matches XML\"",
    "blockPosition >= -1 && \"MIDI Out pin can't use negative timestamps\"",
};

struct Form {
  const char* before; // what starts the message
  const char* after;  // what ends the text, on its line: the last such on it
};
// The framework's own and glibc's form, then the Windows C runtime's.
const Form FORMS[] = {{"Assertion `", "' failed"}, {"Assertion failed: ", ", file "}};

} // namespace

std::string assertionIn(const std::string& printed) {
  std::string found;
  std::size_t foundAt = 0;
  for (const Form& f : FORMS) {
    const std::string before = f.before;
    std::size_t a = printed.rfind(before);
    if (a == std::string::npos || (!found.empty() && a < foundAt)) continue;
    std::size_t start = a + before.size(), lineEnd = printed.find('\n', start);
    std::string line =
        printed.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t e = line.rfind(f.after);
    found = e == std::string::npos ? line : line.substr(0, e);
    foundAt = a;
  }
  return found;
}

bool isFrameworkText(const std::string& text) {
  return std::find(std::begin(FRAMEWORK_TEXTS), std::end(FRAMEWORK_TEXTS), text) !=
         std::end(FRAMEWORK_TEXTS);
}

} // namespace tessel::validate
