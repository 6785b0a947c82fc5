// The keyboard-mapping file that accompanies a Scala scale: seven header values, then one
// scale degree (or "x" for an unmapped key) per mapping entry.
#pragma once

#include "tuning_text.h"

#include <cstdint>
#include <string_view>

namespace tuning {

// Mapping entries read at most (entry 36 is read but never shown).
constexpr int mapEntries = 37;

struct MapHeader {
  std::int32_t mapSize = 0;                      // 0 if negative
  std::int32_t startNote = 0, referenceNote = 0; // 0 to 127
  float referenceFrequency = 0.0f;
  std::int32_t octaveDegree = 0; // 0 to 36
  // The entry past the map's end: the octave degree, mapped, once two or more entries were read.
  std::int32_t lastDegree = 0;
  bool lastOnOff = false;
};

// Reads a map from its lines into degrees and onOff (entry k at index k, cleared on entry),
// stopping after entry number mapSize or the limit. The last entry read is dropped again: it
// is the one past the map's end.
MapHeader readMap(LineReader& lines, std::int32_t (&degrees)[mapEntries],
                  bool (&onOff)[mapEntries]);

// The text's floating-point number: white space skipped, then the longest prefix of the form
// [sign] digits [point [digits]] or [sign] point digits, with an optional exponent, rounded to
// float; 0 without a number.
float readFloat(std::string_view text);

} // namespace tuning
