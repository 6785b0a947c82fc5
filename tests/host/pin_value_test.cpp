// The values a described pin carries, datatype by datatype: their size, their text both ways,
// their zero and the bytes they travel as; and a number from a patch file, which must give the
// value its text gives, bit for bit, without being read back from text.
#include "host/pin_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tessel;
using host::Datatype;

host::PinInfo pinOf(Datatype datatype, const std::string& metadata = "") {
  host::PinInfo p;
  p.id = 0;
  p.direction = host::Direction::In;
  p.datatype = datatype;
  p.metadata = metadata;
  return p;
}

std::vector<std::uint8_t> bytesOf(const std::optional<host::PinValue>& v) {
  return v ? v->bytes() : std::vector<std::uint8_t>{0xEE};
}

TEST(PinValue, EachDatatypeHasItsSizeTextAndBytes) {
  struct Case {
    Datatype datatype;
    const char* word;
    int size;
    std::string text;    // parses to the value
    std::string printed; // how the value prints
    std::vector<std::uint8_t> bytes;
    float sample;
    std::string zeroPrinted; // the datatype's zero
  } cases[] = {
      {Datatype::Float, "float", 4, "-0.25", "-0.25", {0, 0, 0x80, 0xBE}, -0.25f, "0"},
      {Datatype::Int, "int", 4, "-2", "-2", {0xFE, 0xFF, 0xFF, 0xFF}, -2.0f, "0"},
      {Datatype::Enum, "enum", 4, "Two", "2", {2, 0, 0, 0}, 2.0f, "0"},
      {Datatype::Bool, "bool", 1, "1", "true", {1}, 1.0f, "false"},
      {Datatype::String, "string", 0, "ab", "\"ab\"", {'a', 0, 'b', 0}, 0.0f, "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const host::PinInfo pin = pinOf(c.datatype, "One=1,Two=2");
    EXPECT_STREQ(c.word, host::word(c.datatype));
    EXPECT_EQ(c.datatype, host::datatypeOf(c.word));
    EXPECT_EQ(c.size, host::valueSize(pin));
    auto v = host::parseValue(pin, c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(c.datatype, v->datatype);
    EXPECT_EQ(c.printed, v->text());
    EXPECT_EQ(c.bytes, v->bytes());
    EXPECT_EQ(c.sample, v->asFloat());
    EXPECT_EQ(c.bytes, host::fromBytes(pin, c.bytes).bytes());
    EXPECT_EQ(c.zeroPrinted, host::defaultValue(pin).text());
    EXPECT_FALSE(host::datatypeInfo(c.datatype).extremes == nullptr);
    std::vector<host::PinValue> edges;
    host::datatypeInfo(c.datatype).extremes(*v, edges);
    EXPECT_GE(edges.size(), 2u);
  }
  host::PinInfo audio = pinOf(Datatype::Float);
  audio.rate = host::Rate::Audio;
  EXPECT_EQ(0, host::valueSize(audio)) << "an audio pin carries buffers, not values";
  EXPECT_EQ(Datatype::Unknown, host::datatypeOf("Float"));
  EXPECT_FALSE(host::parseValue(pinOf(Datatype::Unknown), "0"));
  EXPECT_EQ(host::datatypeInfo(Datatype::Enum).carries, Datatype::Int);
}

// A patch file's number for each datatype, against the text JSON writes for it: the same value,
// or no value, either way.
TEST(PinValue, ANumberGivesWhatItsTextGives) {
  struct Case {
    Datatype datatype;
    double number;
    std::optional<std::int64_t> whole;
    std::string text; // as JSON writes the number
  } cases[] = {
      {Datatype::Float, 0.1, {}, "0.1"},
      {Datatype::Float, -0.0, {}, "-0.0"},
      {Datatype::Float, 16777217, 16777217, "16777217"},
      {Datatype::Float, 9007199254740993.0, 9007199254740993, "9007199254740993"},
      {Datatype::Float, 3.4028234e38, {}, "3.4028234e+38"},
      {Datatype::Float, 3.4028235e38, {}, "3.4028235e+38"},
      {Datatype::Float, 1e39, {}, "1e+39"},
      {Datatype::Float, 1e-45, {}, "1e-45"},
      {Datatype::Int, 3, 3, "3"},
      {Datatype::Int, 3.0, {}, "3.0"},
      {Datatype::Int, -2147483648.0, -2147483648LL, "-2147483648"},
      {Datatype::Int, 2147483648.0, 2147483648LL, "2147483648"},
      {Datatype::Enum, 1, 1, "1"},
      {Datatype::Enum, 1.5, {}, "1.5"},
      {Datatype::Bool, 1, 1, "1"},
      {Datatype::Bool, 0, 0, "0"},
      {Datatype::Bool, 2, 2, "2"},
      {Datatype::Bool, 1.0, {}, "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(host::word(c.datatype)) + " " + c.text);
    const host::PinInfo pin = pinOf(c.datatype, "One=1,Two=2");
    EXPECT_EQ(bytesOf(host::parseValue(pin, c.text)),
              bytesOf(host::numberValue(pin, c.number, c.whole)));
  }
  EXPECT_FALSE(host::numberValue(pinOf(Datatype::String), 1, 1))
      << "a string pin takes the number as the text it is written as";
}

// Text that is no value of its pin is refused, and the values at each bound are taken: ints hold
// 32 bits, floats what a float holds, and no number has anything before or after it.
TEST(PinValue, TextIsAValueOfItsPinOrNone) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes none = {0xEE};
  struct Case {
    Datatype datatype;
    std::string text;
    Bytes bytes; // `none` when refused
  } cases[] = {
      {Datatype::Int, "2147483647", {0xFF, 0xFF, 0xFF, 0x7F}},
      {Datatype::Int, "-2147483648", {0, 0, 0, 0x80}},
      {Datatype::Int, "+7", {7, 0, 0, 0}},
      {Datatype::Int, "2147483648", none},
      {Datatype::Int, "-2147483649", none},
      {Datatype::Int, "4294967296", none},
      {Datatype::Int, "4294967297", none},
      {Datatype::Int, "9223372036854775808", none},
      {Datatype::Int, "-9223372036854775809", none},
      {Datatype::Int, " 1", none},
      {Datatype::Int, "\t1", none},
      {Datatype::Int, "1 ", none},
      {Datatype::Int, "", none},
      {Datatype::Int, "-", none},
      {Datatype::Int, "1.0", none},
      {Datatype::Int, "0x10", none},
      {Datatype::Int, "1e3", none},
      {Datatype::Enum, "Two", {2, 0, 0, 0}},
      {Datatype::Enum, "-2147483648", {0, 0, 0, 0x80}},
      {Datatype::Enum, "4294967298", none},
      {Datatype::Enum, " 2", none},
      {Datatype::Enum, "two", none},
      {Datatype::Enum, "Two ", none},
      {Datatype::Float, ".5", {0, 0, 0, 0x3F}},
      {Datatype::Float, "5.", {0, 0, 0xA0, 0x40}},
      {Datatype::Float, "-1E+1", {0, 0, 0x20, 0xC1}},
      {Datatype::Float, "-inf", {0, 0, 0x80, 0xFF}},
      {Datatype::Float, "3.4028234e38", {0xFF, 0xFF, 0x7F, 0x7F}},
      {Datatype::Float, "1e39", none},
      {Datatype::Float, "-1e39", none},
      {Datatype::Float, " 1", none},
      {Datatype::Float, "1 ", none},
      {Datatype::Float, "", none},
      {Datatype::Float, ".", none},
      {Datatype::Float, "1e", none},
      {Datatype::Float, "e5", none},
      {Datatype::Float, "1,5", none},
      {Datatype::Float, "0x1p3", none},
      {Datatype::Float, "infinity", none},
      {Datatype::Float, "NaN", none},
      {Datatype::Bool, "true", {1}},
      {Datatype::Bool, "0", {0}},
      {Datatype::Bool, "TRUE", none},
      {Datatype::Bool, "2", none},
      {Datatype::Bool, "yes", none},
      {Datatype::Bool, "", none},
      {Datatype::Bool, " 1", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(host::word(c.datatype)) + " \"" + c.text + "\"");
    EXPECT_EQ(c.bytes, bytesOf(host::parseValue(pinOf(c.datatype, "One=1,Two=2"), c.text)));
  }
}

} // namespace
