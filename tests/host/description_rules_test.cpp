// Every rule a description must keep, fed the description it exists to refuse: a loader's
// description that keeps them all, doctored one way per row, and the problems the reader must
// name for it, all of them and nothing else.
#include "host/description.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using Problems = std::vector<std::string>;

// Kept apart from kLoader so that rows can remove, swap or extend a whole section by using the
// constant as the text to find. Parameter 0 is the one that GUI pin 0 refers to, so damage to its
// element or id also shows up as a problem of that pin.
const std::string kParameters =
    "    <Parameters>\r\n"
    "      <Parameter id=\"0\" name=\"Filename\" direction=\"out\" datatype=\"string\" "
    "isFilename=\"true\" />\r\n"
    "    </Parameters>\r\n";
// Two pins, because numbering can only be broken visibly with a second one. Pin 0 is bound to
// parameter 0; pin 1 carries the default and the private flag.
const std::string kGui =
    "    <GUI>\r\n"
    "      <Pin id=\"0\" name=\"File\" direction=\"in\" datatype=\"string\" isFilename=\"true\" "
    "parameterId=\"0\" />\r\n"
    "      <Pin id=\"1\" name=\"Go\" direction=\"in\" datatype=\"bool\" default=\"false\" "
    "private=\"true\" />\r\n"
    "    </GUI>\r\n";
const std::string kLoader = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n"
                            "<PluginList>\r\n"
                            "  <Plugin id=\"QEL One\" name=\"QEL One (v1)\" category=\"Tessel\" "
                            "helpUrl=\"page_not_found.htm\">\r\n" +
                            kParameters + kGui +
                            "  </Plugin>\r\n"
                            "</PluginList>\r\n";

using Edits = std::vector<std::pair<std::string, std::string>>;

// The loader's description with each `from` (found exactly once) replaced by its `to`.
std::string doctored(const Edits& edits) {
  std::string text = kLoader;
  // Edits apply one after another to the same text, so a later `from` must be unique in the result
  // of the earlier ones, not just in kLoader.
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    // If the first search found nothing, at + 1 wraps round to 0 and this search finds nothing
    // either, so only the expectation above it fails.
    EXPECT_EQ(std::string::npos, text.find(from, at + 1)) << from << " is not the only one";
    // The expectations above do not stop the function, and replace throws when its position is
    // past the end, so a failed search must skip it.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// One row: a label that appears in failure output, the edits that break the rule, and the problems
// expected, in the order they are reported. An empty problem list marks a variation that must be
// accepted.
struct Case {
  const char* rule;
  Edits edits;
  Problems problems;
};

// Checks the undoctored loader first and returns at once if it has a problem, since each row's
// result would then mix that problem with its own. Returns void because gtest's fatal assertions
// require it.
void expectProblems(const std::vector<Case>& cases) {
  ASSERT_EQ(Problems(), tessel::host::checkDescription(kLoader));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Equality of the whole list also catches a side effect of an edit that the row does not
    // mention.
    EXPECT_EQ(c.problems, tessel::host::checkDescription(doctored(c.edits)));
  }
}

// These are the last bytes of kLoader, so replacing them with kEnd plus something appends to the
// end of the file, and replacing them with the bare tag removes the final line end.
const std::string kEnd = "</PluginList>\r\n";

// The problem of a line end that is not CRLF, found at this byte of the loader's description.
std::string lineEndAt(std::size_t offset) {
  // The offset counts from 0. A carriage return appended to the loader therefore sits at
  // kLoader.size().
  return "has a line end other than CRLF at byte " + std::to_string(offset);
}
// Adds the six characters of "</GUI>" to reach the byte after the tag. That byte is the line feed
// in the row with a line feed alone, and the carriage return in the row where a blank follows it.
// The second of these also leaves a line feed without its carriage return, but only the first bad
// line end is reported.
const std::size_t kAfterGui = kLoader.find("</GUI>") + 6;

