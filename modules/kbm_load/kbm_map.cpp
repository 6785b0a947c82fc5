/*
 * Turns the data lines of a keyboard map into a header and two parallel entry arrays. readMap
 * pulls the lines one at a time and goes by their position: seven header lines, the sixth parsed
 * by readFloat, then one line per entry. No error is reported: a number without digits reads as 0,
 * and a short text leaves later header fields at their defaults.
 */
#include "kbm_map.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tuning {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

float readFloat(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhite(text[i]))
    ++i;
  std::size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t mantissa = i;
  // The decimal exponent of the leading digit, to tell overflow from underflow.
  std::int64_t scale = 0;
  bool nonZero = false, digits = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    digits = true;
    if (text[i] != '0') nonZero = true;
    // The value is 0.d... times ten to the power scale: 123 gives 3, 0.001 gives -2.
    if (nonZero) ++scale;
  }
  if (i < text.size() && text[i] == '.') {
    std::size_t point = i++;
    bool fraction = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      fraction = true;
      if (!nonZero && text[i] == '0') --scale;
      if (text[i] != '0') nonZero = true;
    }
    digits = digits || fraction;
    if (!digits) i = point;
  }
  if (!digits) return 0.0f;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool minus = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) minus = text[j++] == '-';
    // An e without digits after it is not part of the number, so 2e+ reads as 2.
    if (j < text.size() && isDigit(text[j])) {
      std::int64_t e = 0;
      for (; j < text.size() && isDigit(text[j]); ++j)
        e = std::min<std::int64_t>(e * 10 + (text[j] - '0'), 1 << 30);
      scale += minus ? -e : e;
      i = j;
    }
  }
  // from_chars takes no plus sign and ignores the locale.
  float v = 0.0f;
  const char* first = text.data() + (negative ? start : mantissa);
  auto r = std::from_chars(first, text.data() + i, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Rounds to infinity when too large, to zero when too small.
    v = scale > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    // from_chars applies the minus itself when it succeeds; out of range it leaves v alone, so the
    // sign is added only here.
    if (negative) v = -v;
  }
  return v;
}

MapHeader readMap(LineReader& lines, std::int32_t (&degrees)[mapEntries],
                  bool (&onOff)[mapEntries]) {
  MapHeader map;
  int n = 0;
  std::string_view line;
  while (lines.next(line)) {
    std::optional<std::string_view> data = dataText(line);
    if (!data) continue;
    ++n;
    switch (n) {
    case 1:
      map.mapSize = std::max(readInteger(*data), 0);
      continue;
    case 2:
    case 3:
      continue; // the range of keys to retune
    case 4:
      map.startNote = std::clamp(readInteger(*data), 0, 127);
      continue;
    case 5:
      map.referenceNote = std::clamp(readInteger(*data), 0, 127);
      continue;
    case 6:
      map.referenceFrequency = readFloat(*data);
      continue;
    case 7:
      map.octaveDegree = std::clamp(readInteger(*data), 0, 36);
      continue;
    default:
      break;
    }
    int k = n - 8;
    // An x entry leaves the caller's values in place, so both arrays must arrive cleared.
    if (data->find('x') == std::string_view::npos) {
      degrees[k] = std::clamp(readInteger(*data), 0, 36);
      onOff[k] = true;
    }
    // The first test keeps k inside the arrays; the second stops one line after the mapSize
    // entries.
    if (k == mapEntries - 1 || k == map.mapSize) break;
  }
  // The last line read only ends the list, so its entry is cleared again: a map of 12 stops at n =
  // 20 and clears entry 12, often the empty piece after the final line feed. A lone entry line (n
  // = 8) is kept.
  if (n > 8) {
    int k = n - 8;
    degrees[k] = 0;
    onOff[k] = false;
    map.lastDegree = map.octaveDegree;
    map.lastOnOff = true;
  }
  return map;
}

} // namespace tuning
