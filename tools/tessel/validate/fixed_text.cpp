/*
 * Formats text, numbers and JSON strings into a caller's buffer without allocating. Every writer
 * ends in add(text, length), the one place that copies bytes and notes a cut; once something was
 * cut the buffer is full, so nothing later lands after the gap. No terminating zero is written, so
 * data() must be read together with size().
 */
#include "fixed_text.h"

#include <cstring>

namespace tessel::validate {

namespace {

// The length of the UTF-8 sequence at `s` (of `left` bytes), or 0 when it is not one.
std::size_t utf8Length(const unsigned char* s, std::size_t left) {
  unsigned char c = s[0];
  // The high bits of the first byte give the length: 0xc3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 matches no case and gives 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] >> 6) != 2) return 0;
  return n;
}

} // namespace

FixedText& FixedText::add(const char* text, std::size_t length) {
  std::size_t room = size_ - used_;
  if (length > room) {
    length = room;
    full_ = true;
  }
  std::memcpy(buf_ + used_, text, length);
  used_ += length;
  return *this;
}

FixedText& FixedText::add(const char* text) { return add(text, std::strlen(text)); }

FixedText& FixedText::add(char c) { return add(&c, 1); }

FixedText& FixedText::unsignedNumber(std::uint64_t v) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are written in reverse; testing after the step gives zero its
  // one digit.
  do
    digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  while (n > 0)
    add(digits[--n]);
  return *this;
}

FixedText& FixedText::number(std::int64_t v) {
  if (v >= 0) return unsignedNumber(static_cast<std::uint64_t>(v));
  add('-');
  // Negated as unsigned, since -v would overflow for the smallest int64.
  return unsignedNumber(~static_cast<std::uint64_t>(v) + 1);
}

// Pads with zeros up to minDigits, which must not exceed the 16 places of `digits`.
FixedText& FixedText::hex(std::uint64_t v, int minDigits) {
  char digits[16];
  int n = 0;
  do
    digits[n++] = "0123456789abcdef"[v & 15];
  while ((v >>= 4) != 0 || n < minDigits);
  while (n > 0)
    add(digits[--n]);
  return *this;
}

FixedText& FixedText::real(double v) {
  if (v != v) return add("nan");
  // Minus zero equals zero in a comparison; only the sign of 1 / v tells them apart.
  if (v < 0 || (v == 0 && 1 / v < 0)) {
    add('-');
    v = -v;
  }
  if (v > 1.7976931348623157e308) return add("inf");
  if (v == 0) return add('0');
  // The decimal exponent, then the nine digits as a whole number. Accurate to far better than
  // the last digit for any float, which is what this is for.
  int exponent = 0;
  double scaled = v;
  while (scaled >= 10) {
    scaled /= 10;
    ++exponent;
  }
  while (scaled < 1) {
    scaled *= 10;
    --exponent;
  }
  std::uint64_t digits = static_cast<std::uint64_t>(scaled * 1e8 + 0.5);
  // Rounding can carry into a tenth digit: 9.9999999996 gives 1000000000, which becomes 100000000
  // with the exponent one higher.
  if (digits >= 1000000000u) {
    digits /= 10;
    ++exponent;
  }
  char d[9];
  for (int i = 8; i >= 0; --i, digits /= 10)
    d[i] = static_cast<char>('0' + digits % 10);
  int last = 8;
  while (last > 0 && d[last] == '0')
    --last;
  if (exponent < -4 || exponent >= 9) {
    add(d[0]);
    if (last > 0) add('.').add(d + 1, static_cast<std::size_t>(last));
    add(exponent < 0 ? "e-" : "e+");
    int e = exponent < 0 ? -exponent : exponent;
    if (e < 10) add('0');
    return number(e);
  }
  if (exponent < 0) {
    add("0.");
    for (int i = -1; i > exponent; --i)
      add('0');
    return add(d, static_cast<std::size_t>(last + 1));
  }
  add(d, static_cast<std::size_t>(exponent + 1));
  // For 1234.5 the exponent is 3 and last is 4: "1234" is out already, and one digit follows the
  // point.
  if (last > exponent) add('.').add(d + exponent + 1, static_cast<std::size_t>(last - exponent));
  return *this;
}

FixedText& FixedText::json(const char* text, std::size_t length) {
  add('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    unsigned char c = s[i];
    std::size_t n = utf8Length(s + i, length - i);
    // Only one byte is skipped, so a valid character right after a broken one is kept.
    if (n == 0) {
      add("\\ufffd");
      ++i;
    } else if (c == '"' || c == '\\') {
      add('\\').add(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      add("\\u00").hex(c, 2);
      ++i;
    } else {
      add(text + i, n);
      i += n;
    }
  }
  return add('"');
}

FixedText& FixedText::json(const char* text) { return json(text, std::strlen(text)); }

} // namespace tessel::validate
