/*
 * Turns description text into a tree of Elements by recursive descent, in one forward pass. parse
 * sets a Reader on the caller's string; document() skips what precedes the root and hands over to
 * element(), which calls itself for child elements and uses name(), attributeValue() and
 * reference() for the pieces. They share one offset, at_, and each leaves it just past what it
 * consumed. A broken rule throws ParseError through fail, so the caller gets a whole tree or none.
 * Text content is dropped: names, attributes, nesting and line numbers are what remains.
 */
#include "xml.h"
#include "mp_utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace tessel::xml {

// The pointer leads into this element's own list, so it lasts only while the element lives and its
// attributes stay unchanged.
const std::string* Element::attribute(const std::string& key) const {
  for (const auto& a : attributes)
    if (a.first == key) return &a.second;
  return nullptr;
}

// Gives the first match in document order; where a name may repeat, walk children instead. The
// element keeps ownership.
const Element* Element::child(const std::string& childName) const {
  for (const auto& c : children)
    if (c->name == childName) return c.get();
  return nullptr;
}

namespace {

class Reader {
public:
  explicit Reader(const std::string& text) : s_(text) {}

  Document document() {
    Document doc;
    // The declaration is taken here, at offset 0 only, because skipMisc refuses it wherever it
    // turns up later.
    if (s_.compare(0, 5, "<?xml") == 0) skipPast("?>", "XML declaration");
    for (;;) {
      skipMisc();
      if (at_ >= s_.size()) break;
      if (doc.root) fail("content after the root element");
      if (s_[at_] != '<') fail("text outside the root element");
      doc.root = element(0);
    }
    if (!doc.root) fail("no root element");
    return doc;
  }

private:
  // Bounds the recursion of element(), and so the stack. The root has depth 0, so 65 nested levels
  // pass and the 66th fails.
  static constexpr int maxDepth = 64;

  [[noreturn]] void fail(const std::string& what) {
    throw ParseError("line " + std::to_string(line()) + ": " + what);
  }

  // The reader only moves forward, so the line count is carried along rather than recounted
  // from the start for every element.
  int line() {
    const std::size_t end = std::min(at_, s_.size());
    for (; counted_ < end; ++counted_)
      line_ += s_[counted_] == '\n';
    return line_;
  }

  // What XML 1.0 has no place for, written or referred to: the C0 controls but the tab and the
  // line ends, and U+FFFE and U+FFFF (zero and the surrogates are out of range).
  static bool forbidden(std::uint32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
  }

  // The character written at `at`, named, when XML 1.0 forbids it; else nothing. A zero byte
  // is the byte rules' to tell (checkDescriptionBytes), once.
  std::string forbiddenAt(std::size_t at) const {
    const unsigned char b = static_cast<unsigned char>(s_[at]);
    if (b != 0 && forbidden(b)) {
      char named[8];
      std::snprintf(named, sizeof named, "0x%02x", b);
      return named;
    }
    if (s_.compare(at, 3, "\xEF\xBF\xBE") == 0) return "U+FFFE";
    if (s_.compare(at, 3, "\xEF\xBF\xBF") == 0) return "U+FFFF";
    return {};
  }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  }

  void skipSpace() {
    while (at_ < s_.size() && space(s_[at_]))
      ++at_;
  }

  void skipPast(const char* end, const char* what) {
    std::size_t e = s_.find(end, at_);
    // Fails before at_ moves, so the message names the line where the comment or section began,
    // not the last line of the text.
    if (e == std::string::npos) fail(std::string("unterminated ") + what);
    at_ = e + std::char_traits<char>::length(end);
  }

  // White space, comments and processing instructions between elements.
  void skipMisc() {
    for (;;) {
      skipSpace();
      // At the end of the text at_ equals the size, which compare allows: it sees an empty string,
      // matches nothing, and the loop returns.
      if (s_.compare(at_, 4, "<!--") == 0) {
        // Stepping over the opening first keeps its own dashes from serving as the end: "<!-->" is
        // still an open comment.
        at_ += 4;
        skipPast("-->", "comment");
      } else if (s_.compare(at_, 2, "<?") == 0) {
        if (s_.compare(at_, 5, "<?xml") == 0) fail("XML declaration not at the start");
        skipPast("?>", "processing instruction");
      } else if (s_.compare(at_, 2, "<!") == 0) {
        fail("document type declarations are not accepted");
      } else {
        return;
      }
    }
  }

  std::string name() {
    std::size_t b = at_;
    while (at_ < s_.size() && nameChar(s_[at_]))
      ++at_;
    if (b == at_) fail("name expected");
    return s_.substr(b, at_ - b);
  }

