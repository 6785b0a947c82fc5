// The keyboard-map loader: header and mapping entries read from small files.
#include "tuning_rig.h"

#include <limits>

using namespace tuning_test;

namespace {

// A keyboard map's header: size, first and last key, start note, reference note, frequency,
// octave degree.
std::vector<std::string> header(const std::string& size, const std::string& start = "60",
                                const std::string& reference = "69",
                                const std::string& frequency = "440.0",
                                const std::string& octave = "12") {
  return {"! test map", size, "0", "127", start, reference, frequency, octave};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> counting(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i)
    out.push_back(std::to_string(i));
  return out;
}

MapPins expect(std::int32_t size, std::int32_t start, std::int32_t reference, float frequency,
               std::int32_t lastDegree, bool lastOn, const std::vector<std::int32_t>& entries) {
  MapPins m;
  m.size = size, m.start = start, m.reference = reference, m.frequency = frequency;
  m.lastDegree = lastDegree, m.lastOn = lastOn;
  return m.entries(entries);
}

std::vector<std::int32_t> range(int from, int to) {
  std::vector<std::int32_t> out;
  for (int i = from; i <= to; ++i)
    out.push_back(i);
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string withoutFinalLineFeed(std::string s) {
  s.pop_back();
  return s;
}

const std::string twelve = lines(header("12") + counting(0, 11));
const MapPins twelveMap = expect(12, 60, 69, 440.0f, 12, true, range(0, 11));

struct Case {
  const char* name;
  std::string text;
  MapPins expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Maps : public testing::TestWithParam<Case> {};

TEST_P(Maps, Load) {
  TempDir dir;
  Loader loader(Kind::Map);
  loader.load(dir.write("test.kbm", GetParam().text));
  EXPECT_EQ(GetParam().expected, MapPins::of(loader));
}

const float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Tables, Maps,
    testing::Values(
        Case{"Twelve", twelve, twelveMap},
        // The last line without line feed still counts (the 11th degree is not lost).
        Case{"TwelveWithoutFinalLineFeed", withoutFinalLineFeed(twelve), twelveMap},
        Case{"TwelveCrLf", replaceAll(twelve, "\n", "\r\n"), twelveMap},
        Case{"TwelveCrLfWithoutFinalLineEnd",
             withoutFinalLineFeed(replaceAll(twelve, "\n", "\r\n")), twelveMap},
        Case{"TwelveEndingInCarriageReturn", withoutFinalLineFeed(twelve) + "\r", twelveMap},
        // Lower-case x anywhere before a remark leaves the entry unmapped; X is no marker.
        Case{"Unmapped",
             lines(header("7") +
                   std::vector<std::string>{"0", "x", " x ", "\tx2", "X", "5", "6 ! x"}),
             expect(7, 60, 69, 440.0f, 12, true, {0, -1, -1, -1, 0, 5, 6})},
        // Comments (first non-blank "!") do not count; a remark after a value keeps the value.
        Case{"CommentsAndRemarks",
             lines({"! header", "12 ! size", "  ! indented comment", "0", "!", "127 ! last key",
                    "60", "\t!tab", "69", "440.0 ! Hz", "12", "! Mapping.", "0", "1 ! remark", "!2",
                    "2", "x ! unmapped"}),
             expect(12, 60, 69, 440.0f, 12, true, {0, 1, 2, -1})},
        // Size 0: the empty piece after the final line feed is entry 0, kept.
        Case{"SizeZero", lines(header("0")), expect(0, 60, 69, 440.0f, 0, false, {0})},
        Case{"SizeZeroWithEntry", lines(header("0") + std::vector<std::string>{"5", "6"}),
             expect(0, 60, 69, 440.0f, 0, false, {5})},
        // Reading stops after the 37th entry; entry 36 is dropped.
        Case{"SizeForty", lines(header("40") + counting(0, 39)),
             expect(40, 60, 69, 440.0f, 12, true, range(0, 35))},
        Case{"ThirtySixEntries", lines(header("36", "1", "2", "3", "36") + counting(1, 36)),
             expect(36, 1, 2, 3.0f, 36, true, range(1, 36))},
        Case{"ClampedHeader",
             lines(header("-4", "200", "-5", "440.5", "99") + std::vector<std::string>{"50"}),
             expect(0, 127, 0, 440.5f, 0, false, {36})},
        Case{"ClampedEntries", lines(header("3") + std::vector<std::string>{"50", "-3", "36"}),
             expect(3, 60, 69, 440.0f, 12, true, {36, 0, 36})},
        // A blank line is a data line: a value of 0 in the header, a mapped 0 among the entries.
        Case{"BlankLines", lines({"3", "0", "127", "", "69", "440", "12", "0", "", "2"}),
             expect(3, 0, 69, 440.0f, 12, true, {0, 0, 2})},
        // The file ends before the map does: the empty last piece is the entry dropped.
        Case{"FewerEntriesThanSize", lines(header("12") + counting(0, 4)),
             expect(12, 60, 69, 440.0f, 12, true, range(0, 4))},
        Case{"FewerEntriesWithoutFinalLineFeed",
             withoutFinalLineFeed(lines(header("12") + counting(0, 4))),
             expect(12, 60, 69, 440.0f, 12, true, range(0, 4))},
        Case{"HeaderOnly", lines({"12", "0", "127", "60"}), expect(12, 60, 0, 0.0f, 0, false, {})},
        Case{"NumberReading",
             lines({" +2abc", "x", "x", "  61 notes", "70.9", " 4.4e2Hz", "7", "99999999999",
                    "-99999999999", "3"}),
             expect(2, 61, 70, 440.0f, 7, true, {36, 0})},
        Case{"HugeSize", lines(header("99999999999") + std::vector<std::string>{"3", "4"}),
             expect(std::numeric_limits<std::int32_t>::max(), 60, 69, 440.0f, 12, true, {3, 4})}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The reference frequency is read as the longest decimal number at the line's start.
TEST(MapFrequency, Reading) {
  struct {
    const char* line;
    float expected;
  } cases[] = {
      {"440.0", 440.0f}, {"  -1.5E-1x", -0.15f}, {".5", 0.5f},     {"5.", 5.0f},
      {"1e", 1.0f},      {"1.e2", 100.0f},       {"abc", 0.0f},    {"inf", 0.0f},
      {"nan", 0.0f},     {"0x10", 0.0f},         {"-.", 0.0f},     {"+261.6255653", 261.6255653f},
      {"1e999", inf},    {"-1e999", -inf},       {"1e-999", 0.0f}, {"1,5", 1.0f}};
  TempDir dir;
  Loader loader(Kind::Map);
  for (const auto& c : cases) {
    loader.load(dir.write("f.kbm", lines({"0", "0", "127", "60", "69", c.line, "12"})));
    EXPECT_EQ(c.expected, MapPins::of(loader).frequency) << c.line;
  }
}

TEST(MapLoad, SendsChangedPinsInAssignmentOrder) {
  TempDir dir;
  Loader loader(Kind::Map);
  auto sent =
      loader.load(dir.write("all.kbm", lines(header("36", "1", "2", "3", "36") + counting(1, 36))));
  std::vector<std::int32_t> order = {2, 3, 4, 5, 7, 44};
  for (int i = 0; i < 36; ++i)
    order.push_back(8 + i), order.push_back(45 + i);
  std::vector<std::int32_t> ids;
  for (const auto& s : sent) {
    ids.push_back(s.pinId);
    EXPECT_EQ(0, s.index);
  }
  EXPECT_EQ(order, ids);
  EXPECT_EQ(1u, sent[5].bytes.size()) << "bool pins send one byte";
}

TEST(MapLoad, LoadsOnEveryUpdateOfActivateWhileTrue) {
  TempDir dir;
  Loader loader(Kind::Map);
  auto file = dir.write("twelve.kbm", twelve);
  // A file name alone loads nothing; neither does Activate updated to false.
  loader.gui.setValue(kbm::PM_FILENAME, file.u16string());
  loader.gui.update(kbm::PM_FILENAME);
  auto s = loader.take();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(kbm::FILENAME, s[0].pinId);
  loader.gui.setValue(kbm::ACTIVATE, false);
  loader.gui.update(kbm::ACTIVATE);
  EXPECT_TRUE(loader.take().empty());
  EXPECT_FALSE(loader.load(file).empty());
  EXPECT_EQ(twelveMap, MapPins::of(loader));
  // The same file again: nothing changed, nothing sent.
  EXPECT_TRUE(loader.load(file).empty());
  // Another file sends the pins that differ, only.
  auto other = dir.write("other.kbm", lines(header("12", "60", "69", "432.0") + counting(0, 10) +
                                            std::vector<std::string>{"x"}));
  s = loader.load(other);
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(kbm::FREQUENCY, s[0].pinId);
  EXPECT_EQ(432.0f, s[0].asFloat());
  EXPECT_EQ(kbm::ZEROTH_DEGREE + 11, s[1].pinId);
  EXPECT_EQ(kbm::ZEROTH_ON + 11, s[2].pinId);
  EXPECT_FALSE(s[2].asBool());
}

} // namespace
