#include "kbm_map.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace tuning {

float readFloat(std::string_view text) {
  const SignedDigits whole = signedDigits(text, skipWhite(text));
  // The decimal exponent of the leading digit, to tell overflow from underflow.
  std::int64_t scale = 0;
  bool nonZero = false;
  for (std::size_t i = whole.digits; i < whole.end; ++i) {
    if (text[i] != '0') nonZero = true;
    if (nonZero) ++scale;
  }
  bool digits = whole.any();
  std::size_t i = whole.end;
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
    const SignedDigits exponent = signedDigits(text, i + 1);
    if (exponent.any()) {
      std::int64_t e = 0;
      for (std::size_t j = exponent.digits; j < exponent.end; ++j)
        e = std::min<std::int64_t>(e * 10 + (text[j] - '0'), 1 << 30);
      scale += exponent.negative ? -e : e;
      i = exponent.end;
    }
  }
  // from_chars takes no plus sign and ignores the locale.
  float v = 0.0f;
  const char* first = text.data() + (whole.negative ? whole.sign : whole.digits);
#if defined(__EMSCRIPTEN__)
  // This C++ library has no float from_chars. The C library's strtof rounds correctly too and
  // sees only the decimal digits checked above; beyond the range it gives the infinity or the
  // zero of the right sign, as the branch below does.
  v = std::strtof(std::string(first, text.data() + i).c_str(), nullptr);
  (void)scale;
#else
  auto r = std::from_chars(first, text.data() + i, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Rounds to infinity when too large, to zero when too small.
    v = scale > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    if (whole.negative) v = -v;
  }
#endif
  return v;
}

MapHeader readMap(LineReader& lines, std::int32_t (&degrees)[mapEntries],
                  bool (&onOff)[mapEntries]) {
  MapHeader map;
  DataLines data(lines);
  std::string_view text;
  while (data.next(text)) {
    switch (data.number()) {
    case 1:
      map.mapSize = std::max(readInteger(text), 0);
      continue;
    case 2:
    case 3:
      continue; // the range of keys to retune
    case 4:
      map.startNote = std::clamp(readInteger(text), 0, 127);
      continue;
    case 5:
      map.referenceNote = std::clamp(readInteger(text), 0, 127);
      continue;
    case 6:
      map.referenceFrequency = readFloat(text);
      continue;
    case 7:
      map.octaveDegree = std::clamp(readInteger(text), 0, 36);
      continue;
    default:
      break;
    }
    int k = data.number() - 8;
    // An unmapped entry keeps the cleared values the caller passed in.
    if (text.find('x') == std::string_view::npos) {
      degrees[k] = std::clamp(readInteger(text), 0, 36);
      onOff[k] = true;
    }
    // mapSize has no upper limit, so the first test keeps k inside the arrays.
    if (k == mapEntries - 1 || k == map.mapSize) break;
  }
  if (data.number() > 8) {
    int k = data.number() - 8;
    degrees[k] = 0;
    onOff[k] = false;
    map.lastDegree = map.octaveDegree;
    map.lastOnOff = true;
  }
  return map;
}

} // namespace tuning