  // At '&': decodes one reference into out.
  void reference(std::string& out) {
    std::size_t end = s_.find(';', at_);
    // The distance counts the '&' too: the highest character, &#x10FFFF;, gives 9. The limit stops
    // a stray '&' from pairing with some distant ';'.
    if (end == std::string::npos || end - at_ > 12) fail("unterminated entity reference");
    std::string ref = s_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "amp")
      out += '&';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) fail("empty character reference");
      std::uint32_t c = 0;
      for (char d : digits) {
        int v = d >= '0' && d <= '9'          ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                              : -1;
        if (v < 0) fail("bad character reference &" + ref + ";");
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // Checked after every digit, so c is at most 0x10FFFF before the next step and 16 * c + 15
        // cannot overflow 32 bits. For &#x41; c goes 4, then 4 * 16 + 1 = 65, the letter A.
        if (c > 0x10FFFF) fail("character reference out of range");
      }
      if (c == 0 || (c >= 0xD800 && c < 0xE000)) fail("character reference out of range");
      if (forbidden(c)) fail("character reference &" + ref + "; to a character XML 1.0 forbids");
      mp::appendUtf8(out, c);
    } else {
      fail("unknown entity &" + ref + ";");
    }
  }

  std::string attributeValue() {
    if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) fail("quoted value expected");
    char quote = s_[at_++];
    std::string v;
    while (at_ < s_.size() && s_[at_] != quote) {
      char c = s_[at_];
      if (c == '<') fail("'<' in an attribute value");
      const std::string odd = forbiddenAt(at_);
      if (!odd.empty())
        fail("the character " + odd + " in an attribute value, which XML 1.0 forbids");
      if (c == '&') {
        // reference() moves at_ itself and writes straight to v, so a decoded quote or '<' is
        // never tested as markup.
        reference(v);
        continue;
      }
      v += c;
      ++at_;
    }
    if (at_ >= s_.size()) fail("unterminated attribute value");
    ++at_;
    return v;
  }

  // At '<' of a start tag.
  std::unique_ptr<Element> element(int depth) {
    if (depth > maxDepth) fail("elements nested too deeply");
    auto e = std::make_unique<Element>();
    e->line = line();
    ++at_;
    e->name = name();
    std::set<std::string> keys;
    for (;;) {
      // Noted before the space is skipped but judged only once another attribute follows: <a/>
      // passes, while <a b="1"c="2"> fails at c.
      bool hadSpace = at_ < s_.size() && space(s_[at_]);
      skipSpace();
      if (at_ >= s_.size()) fail("unterminated start tag <" + e->name + ">");
      if (s_.compare(at_, 2, "/>") == 0) {
        at_ += 2;
        return e;
      }
      if (s_[at_] == '>') {
        ++at_;
        break;
      }
      if (!hadSpace) fail("white space expected between attributes");
      std::string key = name();
      skipSpace();
      if (at_ >= s_.size() || s_[at_] != '=') fail("'=' expected after " + key);
      ++at_;
      skipSpace();
      std::string value = attributeValue();
      // The set only finds repeats; the vector keeps the order. Refusing repeats makes the first
      // match in Element::attribute the only one.
      if (!keys.insert(key).second) fail("attribute " + key + " given twice");
      e->attributes.emplace_back(key, value);
    }
    // Content: child elements, comments, white space; any other text is accepted and dropped.
    for (;;) {
      // The longer openings must be tested before the bare '<', which would take them for a child
      // element and fail in name().
      if (at_ >= s_.size()) fail("element <" + e->name + "> is not closed");
      if (s_.compare(at_, 4, "<!--") == 0) {
        at_ += 4;
        skipPast("-->", "comment");
      } else if (s_.compare(at_, 9, "<![CDATA[") == 0) {
        skipPast("]]>", "CDATA section");
      } else if (s_.compare(at_, 2, "<?") == 0) {
        skipPast("?>", "processing instruction");
      } else if (s_.compare(at_, 2, "</") == 0) {
        at_ += 2;
        std::string closing = name();
        if (closing != e->name) fail("</" + closing + "> closes <" + e->name + ">");
        skipSpace();
        if (at_ >= s_.size() || s_[at_] != '>') fail("'>' expected");
        ++at_;
        return e;
      } else if (s_[at_] == '<') {
        e->children.push_back(element(depth + 1));
      } else if (s_[at_] == '&') {
        // Decoded only to be checked: a malformed reference fails even in text that is dropped.
        std::string ignored;
        reference(ignored);
      } else {
        // Without further markup the search gives npos, which min turns into the size, so the next
        // pass reports the unclosed element.
        at_ = std::min(s_.find_first_of("<&", at_), s_.size());
      }
    }
  }

  // A reference, not a copy: the text must outlive the Reader. parse keeps to this, and the
  // finished tree holds its own strings.
  const std::string& s_;
  std::size_t at_ = 0;
  std::size_t counted_ = 0; // line_ counts the line ends before this offset
  int line_ = 1;
};

} // namespace

Document parse(const std::string& text) { return Reader(text).document(); }

} // namespace tessel::xml