// Rows here break the raw bytes, and one broken rule does not stop the later checks: a byte-order
// mark is reported itself, then spoils the declaration, then the XML. A hex escape in a string
// literal swallows each hex digit after it, so the character following one must not be a digit or
// a letter from a to f.
TEST(DescriptionRules, TheBytesAreUtf8WithCrlfLinesAfterTheDeclaration) {
  const std::string declaration = "does not start with the XML declaration line and an empty line";
  const std::string utf8 = "is not valid UTF-8";
  // The UTF-8 rows sit at the edges of the encoding. ED 9F BF, EE 80 80 and F4 8F BF BF are
  // U+D7FF, U+E000 and U+10FFFF, all accepted. C0 AF would decode to 2F, a slash, which has a
  // one-byte form, and F4 90 80 80 to 110000, one past the last code point. The row with a zero
  // byte needs the s suffix, as a plain literal would end at that byte.
  expectProblems({
      {"multi-byte UTF-8 in a name",
       {{"\"Go\"", "\"G\xC3\xB6 \xE2\x82\xAC \xF0\x9D\x84\x9E\""}},
       {}},
      {"byte-order mark",
       {{"<?xml", "\xEF\xBB\xBF<?xml"}},
       {"starts with a byte-order mark", declaration,
        "not well-formed XML: line 1: text outside the root element"}},
      {"zero byte in a name", {{"\"Go\"", "\"G\0o\""s}}, {"holds a zero byte"}},
      {"continuation byte without a lead", {{"\"Go\"", "\"G\x80o\""}}, {utf8}},
      {"lead byte followed by no continuation", {{"\"Go\"", "\"G\xC3o\""}}, {utf8}},
      {"three-byte lead cut by the closing quote", {{"\"Go\"", "\"G\xE2\x82\""}}, {utf8}},
      {"byte that leads nothing", {{"\"Go\"", "\"G\xF8\x80\x80\x80\x80o\""}}, {utf8}},
      {"the code points beside the surrogates and the last one",
       {{"\"Go\"", "\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\""}},
       {}},
      {"an overlong slash", {{"\"Go\"", "\"G\xC0\xAFo\""}}, {utf8}},
      {"an overlong three-byte form", {{"\"Go\"", "\"G\xE0\x9F\xBFo\""}}, {utf8}},
      {"an encoded surrogate", {{"\"Go\"", "\"G\xED\xA0\x80o\""}}, {utf8}},
      {"a code point past U+10FFFF", {{"\"Go\"", "\"G\xF4\x90\x80\x80o\""}}, {utf8}},
      {"a lead byte past U+10FFFF", {{"\"Go\"", "\"G\xF5\x80\x80\x80o\""}}, {utf8}},
      {"lead byte as the last byte of the file",
       {{kEnd, kEnd + "\xC3"}},
       {utf8, "does not end with CRLF",
        "not well-formed XML: line 14: content after the root element"}},
      {"declaration without its blank", {{" ?>", "?>"}}, {declaration}},
      {"declaration of another encoding", {{"utf-8", "UTF-8"}}, {declaration}},
      {"no empty line after the declaration", {{"?>\r\n\r\n", "?>\r\n"}}, {declaration}},
      {"line feed alone", {{"</GUI>\r\n", "</GUI>\n"}}, {lineEndAt(kAfterGui)}},
      {"carriage return alone", {{"</GUI>\r\n", "</GUI>\r \n"}}, {lineEndAt(kAfterGui)}},
      {"carriage return as the last byte",
       {{kEnd, kEnd + "\r"}},
       {lineEndAt(kLoader.size()), "does not end with CRLF"}},
      {"no line end after the root", {{kEnd, "</PluginList>"}}, {"does not end with CRLF"}},
      {"an empty line at the end", {{kEnd, kEnd + "\r\n"}}, {"ends with an empty line"}},
  });
}

