/*
 * Feeds XML and plug-in descriptions to the host's reader and compares what it returns, or
 * complains about, with expected values. Large generated documents go through the XML parser and
 * the description reader whole. The other tests wrap one pin's attributes in a description that is
 * otherwise correct, then either parse it and look at the pin's fields, or check it and compare
 * the full list of problems. The tests share no state, since each row builds its own text. A
 * further pin rule needs only another row, with an empty list where the pin must be accepted.
 */
#include "host/description.h"
#include "host/pin_value.h"
#include "host/xml.h"
#include "hostile_inputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessel;

// Folds success and failure into one string, so that a test can compare the exact message in a
// single expectation. Only xml::ParseError is caught; an exception of another type leaves the
// function and fails the test. A document that is accepted against expectation shows up as
// "parsed" in the mismatch.
std::string parseError(const std::string& text) {
  try {
    xml::parse(text);
  } catch (const xml::ParseError& e) {
    return e.what();
  }
  return "parsed";
}

// A description of one pin with these attributes after its id and name, in this section.
std::string onePin(const std::string& attributes, const std::string& section) {
  // The attributes are pasted in as they are, so a row supplies its own quotes and any escaping.
  // The section name goes into both the opening and the closing tag, which keeps the XML
  // well-formed for either section. The text around the pin keeps the rules, so a reported problem
  // comes from the row alone. There is no Parameters section, so a parameterId on this pin cannot
  // name a parameter.
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<PluginList>\r\n"
         "  <Plugin id=\"QEL One\" name=\"QEL One (v1)\" category=\"Tessel\" "
         "helpUrl=\"page_not_found.htm\">\r\n    <" +
         section + ">\r\n      <Pin id=\"0\" name=\"P\" " + attributes + " />\r\n    </" + section +
         ">\r\n  </Plugin>\r\n</PluginList>\r\n";
}

// Documents of a few MiB with shapes that made the reader quadratic (a line count from the start
// for every element, a duplicate check against every earlier attribute, a parameter search for
// every pin) read in full, with the lines and messages that small ones get.
TEST(DescriptionReaderTest, ReadsLargeDocumentsWhole) {
  const std::size_t elements = 800000;
  const std::string lines = test::xmlWithManyLines(elements);
  const xml::Document doc = xml::parse(lines);
  // Fatal if it fails, because the lines below need the children to be there before they index
  // them.
  ASSERT_EQ(doc.root->children.size(), elements);
  EXPECT_EQ(doc.root->children[1]->line, 3);
  EXPECT_EQ(doc.root->children.back()->line, static_cast<int>(elements) + 1);
  std::string duplicate = lines;
  duplicate.insert(duplicate.size() - 5, "<e\na=\"\" a=\"\"/>\n");
  EXPECT_EQ(parseError(duplicate),
            "line " + std::to_string(elements + 3) + ": attribute a given twice");

  const std::size_t count = 100000;
  std::string attributes = test::xmlWithManyAttributes(count);
  const xml::Document wide = xml::parse(attributes);
  ASSERT_EQ(wide.root->attributes.size(), count);
  EXPECT_EQ(wide.root->attributes[count - 1].first, "a" + std::to_string(count - 1));
  // The repeated a5 comes after all the generated attributes, far from the first a5, so a
  // duplicate check that compared only neighbours would miss it.
  attributes.insert(attributes.size() - 3, " a5=\"x\"");
  EXPECT_EQ(parseError(attributes), "line 1: attribute a5 given twice");

  const std::string many = test::descriptionWithManyPins(30000);
  // An empty list means that no rule is broken; the pin count after it shows that none of the pins
  // is dropped on the way.
  EXPECT_EQ(host::checkDescription(many), std::vector<std::string>());
  EXPECT_EQ(host::parseDescription(many).pins.size(), 30000u);
}

