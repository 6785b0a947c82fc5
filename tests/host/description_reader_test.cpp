#include "host/description.h"
#include "host/xml.h"
#include "hostile_inputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessel;

std::string parseError(const std::string& text) {
  try {
    xml::parse(text);
  } catch (const xml::ParseError& e) {
    return e.what();
  }
  return "parsed";
}

// Documents of a few MiB with shapes that made the reader quadratic (a line count from the start
// for every element, a duplicate check against every earlier attribute, a parameter search for
// every pin) read in full, with the lines and messages that small ones get.
TEST(DescriptionReaderTest, ReadsLargeDocumentsWhole) {
  const std::size_t elements = 800000;
  const std::string lines = test::xmlWithManyLines(elements);
  const xml::Document doc = xml::parse(lines);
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
  attributes.insert(attributes.size() - 3, " a5=\"x\"");
  EXPECT_EQ(parseError(attributes), "line 1: attribute a5 given twice");

  const std::string many = test::descriptionWithManyPins(30000);
  EXPECT_EQ(host::checkDescription(many), std::vector<std::string>());
  EXPECT_EQ(host::parseDescription(many).pins.size(), 30000u);
}

} // namespace
