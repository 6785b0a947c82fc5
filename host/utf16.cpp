/*
 * Converts between UTF-8 and UTF-16 and replaces malformed UTF-8 with U+FFFD. The three functions
 * share no state and report no errors.
 */
#include "utf16.h"
#include "mp_utf8.h"

namespace tessel::host {

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one is joined into one code point, and ++i consumes the
    // second unit: D83D DE00 gives 10000 + F400 + 200 = 1F600. A surrogate without its partner is
    // passed on as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    mp::appendUtf8(out, c);
  }
  return out;
}

std::u16string toUtf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    // A stray continuation byte or a sequence cut off by the end costs one byte and one U+FFFD, so
    // a final E2 82 gives two.
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0F, and 2, 02 and 2C
    // combine to 20AC.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string validUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The continuation bytes the lead byte takes, and the range of the first one: narrower than
    // 80..BF where that would let in overlong forms, surrogates or values past U+10FFFF.
    int missing = b < 0x80 ? 0 : b < 0xC2 ? -1 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF5 ? 3 : -1;
    unsigned low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    std::size_t length = 1; // of the well-formed start of the sequence
    // Only the first continuation byte has a special range; low and high then return to 80..BF. A
    // byte that does not fit ends the loop unconsumed and is read next as a lead byte.
    for (; missing > 0 && i + length < s.size(); --missing, ++length, low = 0x80, high = 0xBF) {
      const unsigned char c = static_cast<unsigned char>(s[i + length]);
      if (c < low || c > high) break;
    }
    // A broken sequence gives one U+FFFD for its whole well-formed start: E2 82 41 becomes U+FFFD
    // and "A".
    if (missing == 0)
      out.append(s, i, length);
    else
      out += "\xEF\xBF\xBD";
    i += length;
  }
  return out;
}

} // namespace tessel::host
