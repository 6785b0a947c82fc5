// The XML reader under descriptions that are not well-formed: each refusal fed what it exists to
// refuse, with the line it names; and what it decodes at the edges of what it accepts.
#include "host/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessel;

// Turns what the parser does with a text into one string, so a refusal and an acceptance are
// compared in the same way. The first test feeds it a table of malformed texts and expects the
// exact message, line number included. The second reads back the decoded attribute values that lie
// just inside the same bounds, then uses this helper for two texts that need only be accepted. An
// exception of another type is not caught here and fails the running test.
std::string parseError(const std::string& text) {
  try {
    xml::parse(text);
  } catch (const xml::ParseError& e) {
    return e.what();
  }
  return "parsed";
}

// Elements one inside the other on a single line: 2 gives <e><e></e></e>. A depth of 0 gives an
// empty text, which is refused for having no root element.
std::string nested(int depth) {
  std::string open, close;
  // The comma makes both appends one statement, so the loop needs no braces and the tags stay
  // balanced.
  for (int i = 0; i < depth; ++i)
    open += "<e>", close += "</e>";
  return open + close;
}

TEST(XmlReader, RefusesWhatIsNotWellFormedNamingTheLine) {
  // The line named is where the trouble shows: an element left open is reported at the end of the
  // text, a repeated attribute at its second appearance. A \r\n counts as one line break. Two rows
  // guard against wrapping at 32 bits: 4294967361 is 2^32 + 65, which cut short would read as the
  // letter A, as would 0x100000041. In new rows, a \x escape swallows every hex digit after it, so
  // the next character must not be one.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "line 1: no root element"},
      {"<?xml version=\"1.0\" ?>\r\n<!-- only a comment -->\r\n", "line 3: no root element"},
      {"<a/>\r\n<b/>", "line 2: content after the root element"},
      {"text<a/>", "line 1: text outside the root element"},
      {"<a/>\r\n<?xml version=\"1.0\" ?>", "line 2: XML declaration not at the start"},
      {"\r\n<?xml version=\"1.0\" ?><a/>", "line 2: XML declaration not at the start"},
      {"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>",
       "line 1: document type declarations are not accepted"},
      {"<?xml version=\"1.0\"", "line 1: unterminated XML declaration"},
      {"<a/>\r\n<!-- open", "line 2: unterminated comment"},
      {"<a>\r\n<!-- open</a>", "line 2: unterminated comment"},
      {"<?pi <a/>", "line 1: unterminated processing instruction"},
      {"<a><?pi</a>", "line 1: unterminated processing instruction"},
      {"<a><![CDATA[x</a>", "line 1: unterminated CDATA section"},
      {"< a/>", "line 1: name expected"},
      {"<a></>", "line 1: name expected"},
      {"<a b=\"1\"c=\"2\"/>", "line 1: white space expected between attributes"},
      {"<a b/>", "line 1: '=' expected after b"},
      {"<a b=1/>", "line 1: quoted value expected"},
      {"<a b=\"1/>", "line 1: unterminated attribute value"},
      {"<a b='1\"/>", "line 1: unterminated attribute value"},
      {"<a b=\"<\"/>", "line 1: '<' in an attribute value"},
      {"<a\r\nb=\"1\"\r\nb=\"2\"/>", "line 3: attribute b given twice"},
      {"<a b=\"1\"", "line 1: unterminated start tag <a>"},
      {"<a>\r\n<b/>\r\n", "line 3: element <a> is not closed"},
      {"<a>\r\n</b>", "line 2: </b> closes <a>"},
      {"<a></a x>", "line 1: '>' expected"},
      {"<a></a", "line 1: '>' expected"},
      {nested(66), "line 1: elements nested too deeply"},
      {"<a b=\"&bogus;\"/>", "line 1: unknown entity &bogus;"},
      {"<a>&nbsp;</a>", "line 1: unknown entity &nbsp;"},
      {"<a b=\"&amp\"/>", "line 1: unterminated entity reference"},
      {"<a b=\"&#x0000000041;\"/>", "line 1: unterminated entity reference"},
      {"<a b=\"&#;\"/>", "line 1: unknown entity &#;"},
      {"<a b=\"&#x;\"/>", "line 1: empty character reference"},
      {"<a b=\"&#xG;\"/>", "line 1: bad character reference &#xG;"},
      {"<a b=\"&#65a;\"/>", "line 1: bad character reference &#65a;"},
      {"<a b=\"&#X41;\"/>", "line 1: bad character reference &#X41;"},
      {"<a b=\"&#x-1;\"/>", "line 1: bad character reference &#x-1;"},
      {"<a b=\"&#0;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#xD800;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#xDBFF;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#xDC00;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#xDFFF;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#55296;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#x110000;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#x100000041;\"/>", "line 1: character reference out of range"},
      {"<a b=\"&#4294967361;\"/>", "line 1: character reference out of range"},
      {"<a>\r\n&#xD800;</a>", "line 2: character reference out of range"},
      // The characters XML 1.0 has no place for, referred to or written.
      {"<a b=\"&#27;\"/>", "line 1: character reference &#27; to a character XML 1.0 forbids"},
      {"<a b=\"&#x1b;\"/>", "line 1: character reference &#x1b; to a character XML 1.0 forbids"},
      {"<a b=\"&#7;\"/>", "line 1: character reference &#7; to a character XML 1.0 forbids"},
      {"<a b=\"&#x1F;\"/>", "line 1: character reference &#x1F; to a character XML 1.0 forbids"},
      {"<a b=\"&#xFFFE;\"/>",
       "line 1: character reference &#xFFFE; to a character XML 1.0 forbids"},
      {"<a b=\"&#65535;\"/>",
       "line 1: character reference &#65535; to a character XML 1.0 forbids"},
      {"<a>\r\n&#8;</a>", "line 2: character reference &#8; to a character XML 1.0 forbids"},
      {"<a b=\"\x1b]0;title\x07\"/>",
       "line 1: the character 0x1b in an attribute value, which XML 1.0 forbids"},
      {"<a\r\nb=\"bell\x07\"/>",
       "line 2: the character 0x07 in an attribute value, which XML 1.0 forbids"},
      {"<a b=\"\xEF\xBF\xBE\"/>",
       "line 1: the character U+FFFE in an attribute value, which XML 1.0 forbids"},
      {"<a b='\xEF\xBF\xBF'/>",
       "line 1: the character U+FFFF in an attribute value, which XML 1.0 forbids"},
  };
  for (const auto& c : cases) {
    // Prints the row's text with a failure, since every row fails at the same source line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error, parseError(c.text));
  }
}

