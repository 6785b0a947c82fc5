/*
 * Passes byte strings through validUtf8, compares each result with the expected text, then passes
 * that expected text through again to show that a second pass changes nothing.
 */
#include "host/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessel::host::validUtf8;

const std::string kReplacement = "\xEF\xBF\xBD";

// A truncated but valid prefix gives one replacement: F0 9F 98 before z becomes a single mark. E0
// 80 AF gives three, because 80 may not follow E0 and so each byte stands alone.
TEST(Utf16Test, ValidUtf8ReplacesEachMaximalIllFormedPart) {
  const std::string r = kReplacement;
  const struct {
    const char* name;
    // std::string, not a C string, so the embedded NUL counts.
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII with a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"every length, the extremes",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"stray continuation", "a\x80z", "a" + r + "z"},
      {"lead bytes that start nothing", "\xC0\xC1\xF5\xFF", r + r + r + r},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", r + r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut short in the middle", "\xF0\x9F\x98z", r + "z"},
      {"cut short at the end", "z\xE2\x82", "z" + r},
      {"lead byte where a continuation belongs", "\xE2\xC3\xA9", r + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.in), c.out) << c.name;
    EXPECT_EQ(validUtf8(c.out), c.out) << c.name << ": the result is left as it is";
  }
}

} // namespace