TEST(DescriptionRules, ThePluginIsOneQelModuleOfTheTesselCategory) {
  // The name must repeat the identifier and then add the version, as "QEL One (v1)" does for "QEL
  // One". The rows for this rule edit the name alone, so that the two no longer agree in form.
  const std::string name = "display name is not the identifier and a version in parentheses";
  // Rows for this rule change the identifier and the name in one edit, so that the name still
  // matches and only the identifier is reported. "QEL X" passes; "QEL " and "QEL" do not.
  const std::string identifier = "identifier does not begin with \"QEL \" and a word";
  // XML that cannot be parsed gives one problem and nothing about its structure, and so does a
  // wrong root element. A missing helpUrl gives two, one for the attribute and one for its value.
  expectProblems({
      {"a one-letter word", {{"\"QEL One\" name=\"QEL One", "\"QEL X\" name=\"QEL X"}}, {}},
      {"not well-formed",
       {{"\"Go\"", "\"&#xD800;\""}},
       {"not well-formed XML: line 10: character reference out of range"}},
      {"a reference to ESC, which a terminal obeys",
       {{"\"Go\"", "\"&#27;]0;x&#7;\""}},
       {"not well-formed XML: line 10: character reference &#27; to a character XML 1.0 forbids"}},
      {"a reference to a noncharacter",
       {{"\"Go\"", "\"&#xFFFE;\""}},
       {"not well-formed XML: line 10: character reference &#xFFFE; to a character XML 1.0 "
        "forbids"}},
      {"another root",
       {{"<PluginList>", "<Plugins>"}, {"</PluginList>", "</Plugins>"}},
       {"root element is not PluginList"}},
      {"no Plugin", {{"<Plugin ", "<Module "}, {"</Plugin>", "</Module>"}}, {"no Plugin element"}},
      {"a second element in the list",
       {{"</PluginList>", "<Plugin />\r\n</PluginList>"}},
       {"PluginList holds more than one element"}},
      {"attributes on the list",
       {{"<PluginList>", "<PluginList version=\"1\">"}},
       {"PluginList has attributes"}},
      {"name before id",
       {{"id=\"QEL One\" name=\"QEL One (v1)\"", "name=\"QEL One (v1)\" id=\"QEL One\""}},
       {"Plugin: attribute \"id\" missing or out of order"}},
      {"no helpUrl",
       {{" helpUrl=\"page_not_found.htm\"", ""}},
       {"Plugin: attribute \"helpUrl\" missing or out of order",
        "helpUrl is not \"page_not_found.htm\""}},
      {"an attribute more",
       {{"helpUrl=\"page_not_found.htm\"", "helpUrl=\"page_not_found.htm\" vendor=\"x\""}},
       {"Plugin: unexpected or misplaced attribute \"vendor\""}},
      {"another prefix",
       {{"\"QEL One\" name=\"QEL One", "\"QEX One\" name=\"QEX One"}},
       {identifier}},
      {"the prefix alone", {{"\"QEL One\" name=\"QEL One", "\"QEL \" name=\"QEL "}}, {identifier}},
      {"the prefix without its blank",
       {{"\"QEL One\" name=\"QEL One", "\"QEL\" name=\"QEL"}},
       {identifier}},
      {"name without the version", {{"\"QEL One (v1)\"", "\"QEL One\""}}, {name}},
      {"version without parentheses", {{"\"QEL One (v1)\"", "\"QEL One v1\""}}, {name}},
      {"text after the version", {{"\"QEL One (v1)\"", "\"QEL One (v1) beta\""}}, {name}},
      {"name of another module", {{"\"QEL One (v1)\"", "\"QEL Two (v1)\""}}, {name}},
      {"another category", {{"\"Tessel\"", "\"tessel\""}}, {"category is not \"Tessel\""}},
      {"another help page",
       {{"\"page_not_found.htm\"", "\"help.htm\""}},
       {"helpUrl is not \"page_not_found.htm\""}},
  });
}

