// Fuzzes the scale parser: reads any text without fault, to the same result however the text
// arrives, with or without a final line feed, with LF or CRLF line ends.
#include "fuzz_support.h"
#include "scala_scale.h"

#include <cmath>
#include <cstring>

namespace {

struct Result {
  tuning::Scale scale;
  float intervals[tuning::scaleIntervals] = {};
  bool operator==(const Result& o) const {
    return scale.count == o.scale.count && std::memcmp(&scale.last, &o.scale.last, 4) == 0 &&
           std::memcmp(intervals, o.intervals, sizeof intervals) == 0;
  }
};

Result read(tuning::ByteSource& source) {
  Result r;
  tuning::LineReader lines(source);
  r.scale = tuning::readScale(lines, r.intervals);
  return r;
}

Result readText(std::string_view text) {
  tuning::MemorySource source(text);
  return read(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result r = readText(text);
  fuzz::check(r.scale.count >= 0, "the count is not negative");
  fuzz::check(!std::isnan(r.scale.last), "no NaN interval");
  for (float v : r.intervals)
    fuzz::check(!std::isnan(v), "no NaN interval");

  fuzz::TrickleSource trickle(text);
  fuzz::check(read(trickle) == r, "the same result however the bytes arrive");
  if (!text.empty() && text.back() != '\n')
    fuzz::check(readText(std::string(text) + "\n") == r, "a final line feed changes nothing");
  fuzz::check(readText(fuzz::withCrLf(text)) == r, "CRLF line ends read as LF ones");
  fuzz::checkLines(text);
  return 0;
}
