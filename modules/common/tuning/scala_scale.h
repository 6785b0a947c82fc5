// The scale file in the Scala format: a description line, the number of intervals, then one
// interval a line, as cents (with a point) or as a ratio.
#pragma once

#include "tuning_text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tuning {

// Interval lines read at most.
constexpr int scaleIntervals = 36;

struct Scale {
  std::int32_t count = 0; // the count line, 0 if negative
  float last = 0.0f;      // the last interval read, moved out of the list
};

// Reads a scale from its lines into intervals (cents, interval k at index k, all 0 on entry),
// stopping once the count or the limit is reached. The last interval read is taken out of the
// list into Scale::last.
Scale readScale(LineReader& lines, float (&intervals)[scaleIntervals]);

// The value in cents of an interval line's data text; nothing when it yields none.
std::optional<double> intervalCents(std::string_view text);

} // namespace tuning