TEST(DescriptionRules, SectionsComeInOrderAndParametersAreNumberedOutputs) {
  const std::string misplaced = "unexpected or misplaced element ";
  // Follows from an edit that leaves no parameter with id 0. A parameter that merely has a wrong
  // direction or flag still exists, so those rows do not expect it.
  const std::string unbound = "GUI pin 0: parameterId names no parameter";
  // Several edits carry the neighbouring text along, such as the closing Parameters tag, because
  // the string datatype with its file-name flag occurs in both the parameter and GUI pin 0, and
  // doctored accepts a single match only. The id 4294967296 is 2 to the power 32, which would
  // become 0 and pass if it were cut to 32 bits.
  expectProblems({
      {"an element no description has",
       {{kGui, kGui + "    <Presets />\r\n"}},
       {misplaced + "<Presets> in Plugin"}},
      {"GUI before Parameters",
       {{kParameters + kGui, kGui + kParameters}},
       {misplaced + "<Parameters> in Plugin"}},
      {"Audio before GUI", {{kGui, "    <Audio />\r\n" + kGui}}, {misplaced + "<GUI> in Plugin"}},
      {"both sides",
       {{kGui, kGui + "    <Audio />\r\n"}},
       {"needs exactly one of the GUI and Audio sections"}},
      {"neither side", {{kGui, ""}}, {"needs exactly one of the GUI and Audio sections"}},
      {"another element among the parameters",
       {{"<Parameter id", "<Param id"}},
       {"Parameter 0: <Param> in Parameters", unbound}},
      {"parameters from 1",
       {{"<Parameter id=\"0\"", "<Parameter id=\"1\""}},
       {"Parameter 0: id out of sequence", unbound}},
      {"parameter id after a blank",
       {{"<Parameter id=\"0\"", "<Parameter id=\" 0\""}},
       {"Parameter 0: id out of sequence", unbound}},
      {"parameter id past 32 bits",
       {{"<Parameter id=\"0\"", "<Parameter id=\"4294967296\""}},
       {"Parameter 0: id out of sequence", unbound}},
      {"an input parameter",
       {{"direction=\"out\" datatype=\"string\" isFilename",
         "direction=\"in\" datatype=\"string\" isFilename"}},
       {"Parameter 0: direction is not \"out\""}},
      {"a parameter's file-name flag not true",
       {{"datatype=\"string\" isFilename=\"true\" />\r\n    </Parameters>",
         "datatype=\"string\" isFilename=\"false\" />\r\n    </Parameters>"}},
       {"Parameter 0: isFilename is not \"true\""}},
      {"a parameter's datatype before its direction",
       {{"direction=\"out\" datatype=\"string\"", "datatype=\"string\" direction=\"out\""}},
       {"Parameter 0: attribute \"direction\" missing or out of order"}},
      {"a parameter attribute more",
       {{"isFilename=\"true\" />\r\n    </Parameters>",
         "isFilename=\"true\" default=\"a\" />\r\n    </Parameters>"}},
       {"Parameter 0: unexpected or misplaced attribute \"default\""}},
  });
}

// The pin rules that need a parameter or a second pin; the rest are in the reader's tests, on a
// description of one pin.
TEST(DescriptionRules, GuiPinsAreNumberedAndBoundToParametersThatExist) {
  const std::string unbound = "GUI pin 0: parameterId names no parameter";
  // The large ids are picked by what they turn into when cut short: 4294967297 leaves 1 in 32 bits
  // and 18446744073709551617 leaves 1 in 64 bits, the very id expected of the second pin. Likewise
  // parameterId 4294967296 would leave 0. Each must be refused, and a pin id is quoted as written,
  // blanks included.
  expectProblems({
      {"another element among the pins",
       {{"<Pin id=\"1\"", "<Pinn id=\"1\""}},
       {"GUI pin 1: <Pinn> where a Pin belongs"}},
      {"pins from 0 to 2",
       {{"<Pin id=\"1\"", "<Pin id=\"2\""}},
       {"GUI pin 1: id \"2\" out of sequence"}},
      {"pin id after a blank",
       {{"<Pin id=\"1\"", "<Pin id=\" 1\""}},
       {"GUI pin 1: id \" 1\" out of sequence"}},
      {"pin id before a blank",
       {{"<Pin id=\"1\"", "<Pin id=\"1 \""}},
       {"GUI pin 1: id \"1 \" out of sequence"}},
      {"pin id that is 1 past 32 bits",
       {{"<Pin id=\"1\"", "<Pin id=\"4294967297\""}},
       {"GUI pin 1: id \"4294967297\" out of sequence"}},
      {"pin id past 64 bits",
       {{"<Pin id=\"1\"", "<Pin id=\"18446744073709551617\""}},
       {"GUI pin 1: id \"18446744073709551617\" out of sequence"}},
      {"a parameter that is not there", {{"parameterId=\"0\"", "parameterId=\"1\""}}, {unbound}},
      {"parameter named after a blank", {{"parameterId=\"0\"", "parameterId=\" 0\""}}, {unbound}},
      {"parameter named by no number", {{"parameterId=\"0\"", "parameterId=\"zero\""}}, {unbound}},
      {"parameter 0 named past 32 bits",
       {{"parameterId=\"0\"", "parameterId=\"4294967296\""}},
       {unbound}},
      {"private not true",
       {{"private=\"true\"", "private=\"1\""}},
       {"GUI pin 1: private is not \"true\""}},
      {"a pin's file-name flag not true",
       {{"datatype=\"string\" isFilename=\"true\" parameterId",
         "datatype=\"string\" isFilename=\"yes\" parameterId"}},
       {"GUI pin 0: isFilename is not \"true\""}},
  });
}

} // namespace