// What is just inside each bound reads as written: the code points beside the surrogates and at
// the top, a reference of the longest length taken, the deepest nesting allowed.
TEST(XmlReader, DecodesWhatLiesJustInsideEachBound) {
  // Each value is placed between double quotes, so a row cannot hold a bare double quote or '<'.
  // Nine hex digits are taken here where the table above has ten refused. U+FFFD and U+FFE0 share
  // their first two bytes with the forbidden U+FFFE, so only the third byte tells them apart. A
  // written tab, CR and LF come back unchanged, not as spaces.
  struct Case {
    std::string value, decoded;
  } cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#65;&#x41;", "AA"},
      {"&#x000000041;", "A"},
      {"&#xD7FF;", "\xED\x9F\xBF"},
      {"&#xE000;", "\xEE\x80\x80"},
      {"&#xFFFD;", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD\xEF\xBF\xA0", "\xEF\xBF\xBD\xEF\xBF\xA0"},
      {"&#9;&#xA;&#13;&#x20;", "\t\n\r "},
      {"\t\r\n", "\t\r\n"},
      {"&#x10000;", "\xF0\x90\x80\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"'single' quotes", "'single' quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A refused value throws out of the loop, so the rows after it do not run.
    const xml::Document doc = xml::parse("<a b=\"" + c.value + "\"/>");
    // Must stop the test on null, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, doc.root->attribute("b"));
    EXPECT_EQ(c.decoded, *doc.root->attribute("b"));
  }
  // 65 levels pass and 66 are refused above; a change of the limit must move both.
  EXPECT_EQ("parsed", parseError(nested(65)));
  // Single quotes let the value hold a bare double quote, which the table cannot carry.
  EXPECT_EQ("parsed", parseError("<a b='\"'/>"));
}

} // namespace
