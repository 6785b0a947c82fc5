// The scale loader: counts and intervals read from small files.
#include "tuning_rig.h"

#include <limits>

using namespace tuning_test;

namespace {

// Interval lines of equal steps: 100.0, 200.0 ...
std::vector<std::string> steps(int count, int cents = 100) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i)
    out.push_back(std::to_string(i * cents) + ".0");
  return out;
}

std::vector<float> values(int count, int cents = 100) {
  std::vector<float> out;
  for (int i = 1; i <= count; ++i)
    out.push_back(float(i * cents));
  return out;
}

ScalePins expect(std::int32_t count, float last, const std::vector<float>& intervals) {
  ScalePins s;
  s.count = count, s.last = last;
  return s.with(intervals);
}

const float inf = std::numeric_limits<float>::infinity();
const float fifth = centsOf(1.5L);

const std::string tet12 =
    lines(std::vector<std::string>{"! 12-tet.scl", "!", "12 tone equal", " 12", "!"} + steps(12));
const ScalePins tet12Scale = expect(12, 1200.0f, values(11));

using Case = LoadCase<ScalePins>;

class Scales : public testing::TestWithParam<Case> {};

TEST_P(Scales, Load) { EXPECT_EQ(GetParam().expected, loadedFrom<ScalePins>(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Tables, Scales,
    testing::Values(
        Case{"TwelveTet", tet12, tet12Scale},
        Case{"TwelveTetCrLf", replaceAll(tet12, "\n", "\r\n"), tet12Scale},
        Case{"Ratios", lines({"ratios", "5", "3/2", "2", "1/1", " 5/4 third", "2/1"}),
             expect(5, 1200.0f, {fifth, 1200.0f, 0.0f, centsOf(1.25L)})},
        // Count 0 stops reading: the lines after it never count.
        Case{"CountZero", lines({"none", "0", "100.0", "200.0"}), expect(0, 0.0f, {})},
        Case{"NegativeCount", lines({"none", "-3", "100.0"}), expect(0, 0.0f, {})},
        // Fewer interval lines than the count: the empty last piece is the last interval, and
        // yields nothing.
        Case{"FewerLinesThanCount", lines({"short", "5", "100.0", "200.0", "300.0"}),
             expect(5, 0.0f, {100.0f, 200.0f, 300.0f})},
        // The same without final line feed: the last line still counts as an interval line.
        Case{"FewerLinesWithoutFinalLineFeed",
             withoutFinalLineFeed(lines({"short", "5", "100.0", "200.0", "300.0"})),
             expect(5, 0.0f, {100.0f, 200.0f, 300.0f})},
        Case{"ShortWithoutFinalLineFeed", "short\n2\n100.0\n2/1", expect(2, 1200.0f, {100.0f})},
        // 36 interval lines are read; the 36th goes to "Last Interval".
        Case{"CountThirtySix", lines(std::vector<std::string>{"all", "36"} + steps(36)),
             expect(36, 3600.0f, values(35))},
        Case{"CountForty", lines(std::vector<std::string>{"forty", "40"} + steps(40, 10)),
             expect(40, 360.0f, values(35, 10))},
        // Comments have "!" first; a remark after a value (or in the description) keeps the line.
        Case{"Remarks",
             lines({"Pythagorean ! from the archive", "  ! indented comment", "4 ! notes", "!",
                    "701.955 ! fifth", "3/2 ! fifth", "9/8 !", "\t!  tab comment", "2/1 ! octave"}),
             expect(4, 1200.0f, {701.955f, fifth, centsOf(1.125L)})},
        // A zero denominator gives +infinity for a positive numerator, no value otherwise.
        Case{"ZeroDenominators", lines({"zero", "5", "3/0", "0/0", "-1/0", "1/0x", "2/1"}),
             expect(5, 1200.0f, {inf, 0.0f, 0.0f, inf})},
        Case{"NegativeCents", lines({"down", "4", "-5.5", "-0.5", " -100.0", "-1200.25"}),
             expect(4, -1200.25f, {-5.5f, -0.5f, -100.0f})},
        // Lines that yield no value still count as interval lines.
        Case{"NoValue", lines({"none", "7", "abc", "0", "-2", "-3/2", "", "3/-2", "2/1"}),
             expect(7, 1200.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})},
        // The stop character decides: a point reads cents, a slash a ratio, anything else an
        // integer ratio.
        Case{"CentsForms",
             lines({"forms", "7", "100.", ".5", "12.05", "1.000001", "3 / 2", "3,5", "2/1"}),
             expect(7, 1200.0f, {100.0f, 0.5f, 12.05f, 1.000001f, centsOf(3.0L), centsOf(3.0L)})},
        // Long decimal fractions and ratios of large powers, as published scales have them.
        Case{"FullSizeNumbers",
             lines({"big", "5", "93.470871322074944904", "3486784401/2147483648",
                    "1709671705179880612640625/1208925819614629174706176",
                    "-0.0000000000000000000001", "2/1"}),
             expect(5, 1200.0f,
                    {93.470871322074944904f, centsOf(3486784401.0L / 2147483648.0L),
                     centsOf(1709671705179880612640625.0L / 1208925819614629174706176.0L),
                     -1e-22f})}),
    caseName<ScalePins>);

} // namespace
