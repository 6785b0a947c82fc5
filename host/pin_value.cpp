/*
 * Turns pin values between text, numbers, boundary bytes and float samples, with one table row of
 * functions per datatype. The public functions look up the pin's row through datatypeInfo and call
 * the function in it, so they hold no switch on the datatype; a new datatype needs a new row and
 * its functions. Parsing fills a PinValue tagged with the pin's datatype and yields nothing when
 * the input does not fit, while PinValue's own methods use that tag to pick the row, and with it
 * the field that is read.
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
#include <iterator>

namespace tessel::host {

namespace {

// A decimal number as the descriptions write them: optional sign, digits, optional point and
// digits, optional exponent. No hex, no "inf", no blanks.
bool decimal(const std::string& s, double& out) {
  // The shape is checked by hand and only the conversion left to strtod, which alone would take
  // more forms and stop quietly at trailing text. "-.5e3" and "5." pass; ".", "5e" and "1 " do
  // not.
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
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
    if (e == 0) return false;
  }
  if (i != n) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}

// A number must be one a float holds: 1e39 is not infinity.
bool fitsFloat(double d) { return std::fabs(d) <= FLT_MAX; }

bool parseFloat(const PinInfo&, const std::string& text, PinValue& out) {
  double d = 0;
  if (text == "nan")
    d = NAN;
  else if (text == "inf" || text == "+inf")
    d = INFINITY;
  else if (text == "-inf")
    d = -INFINITY;
  else if (!decimal(text, d) || !fitsFloat(d))
    return false;
  out.f = static_cast<float>(d);
  return true;
}

bool floatNumber(double number, const std::optional<std::int64_t>&, PinValue& out) {
  // The comparison is false for NaN too, so NaN and infinities are refused here, though parseFloat
  // takes them as words.
  if (!fitsFloat(number)) return false;
  out.f = static_cast<float>(number);
  return true;
}

// A whole number, or the value of the choice with that label.
bool parseInt(const PinInfo& pin, const std::string& text, PinValue& out) {
  long long n = 0;
  // A number in int range wins over a label spelled the same, and need not be the value of one of
  // the choices; a number out of range can still match a label.
  if (parseWholeNumber(text, n) && n >= INT_MIN && n <= INT_MAX) {
    out.i = static_cast<std::int32_t>(n);
    return true;
  }
  for (const auto& c : choices(pin))
    if (c.label == text) {
      out.i = c.value;
      return true;
    }
  return false;
}

bool intNumber(double, const std::optional<std::int64_t>& whole, PinValue& out) {
  // `whole` is empty for a number such as 2.5, which is refused and not rounded.
  if (!whole || *whole < INT_MIN || *whole > INT_MAX) return false;
  out.i = static_cast<std::int32_t>(*whole);
  return true;
}

bool parseBool(const PinInfo&, const std::string& text, PinValue& out) {
  if (text == "true" || text == "1")
    out.b = true;
  else if (text == "false" || text == "0")
    out.b = false;
  else
    return false;
  return true;
}

bool boolNumber(double, const std::optional<std::int64_t>& whole, PinValue& out) {
  if (!whole || (*whole != 0 && *whole != 1)) return false;
  out.b = *whole == 1;
  return true;
}

bool parseString(const PinInfo&, const std::string& text, PinValue& out) {
  out.s = toUtf16(text);
  return true;
}

bool parseNothing(const PinInfo&, const std::string&, PinValue&) { return false; }
bool noNumber(double, const std::optional<std::int64_t>&, PinValue&) { return false; }

std::string printFloat(const PinValue& v) {
  if (std::isnan(v.f)) return "nan";
  if (std::isinf(v.f)) return v.f > 0 ? "inf" : "-inf";
  char buf[32];
  // Nine significant digits are enough to bring back the same float: 0.5 prints as 0.5, 0.1f as
  // 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.f));
  return buf;
}
std::string printInt(const PinValue& v) { return std::to_string(v.i); }
std::string printBool(const PinValue& v) { return v.b ? "true" : "false"; }
std::string printString(const PinValue& v) { return "\"" + toUtf8(v.s) + "\""; }

float floatSample(const PinValue& v) { return v.f; }
// Whole numbers past 2^24 may be rounded: 16777217 becomes 16777216.
float intSample(const PinValue& v) { return static_cast<float>(v.i); }
float boolSample(const PinValue& v) { return v.b ? 1.0f : 0.0f; }
float stringSample(const PinValue&) { return 0.0f; }

void writeWord(const void* word, std::vector<std::uint8_t>& out) {
  out.resize(4);
  std::memcpy(out.data(), word, 4);
}
void writeFloat(const PinValue& v, std::vector<std::uint8_t>& out) { writeWord(&v.f, out); }
void writeInt(const PinValue& v, std::vector<std::uint8_t>& out) { writeWord(&v.i, out); }
void writeBool(const PinValue& v, std::vector<std::uint8_t>& out) { out.assign(1, v.b ? 1 : 0); }
// Two bytes per character, with no length or terminator; readString takes the count from the size.
void writeString(const PinValue& v, std::vector<std::uint8_t>& out) {
  out.resize(v.s.size() * 2);
  if (!v.s.empty()) std::memcpy(out.data(), v.s.data(), out.size());
}

// Fewer than 4 bytes leave the value as it is.
void readFloat(const std::vector<std::uint8_t>& b, PinValue& out) {
  if (b.size() >= 4) std::memcpy(&out.f, b.data(), 4);
}
void readInt(const std::vector<std::uint8_t>& b, PinValue& out) {
  if (b.size() >= 4) std::memcpy(&out.i, b.data(), 4);
}
// Any nonzero first byte is true, and no bytes mean false, where the 4-byte readers leave the
// field alone.
void readBool(const std::vector<std::uint8_t>& b, PinValue& out) { out.b = !b.empty() && b[0]; }
void readString(const std::vector<std::uint8_t>& b, PinValue& out) {
  out.s.resize(b.size() / 2);
  if (!out.s.empty()) std::memcpy(&out.s[0], b.data(), out.s.size() * 2);
}

// Appends to out, unlike the write functions, which replace its content. One copy of base is
// changed again and again, so each entry keeps base's datatype and its other fields.
void floatExtremes(const PinValue& base, std::vector<PinValue>& out) {
  PinValue v = base;
  for (float f : extremeFloats())
    v.f = f, out.push_back(v);
}
void intExtremes(const PinValue& base, std::vector<PinValue>& out) {
  PinValue v = base;
  for (std::int32_t i : {INT_MIN, INT_MAX, -1, 0, 65536, -65536, 1000000, 7, 5})
    v.i = i, out.push_back(v);
}
void boolExtremes(const PinValue& base, std::vector<PinValue>& out) {
  PinValue v = base;
  for (bool b : {true, false})
    v.b = b, out.push_back(v);
}
void stringExtremes(const PinValue& base, std::vector<PinValue>& out) {
  PinValue v = base;
  for (std::size_t n : {0, 1, 5000})
    v.s.assign(n, u'x'), out.push_back(v);
}
void noExtremes(const PinValue&, std::vector<PinValue>&) {}

using D = Datatype;
// datatypeInfo finds a row by the enumerator's number, so the rows must stand in the enumeration's
// order. Enum shares Int's functions and also carries Int; only its tag and word differ, which is
// why choice labels work for int pins too.
constexpr DatatypeInfo datatypes[] = {
    {D::Float, "float", 4, D::Float, parseFloat, floatNumber, printFloat, floatSample, writeFloat,
     readFloat, floatExtremes},
    {D::Int, "int", 4, D::Int, parseInt, intNumber, printInt, intSample, writeInt, readInt,
     intExtremes},
    {D::Bool, "bool", 1, D::Bool, parseBool, boolNumber, printBool, boolSample, writeBool, readBool,
     boolExtremes},
    {D::String, "string", 0, D::String, parseString, noNumber, printString, stringSample,
     writeString, readString, stringExtremes},
    {D::Enum, "enum", 4, D::Int, parseInt, intNumber, printInt, intSample, writeInt, readInt,
     intExtremes},
    // A word no rule allows: its values are handled as ints, and none parses.
    {D::Unknown, "", 4, D::Unknown, parseNothing, noNumber, printInt, intSample, writeInt, readInt,
     noExtremes},
};

// Compares each row's tag with its position, then the row count with Unknown's number plus one. A
// swapped or missing row so stops the build, and Unknown has to stay the last enumerator.
constexpr bool inEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(datatypes); ++i)
    if (datatypes[i].datatype != static_cast<Datatype>(i)) return false;
  return std::size(datatypes) == static_cast<std::size_t>(Datatype::Unknown) + 1;
}
static_assert(inEnumerationOrder(), "a row per datatype, in the order of the enumeration");

} // namespace

const DatatypeInfo& datatypeInfo(Datatype datatype) {
  return datatypes[static_cast<std::size_t>(datatype)];
}

Datatype datatypeOf(const std::string& word) {
  for (const auto& d : datatypes)
    if (d.datatype != Datatype::Unknown && word == d.word) return d.datatype;
  return Datatype::Unknown;
}

// Built at the first call and kept, so the reference stays valid. 1e-40f lies below FLT_MIN and is
// a denormal; both zeros are listed, as they compare equal but differ in their bits.
const std::vector<float>& extremeFloats() {
  static const std::vector<float> values = {
      NAN,   -NAN,   INFINITY, -INFINITY, 1e-40f, -1e-40f, FLT_MIN, FLT_TRUE_MIN,
      1e30f, -1e30f, FLT_MAX,  -FLT_MAX,  0.0f,   -0.0f,   1e10f,   -1e10f};
  return values;
}

// An audio pin gives 0 whatever its datatype, and so does a string pin, so 0 alone does not tell
// which it is.
int valueSize(const PinInfo& p) { return p.audioRate() ? 0 : datatypeInfo(p.datatype).size; }

std::vector<std::uint8_t> PinValue::bytes() const {
  std::vector<std::uint8_t> b;
  datatypeInfo(datatype).write(*this, b);
  return b;
}

std::string PinValue::text() const { return datatypeInfo(datatype).print(*this); }

float PinValue::asFloat() const { return datatypeInfo(datatype).sample(*this); }

std::optional<PinValue> parseValue(const PinInfo& pin, const std::string& text) {
  PinValue v;
  // Set before parsing, as text() and bytes() go by the tag. A failed parse gives back nothing,
  // not a half-filled value.
  v.datatype = pin.datatype;
  if (!datatypeInfo(pin.datatype).parse(pin, text, v)) return std::nullopt;
  return v;
}

std::optional<PinValue> numberValue(const PinInfo& pin, double number,
                                    const std::optional<std::int64_t>& whole) {
  PinValue v;
  v.datatype = pin.datatype;
  if (!datatypeInfo(pin.datatype).number(number, whole, v)) return std::nullopt;
  return v;
}

PinValue defaultValue(const PinInfo& pin) {
  // A default that does not parse counts as none: a bool pin with the default "yes" gets false.
  if (pin.hasDefault)
    if (auto v = parseValue(pin, pin.defaultValue)) return *v;
  PinValue v;
  v.datatype = pin.datatype;
  return v;
}

PinValue fromBytes(const PinInfo& pin, const std::vector<std::uint8_t>& bytes) {
  // Starts from zeros, so bytes too short for a float or int give 0: 3 bytes for a float pin make
  // 0.0.
  PinValue v;
  v.datatype = pin.datatype;
  datatypeInfo(pin.datatype).read(bytes, v);
  return v;
}

} // namespace tessel::host
