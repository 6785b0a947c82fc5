#include "scala_scale.h"

#include <algorithm>
#include <cmath>

namespace tuning {

namespace {

// log10 of 2, the divisor that turns a base-10 logarithm into octaves.
constexpr double log10Of2 = 0.3010299956639812;

// A number as readInteger reads it (white space, sign, digits), but at full size: interval
// texts hold ratios of large powers and long decimal fractions, which the 32-bit limit would
// turn into wrong values.
struct Scanned {
  double value = 0.0;
  std::size_t stop = 0;   // where the reading stopped; 0 when it found no digits
  std::size_t length = 0; // characters that count for the power of ten of a fraction
};

// At most this many significant digits of a fraction count; later ones lie below any float's
// precision.
constexpr std::size_t fractionDigits = 19;

Scanned scan(std::string_view text, bool fraction) {
  const SignedDigits d = signedDigits(text, skipWhite(text));
  if (!d.any()) return {};
  Scanned s;
  std::size_t significant = 0, dropped = 0;
  for (std::size_t i = d.digits; i < d.end; ++i) {
    if (significant > 0 || text[i] != '0') ++significant;
    if (fraction && significant > fractionDigits) {
      ++dropped;
      continue;
    }
    s.value = s.value * 10 + (text[i] - '0');
  }
  if (d.negative && s.value != 0) s.value = -s.value;
  s.stop = d.end;
  s.length = d.end - dropped;
  return s;
}

double cents(double ratio) { return 1200.0 * std::log10(ratio) / log10Of2; }

} // namespace

std::optional<double> intervalCents(std::string_view text) {
  Scanned whole = scan(text, false);
  char stop = whole.stop < text.size() ? text[whole.stop] : '\0';
  double i = whole.value;
  if (stop == '.') {
    // Cents: the fraction follows the point; a leading minus sign takes it off.
    Scanned f = scan(text.substr(whole.stop + 1), true);
    double fraction = f.value / std::pow(10.0, static_cast<double>(f.length));
    bool minus = signedDigits(text, skipWhite(text)).negative;
    return minus ? i - fraction : i + fraction;
  }
  if (stop == '/') {
    double r = i / scan(text.substr(whole.stop + 1), false).value;
    if (r > 0) return cents(r);
    return std::nullopt;
  }
  if (i > 0) return cents(i);
  return std::nullopt;
}

Scale readScale(LineReader& lines, float (&intervals)[scaleIntervals]) {
  Scale scale;
  DataLines data(lines);
  std::string_view text;
  while (data.next(text)) {
    if (data.number() == 1) continue; // the description
    if (data.number() == 2) {
      scale.count = std::max(readInteger(text), 0);
      if (scale.count == 0) break;
      continue;
    }
    int k = data.number() - 3;
    if (std::optional<double> v = intervalCents(text)) intervals[k] = static_cast<float>(*v);
    if (k + 1 == scale.count || k == scaleIntervals - 1) break;
  }
  if (data.number() >= 3) {
    int k = data.number() - 3;
    scale.last = intervals[k];
    intervals[k] = 0.0f;
  }
  return scale;
}

} // namespace tuning
