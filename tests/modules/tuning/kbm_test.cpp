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

const std::string twelve = lines(header("12") + counting(0, 11));
const MapPins twelveMap = expect(12, 60, 69, 440.0f, 12, true, range(0, 11));

using Case = LoadCase<MapPins>;

class Maps : public testing::TestWithParam<Case> {};

TEST_P(Maps, Load) { EXPECT_EQ(GetParam().expected, loadedFrom<MapPins>(GetParam().text)); }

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
    caseName<MapPins>);

// The reference frequency is read as the longest decimal number at the line's start.
TEST(MapFrequency, Reading) {
  struct {
    const char* line;
    float expected;
  } cases[] = {{"440.0", 440.0f}, {"  -1.5E-1x", -0.15f}, {".5", 0.5f},
               {"5.", 5.0f},      {"1e", 1.0f},           {"1.e2", 100.0f},
               {"abc", 0.0f},     {"inf", 0.0f},          {"nan", 0.0f},
               {"0x10", 0.0f},    {"-.", 0.0f},           {"+261.6255653", 261.6255653f},
               {"1e999", inf},    {"-1e999", -inf},       {"1e-999", 0.0f},
               {"1,5", 1.0f},     {"1e 2", 1.0f},         {"2E+1", 20.0f}};
  TempDir dir;
  Loader loader(Kind::Map);
  for (const auto& c : cases) {
    loader.load(dir.write("f.kbm", lines({"0", "0", "127", "60", "69", c.line, "12"})));
    EXPECT_EQ(c.expected, MapPins::of(loader).frequency) << c.line;
  }
}

} // namespace
