// Fuzzes the keyboard-map parser: reads any text without fault, within the clamps, to the same
// result however the text arrives, with or without a final line feed, with LF or CRLF line ends.
#include "fuzz_support.h"
#include "kbm_map.h"

#include <cmath>
#include <cstring>

namespace {

struct Result {
  tuning::MapHeader map;
  // Zeroed so that entries the parser leaves alone compare equal between two reads and satisfy the
  // degree checks below.
  std::int32_t degrees[tuning::mapEntries] = {};
  bool onOff[tuning::mapEntries] = {};
  // Frequencies are compared by their bits, so 0.0 and -0.0 count as different and a NaN equals
  // its own copy; that is why NaN needs a separate check below.
  bool operator==(const Result& o) const {
    const tuning::MapHeader &a = map, &b = o.map;
    return a.mapSize == b.mapSize && a.startNote == b.startNote &&
           a.referenceNote == b.referenceNote &&
           std::memcmp(&a.referenceFrequency, &b.referenceFrequency, 4) == 0 &&
           a.octaveDegree == b.octaveDegree && a.lastDegree == b.lastDegree &&
           a.lastOnOff == b.lastOnOff && std::memcmp(degrees, o.degrees, sizeof degrees) == 0 &&
           std::memcmp(onOff, o.onOff, sizeof onOff) == 0;
  }
};

// Consumes the source, so each comparison needs a fresh one.
Result read(tuning::ByteSource& source) {
  Result r;
  tuning::LineReader lines(source);
  r.map = tuning::readMap(lines, r.degrees, r.onOff);
  return r;
}

Result readText(std::string_view text) {
  tuning::MemorySource source(text);
  return read(source);
}

bool within(std::int32_t v, std::int32_t low, std::int32_t high) { return v >= low && v <= high; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result r = readText(text);
  const tuning::MapHeader& m = r.map;
  fuzz::check(m.mapSize >= 0, "the map size is not negative");
  fuzz::check(within(m.startNote, 0, 127) && within(m.referenceNote, 0, 127), "notes in 0..127");
  fuzz::check(within(m.octaveDegree, 0, 36) && within(m.lastDegree, 0, 36), "degrees in 0..36");
  fuzz::check(!std::isnan(m.referenceFrequency), "no NaN frequency");
  // Covers the whole table, not just the first mapSize entries, so the unused tail must keep these
  // rules too.
  for (int k = 0; k < tuning::mapEntries; ++k) {
    fuzz::check(within(r.degrees[k], 0, 36), "degrees in 0..36");
    // This holds one way only: a mapped entry may also have degree 0.
    fuzz::check(r.onOff[k] || r.degrees[k] == 0, "an unmapped entry has degree 0");
  }

  fuzz::TrickleSource trickle(text);
  fuzz::check(read(trickle) == r, "the same result however the bytes arrive");
  // Applies only when the last line is unfinished: "60" becomes "60\n", whereas "60\n" would gain
  // an empty line.
  if (!text.empty() && text.back() != '\n')
    fuzz::check(readText(std::string(text) + "\n") == r, "a final line feed changes nothing");
  // A text that already has CRLF ends gets two carriage returns before each line feed, and must
  // still give the same result.
  fuzz::check(readText(fuzz::withCrLf(text)) == r, "CRLF line ends read as LF ones");
  fuzz::checkLines(text);
  return 0;
}
