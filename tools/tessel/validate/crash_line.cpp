#include "crash_line.h"

#include "messages.h"
#include "validator.h"

#include <cstring>

namespace tessel::validate {

namespace {

// Room kept for the end of the line, so a frame never crowds it out.
constexpr std::size_t CLOSING = 4;

std::size_t bounded(const char* s) {
  std::size_t n = s ? std::strlen(s) : 0;
  return n < MAX_NAME ? n : MAX_NAME;
}

} // namespace

CrashedLine::CrashedLine(FixedText& out, long check, const FixedText& sent) : out_(out) {
  out_.add("{\"event\":\"crashed\",");
  if (check >= 0) {
    out_.add("\"index\":").number(check).add(",\"name\":");
    out_.json(allChecks()[static_cast<std::size_t>(check)].name).add(',');
  }
  out_.add("\"sent\":").json(sent.data(), sent.size()).add(",\"stack\":[");
}

void CrashedLine::frame(const char* module, std::uint64_t offset, const char* symbol,
                        std::uint64_t symbolOffset) {
  if (frames_ == MAX_FRAMES) return;
  FixedText f(scratch_, sizeof scratch_);
  f.add(frames_ ? ",{\"module\":" : "{\"module\":").json(module ? module : "", bounded(module));
  f.add(",\"offset\":").unsignedNumber(offset).add(",\"symbol\":");
  f.json(symbol ? symbol : "", bounded(symbol)).add(",\"symbolOffset\":");
  f.unsignedNumber(symbolOffset).add('}');
  // A frame that does not fit whole is left out, with the ones after it.
  if (f.full() || f.size() + CLOSING > out_.room()) {
    frames_ = MAX_FRAMES;
    return;
  }
  out_.add(f.data(), f.size());
  ++frames_;
}

void CrashedLine::end() { out_.add("]}\n"); }

namespace {
// A plain global: a function's static would take a guard, a lock, on its first use.
CrashScene scene;
} // namespace

CrashScene& crashScene() { return scene; }

} // namespace tessel::validate
