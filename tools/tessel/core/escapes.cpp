/*
 * Makes any bytes fit for a terminal or an XML document. Both functions first pass the text
 * through host::validUtf8, then walk it one code point at a time with decoded(), whose length
 * drives the loop, and either copy the sequence's own bytes or put an escape in their place.
 */
#include "escapes.h"

#include "utf16.h"

#include <cstdio>

namespace tessel::cli {

namespace {

const char* const REPLACEMENT = "\xEF\xBF\xBD";

// The code point of the well-formed sequence at s[i], and its length in `n`.
unsigned decoded(const std::string& s, std::size_t i, std::size_t& n) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, so malformed input could be read past its end. C3 A9 has
  // n = 2: 03 shifted left by six, or'ed with 29, is E9.
  n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  unsigned c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (std::size_t k = 1; k < n; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

} // namespace

std::string terminalText(const std::string& raw, bool oneLine) {
  const std::string s = host::validUtf8(raw);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0, n = 1; i < s.size(); i += n) {
    const unsigned c = decoded(s, i, n);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (!control || c == '\t' || (c == '\n' && !oneLine)) {
      out.append(s, i, n);
      continue;
    }
    char shown[8];
    std::snprintf(shown, sizeof shown, c < 0x80 ? "\\x%02x" : "\\u%04x", c);
    out += shown;
  }
  return out;
}

std::string xmlText(const std::string& raw) {
  const std::string s = host::validUtf8(raw);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0, n = 1; i < s.size(); i += n) {
    const unsigned c = decoded(s, i, n);
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\t':
      out += "&#9;";
      break;
    default:
      if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
        out += REPLACEMENT;
      else
        out.append(s, i, n);
    }
  }
  return out;
}

} // namespace tessel::cli