// Each word is read once into its enumeration; a word that is none of the known ones is kept as
// written, and shown as written.
TEST(DescriptionReaderTest, ReadsPinWordsIntoEnumerations) {
  using host::Datatype;
  using host::Direction;
  using host::Rate;
  struct Case {
    std::string attributes;
    Direction direction;
    Datatype datatype;
    // A pin without a rate attribute has the rate Control, while rate="control" or rate="" written
    // out gives Unknown. Absent and empty are thus different for the rate, but not for direction
    // and datatype, where both give Unknown and an empty text.
    Rate rate;
    // The words as directionText and datatypeText must return them, for known and unknown words
    // alike: "Float" is Unknown because case counts, yet still reads back as "Float".
    std::string directionText, datatypeText;
  } cases[] = {
      {R"(direction="in" datatype="float")", Direction::In, Datatype::Float, Rate::Control, "in",
       "float"},
      {R"(direction="out" datatype="float" rate="audio")", Direction::Out, Datatype::Float,
       Rate::Audio, "out", "float"},
      {R"(direction="in" datatype="int")", Direction::In, Datatype::Int, Rate::Control, "in",
       "int"},
      {R"(direction="in" datatype="bool")", Direction::In, Datatype::Bool, Rate::Control, "in",
       "bool"},
      {R"(direction="out" datatype="string")", Direction::Out, Datatype::String, Rate::Control,
       "out", "string"},
      {R"(direction="in" datatype="enum" metadata="A=0")", Direction::In, Datatype::Enum,
       Rate::Control, "in", "enum"},
      {R"(direction="sideways" datatype="Float" rate="control")", Direction::Unknown,
       Datatype::Unknown, Rate::Unknown, "sideways", "Float"},
      {R"(direction="" datatype="" rate="")", Direction::Unknown, Datatype::Unknown, Rate::Unknown,
       "", ""},
      {R"(name2="x")", Direction::Unknown, Datatype::Unknown, Rate::Control, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    // Parsing does not enforce the pin rules. Rows such as direction="sideways", or a string pin
    // in the Audio section, must still come back as a pin; refusing them is left to the checking
    // functions.
    const host::Description d = host::parseDescription(onePin(c.attributes, "Audio"));
    // Guards the access to pins[0] below; a failure ends the whole test, so later rows are not
    // run.
    ASSERT_EQ(1u, d.pins.size());
    const host::PinInfo& p = d.pins[0];
    EXPECT_EQ(c.direction, p.direction);
    EXPECT_EQ(c.datatype, p.datatype);
    EXPECT_EQ(c.rate, p.rate);
    EXPECT_EQ(c.directionText, host::directionText(p));
    EXPECT_EQ(c.datatypeText, host::datatypeText(p));
    EXPECT_EQ(c.rate == Rate::Audio, host::isAudio(p));
    // An Unknown direction must answer false to both isInput and isOutput, so neither one can
    // stand for the negation of the other.
    EXPECT_EQ(c.direction == Direction::In, host::isInput(p));
    EXPECT_EQ(c.direction == Direction::Out, host::isOutput(p));
  }
}

// The rules on a pin's direction, datatype and rate words, and how their problems read: a word
// that is none of the known ones is quoted as written.
TEST(DescriptionReaderTest, NamesEachPinWordThatBreaksTheRules) {
  // Begins with the five letters of "Audio", which the GUI row cuts off with substr(5) and
  // replaces by "GUI". Changing the start of this text means changing that number too.
  const std::string rate =
      "Audio pin 0: rate must be \"audio\" on a float pin of the Audio section";
  struct Case {
    std::string attributes, section;
    // Listed in the order the checker reports them. One bad word can cause two entries: datatype
    // "wide" is unknown, and its default "1" is then refused as well, since an unknown datatype
    // has no values.
    std::vector<std::string> problems;
  } cases[] = {
      {R"(direction="in" datatype="float")", "Audio", {}},
      {R"(direction="out" datatype="float" rate="audio")", "Audio", {}},
      {R"(direction="in" datatype="enum" metadata="A=0,B=1")", "Audio", {}},
      {R"(direction="in" datatype="string")", "GUI", {}},
      {R"(direction="sideways" datatype="float")",
       "Audio",
       {"Audio pin 0: direction \"sideways\""}},
      {R"(direction="In" datatype="int")", "GUI", {"GUI pin 0: direction \"In\""}},
      {R"(direction="" datatype="")",
       "Audio",
       {"Audio pin 0: direction \"\"", "Audio pin 0: datatype \"\""}},
      {R"(direction="in" datatype="double")", "Audio", {"Audio pin 0: datatype \"double\""}},
      {R"(direction="in" datatype="Float")", "Audio", {"Audio pin 0: datatype \"Float\""}},
      {R"(direction="in" datatype="wide" default="1")",
       "GUI",
       {"GUI pin 0: datatype \"wide\"", "GUI pin 0: default \"1\" is not a wide"}},
      {R"(direction="in" datatype="float" rate="control")", "Audio", {rate}},
      {R"(direction="in" datatype="float" rate="")", "Audio", {rate}},
      {R"(direction="in" datatype="int" rate="audio")", "Audio", {rate}},
      {R"(direction="in" datatype="float" rate="audio")", "GUI", {"GUI" + rate.substr(5)}},
      {R"(direction="in" datatype="string")",
       "Audio",
       {"Audio pin 0: string pin outside the GUI section"}},
      {R"(direction="in" datatype="enum" metadata="A=0")",
       "GUI",
       {"GUI pin 0: enum pin outside the Audio section"}},
      {R"(direction="in" datatype="enum")", "Audio", {"Audio pin 0: enum pin without metadata"}},
      {R"(direction="in" datatype="int" metadata="A=0")",
       "Audio",
       {"Audio pin 0: metadata on a pin that is not an enum"}},
      {R"(direction="in" datatype="bool" isFilename="true")",
       "GUI",
       {"GUI pin 0: isFilename on a pin that is not a string"}},
      {R"(direction="out" datatype="bool" default="true")",
       "Audio",
       {"Audio pin 0: default on an output"}},
      {R"(direction="in" datatype="int" default="1.5")",
       "Audio",
       {"Audio pin 0: default \"1.5\" is not a int"}},
      {R"(direction="in" datatype="bool" default="yes")",
       "Audio",
       {"Audio pin 0: default \"yes\" is not a bool"}},
      {R"(direction="in" datatype="float" default="1e39")",
       "Audio",
       {"Audio pin 0: default \"1e39\" is not a float"}},
      {R"(direction="in" datatype="enum" default="C" metadata="A=0,B=1")",
       "Audio",
       {"Audio pin 0: default \"C\" is not a enum"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section + ": " + c.attributes);
    // Compares whole vectors, so a missing problem, an extra one or a different order fails the
    // row.
    EXPECT_EQ(c.problems, host::checkDescriptionContent(onePin(c.attributes, c.section)));
  }
}

// The rules on a pin's other attributes: their order, the flags, the enum lists and the defaults,
// each fed what it refuses. Whole numbers are digits with an optional sign and nothing around them.
TEST(DescriptionReaderTest, NamesEachPinAttributeThatBreaksTheRules) {
  const std::string where = "Audio pin 0: ";
  // One message serves for each way a list can be malformed: empty, no label, no value, a trailing
  // or doubled comma, a blank beside the number, or a number outside 32 bits. 2147483647 is
  // accepted, 2147483648 is not.
  const std::string list = where + "metadata is not a list of Label=value pairs";
  struct Case {
    std::string attributes;
    // Order is judged against the expected sequence, so datatype before direction gives a single
    // problem, on direction. A missing datatype gives two: the attribute is absent, and its word
    // then reads as empty.
    std::vector<std::string> problems;
  } cases[] = {
      {R"(direction="in" datatype="enum" metadata="Low=-2147483648,High=2147483647")", {}},
      {R"(direction="in" datatype="int" default="-2147483648")", {}},
      {R"(direction="in" datatype="float" default="-.5e-3")", {}},
      {R"(direction="in" datatype="float" rate="audio" default="1" private="true")", {}},
      {R"(datatype="float" direction="in")",
       {where + "attribute \"direction\" missing or out of order"}},
      {R"(direction="in")",
       {where + "attribute \"datatype\" missing or out of order", where + "datatype \"\""}},
      {R"(direction="in" datatype="float" default="1" rate="audio")",
       {where + "unexpected or misplaced attribute \"rate\""}},
      {R"(direction="in" datatype="float" colour="red")",
       {where + "unexpected or misplaced attribute \"colour\""}},
      {R"(direction="in" datatype="float" private="false")", {where + "private is not \"true\""}},
      {R"(direction="in" datatype="float" parameterId="0")",
       {where + "parameterId outside the GUI section", where + "parameterId names no parameter"}},
      {R"(direction="in" datatype="enum" metadata="")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine")", {list}},
      {R"(direction="in" datatype="enum" metadata="=0")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=one")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=0,")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=0,,Saw=1")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine= 1")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=1 ")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=2147483648")", {list}},
      {R"(direction="in" datatype="enum" metadata="Sine=-2147483649")", {list}},
      {R"(direction="in" datatype="int" default=" 1")", {where + "default \" 1\" is not a int"}},
      {R"(direction="in" datatype="int" default="1 ")", {where + "default \"1 \" is not a int"}},
      {R"(direction="in" datatype="int" default="2147483648")",
       {where + "default \"2147483648\" is not a int"}},
      {R"(direction="in" datatype="int" default="0x10")",
       {where + "default \"0x10\" is not a int"}},
      {R"(direction="in" datatype="float" default=" 1")",
       {where + "default \" 1\" is not a float"}},
      {R"(direction="in" datatype="float" default="-1e39")",
       {where + "default \"-1e39\" is not a float"}},
      {R"(direction="in" datatype="bool" default="TRUE")",
       {where + "default \"TRUE\" is not a bool"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The section is fixed to Audio, which is why the parameterId row expects two problems: the
    // attribute is in the wrong section, and it names no parameter.
    EXPECT_EQ(c.problems, host::checkDescriptionContent(onePin(c.attributes, "Audio")));
  }
}

} // namespace
