/*
 * Converts pin values between text, typed fields and the bytes that cross the boundary. The pin's
 * datatype word is copied into the PinValue and decides which one of its fields counts; the others
 * keep their zeros. parseValue and defaultValue go from description or user text to a value,
 * bytes() and fromBytes to and from the module's form, and text() back to something readable.
 */
#include "pin_value.h"
#include "utf16.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessel::host {

namespace {

// A decimal number as the descriptions write them: optional sign, digits, optional point and
// digits, optional exponent. No hex, no "inf", no blanks.
bool decimal(const std::string& s, double& out) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  // Digits before and after the point share one count, so "5." and ".5" pass while "." and "-"
  // fail.
  std::size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
    ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
      ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t e = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
      ++i, ++e;
    // An exponent mark needs digits of its own: "1e" is refused.
    if (e == 0) return false;
  }
  // Leftover characters, blanks included, refuse the text, so strtod only sees a form already
  // checked.
  if (i != n) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}

} // namespace

int valueSize(const PinInfo& p) {
  // Audio rate is tested first, so an audio pin of datatype float gives 0 and not 4.
  if (p.audioRate() || p.datatype == "string") return 0;
  return p.datatype == "bool" ? 1 : 4;
}

std::vector<std::uint8_t> PinValue::bytes() const {
  std::vector<std::uint8_t> b;
  if (datatype == "bool") {
    b.push_back(this->b ? 1 : 0);
  } else if (datatype == "string") {
    // UTF-16 units without a terminator: "ab" becomes 4 bytes, and an empty string none.
    b.resize(s.size() * 2);
    if (!s.empty()) std::memcpy(b.data(), s.data(), b.size());
  } else {
    b.resize(4);
    if (datatype == "float")
      std::memcpy(b.data(), &f, 4);
    else
      std::memcpy(b.data(), &i, 4);
  }
  return b;
}

std::string PinValue::text() const {
  if (datatype == "bool") return b ? "true" : "false";
  if (datatype == "string") return "\"" + toUtf8(s) + "\"";
  if (datatype == "float") {
    // Spelled out here so that parseValue, which knows exactly these words, can read the result
    // back.
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    char buf[32];
    // Nine significant digits are enough to tell any two floats apart; 0.1f prints as 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
  }
  return std::to_string(i);
}

float PinValue::asFloat() const {
  if (datatype == "float") return f;
  if (datatype == "bool") return b ? 1.0f : 0.0f;
  if (datatype == "string") return 0.0f;
  // Integers beyond 2^24 in size may be rounded, as a float has 24 bits of precision.
  return static_cast<float>(i);
}

std::optional<PinValue> parseValue(const PinInfo& pin, const std::string& text) {
  PinValue v;
  v.datatype = pin.datatype;
  if (pin.datatype == "float") {
    double d = 0;
    if (text == "nan")
      d = NAN;
    else if (text == "inf" || text == "+inf")
      d = INFINITY;
    else if (text == "-inf")
      d = -INFINITY;
    // A written number must be one a float holds: 1e39 is not infinity.
    else if (!decimal(text, d) || !(std::fabs(d) <= FLT_MAX))
      return std::nullopt;
    v.f = static_cast<float>(d);
    return v;
  }
  if (pin.datatype == "int" || pin.datatype == "enum") {
    long long n = 0;
    // A number is tried before the labels and need not be one of the choices: with
    // "Sine=0,Triangle=1", "7" gives 7 and "Triangle" gives 1. A number outside the 32-bit range,
    // such as 3000000000, falls through to the labels.
    if (parseWholeNumber(text, n) && n >= INT_MIN && n <= INT_MAX) {
      v.i = static_cast<std::int32_t>(n);
      return v;
    }
    for (const auto& c : choices(pin))
      if (c.label == text) {
        v.i = c.value;
        return v;
      }
    return std::nullopt;
  }
  if (pin.datatype == "bool") {
    // The words must match exactly; "True" is refused.
    if (text == "true" || text == "1")
      v.b = true;
    else if (text == "false" || text == "0")
      v.b = false;
    else
      return std::nullopt;
    return v;
  }
  if (pin.datatype == "string") {
    v.s = toUtf16(text);
    return v;
  }
  return std::nullopt;
}

PinValue defaultValue(const PinInfo& pin) {
  // A default that does not parse is treated like a missing one and gives the zero value without
  // an error.
  if (pin.hasDefault)
    if (auto v = parseValue(pin, pin.defaultValue)) return *v;
  PinValue v;
  v.datatype = pin.datatype;
  return v;
}

// The reverse of PinValue::bytes. Input too short for its datatype leaves zero, bytes after the
// first four of a number are ignored, and an odd last byte of a string is dropped.
PinValue fromBytes(const PinInfo& pin, const std::vector<std::uint8_t>& bytes) {
  PinValue v;
  v.datatype = pin.datatype;
  if (pin.datatype == "bool") {
    v.b = !bytes.empty() && bytes[0] != 0;
  } else if (pin.datatype == "string") {
    v.s.resize(bytes.size() / 2);
    if (!v.s.empty()) std::memcpy(&v.s[0], bytes.data(), v.s.size() * 2);
  } else if (bytes.size() >= 4) {
    if (pin.datatype == "float")
      std::memcpy(&v.f, bytes.data(), 4);
    else
      std::memcpy(&v.i, bytes.data(), 4);
  }
  return v;
}

} // namespace tessel::host
