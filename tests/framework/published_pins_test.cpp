// The published interface of every deliverable, frozen: patches that users saved address modules
// by identifier and pins by id, so none of these may change. Only the facts a patch relies on are
// here (identifier, display name, side, and each pin's id, name, direction, datatype, default);
// every other rule of a description is checked on every built file by the plug-in file tests.
#include "test_support.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace tessel;

namespace {

// Compares the descriptions embedded in the built plug-ins with a table written out by hand. Each
// row of published() becomes one parameterized test, which finds the built file by its deliverable
// name, parses its description and compares identity, side and pins. Pins are compared as text:
// the two show overloads render a described pin and an expected one in the same form, so a
// mismatch prints as two readable lines. The long pin lists of the two loaders are generated, with
// their names stored for the life of the program because the table holds bare pointers. Two plain
// tests then check the loaders' file name parameter and the manifest.
struct Pin {
  const char* name;
  const char* direction;
  const char* datatype;     // "audio": a float pin at audio rate
  const char* defaultValue; // null: no default
};

// One row of the table. A pin's id isn't stored but is its position in pins, so inserting or
// reordering entries changes the expected ids. Names can't stand in for ids: the quantizer has two
// pins called "Step Size", 1 and 3.
struct Published {
  const char* deliverable;
  const char* id;
  const char* name;
  bool gui;
  std::vector<Pin> pins; // in id order from 0
};

// A null default differs from a default of "0" or "false": show prints no default part at all for
// null.
const char* const NONE = nullptr;

// The ordinals the loaders' pin names count with.
std::vector<std::string> ordinals() {
  std::vector<std::string> out;
  for (int i = 1; i <= 35; ++i) {
    // The tens digit is tested first so that the teens take "th": 11 has tens 1 and gives "11th",
    // while 21 has tens 2 and ones 1 and gives "21st".
    int tens = i % 100 / 10, ones = i % 10;
    const char* suffix = tens == 1   ? "th"
                         : ones == 1 ? "st"
                         : ones == 2 ? "nd"
                         : ones == 3 ? "rd"
                                     : "th";
    out.push_back(std::to_string(i) + suffix);
  }
  return out;
}

// Names outlive the table: the loaders' generated ones are kept here.
const char* keep(const std::string& s) {
  // Each string has its own heap allocation, so growing the vector moves only the pointers. With
  // plain strings in the vector, a reallocation could move short names stored inside the string
  // objects and leave earlier c_str() results dangling.
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(s));
  return kept.back()->c_str();
}

// Gives 81 pins: nine fixed ones (0 to 8), the scale degrees "1st" to "35th" (9 to 43), the last
// and zeroth switches (44 and 45), then the numbered switches (46 to 80). The push order is the id
// order, so the loops and the lines between them can't be swapped.
std::vector<Pin> kbmPins() {
  std::vector<Pin> p = {
      {"PM Filename", "in", "string", NONE},     {"Filename", "out", "string", NONE},
      {"Size of Map", "in", "int", NONE},        {"Start Note", "in", "int", NONE},
      {"Reference Note", "in", "int", NONE},     {"Reference Frequency", "in", "float", NONE},
      {"Activate", "out", "bool", NONE},         {"Last Scale Degree", "in", "int", NONE},
      {"Zeroth Scale Degree", "in", "int", NONE}};
  // The concatenated name is a temporary that dies with the statement, so Pin must point at the
  // copy made by keep.
  for (const auto& o : ordinals())
    p.push_back({keep(o + " Scale Degree"), "in", "int", NONE});
  p.push_back({"Last On/Off", "in", "bool", NONE});
  p.push_back({"Zeroth On/Off", "in", "bool", NONE});
  for (const auto& o : ordinals())
    p.push_back({keep(o + " On/Off"), "in", "bool", NONE});
  return p;
}

// Gives 40 pins: five fixed ones (0 to 4), then the intervals "1st" to "35th" as pins 5 to 39.
std::vector<Pin> scalaPins() {
  std::vector<Pin> p = {{"PM Filename", "in", "string", NONE},
                        {"Filename", "out", "string", NONE},
                        {"# Scale Intervals", "in", "int", NONE},
                        {"Last Interval", "in", "float", NONE},
                        {"Activate", "out", "bool", NONE}};
  for (const auto& o : ordinals())
    p.push_back({keep(o + " Interval"), "in", "float", NONE});
  return p;
}

// Inputs are pins 0 and 1, the output is pin 2 and has no default. Defaults are compared as text,
// so the bool gates pass "false" rather than rely on "0".
std::vector<Pin> twoInOneOut(const char* type, const char* a, const char* b, const char* c,
                             const char* defaultA = "0", const char* defaultB = "0") {
  return {{a, "in", type, defaultA}, {b, "in", type, defaultB}, {c, "out", type, NONE}};
}

// Built once, on the first call, so it is ready whenever the test registration below asks for it.
const std::vector<Published>& published() {
  static const std::vector<Published> all = {
      {"kbm_load", "QEL Kbm Load", "QEL Kbm Load (v0.3)", true, kbmPins()},
      {"scala_load", "QEL Scala Load", "QEL Scala Load (v0.3)", true, scalaPins()},
      {"audio_osc4",
       "QEL Audio Osc 4",
       "QEL Audio Osc 4 (v0.7c)",
       false,
       {{"Trigger New", "in", "audio", "0"},
        {"Waveform", "in", "enum", "0"},
        {"Out 1", "out", "audio", NONE},
        {"Freq 1", "in", "audio", "0.044"},
        {"Phase 1", "in", "audio", "0"},
        {"Out 2", "out", "audio", NONE},
        {"Freq 2", "in", "audio", "0.088"},
        {"Phase 2", "in", "audio", "0"},
        {"Out 3", "out", "audio", NONE},
        {"Freq 3", "in", "audio", "0.132"},
        {"Phase 3", "in", "audio", "0"},
        {"Out 4", "out", "audio", NONE},
        {"Freq 4", "in", "audio", "0.176"},
        {"Phase 4", "in", "audio", "0"},
        {"Fourier", "in", "audio", "0.1"},
        {"Waveform Stretch", "in", "audio", "0.1"},
        {"Sleep", "in", "audio", "0"}}},
      {"osc_ctrl",
       "QEL Ctrl Osc",
       "QEL Ctrl Osc (v0.4)",
       false,
       {{"Trigger New", "in", "audio", "0"},
        {"Freq", "in", "audio", "0.0001"},
        {"Phase", "in", "audio", "0"},
        {"Amp", "in", "audio", "1"},
        {"Waveform", "in", "enum", "0"},
        {"Out", "out", "audio", NONE}}},
      {"crossfade",
       "QEL Crossfade",
       "QEL Crossfade (v0.1)",
       false,
       {{"A", "in", "audio", "1"},
        {"B", "in", "audio", "-1"},
        {"Mix", "in", "audio", "0"},
        {"Out", "out", "audio", NONE}}},
      {"power", "QEL Power", "QEL Power (a^b) (v0.3b)", false,
       twoInOneOut("audio", "a", "b", "Out", "0.1", "0.1")},
      {"three_mult",
       "QEL Three Mult",
       "QEL Three Mult (v0.1)",
       false,
       {{"1st", "in", "audio", "0.1"},
        {"2nd", "in", "audio", "0.1"},
        {"3rd", "in", "audio", "0.1"},
        {"Out", "out", "audio", NONE}}},
      {"sample_selector",
       "QEL Sample Selector",
       "QEL Sample Selector (v0.1)",
       false,
       {{"Signal In", "in", "audio", "1"},
        {"Sample Step", "in", "float", "100"},
        {"Signal Out", "out", "audio", NONE}}},
      {"quantizer",
       "QEL Quantizer",
       "QEL Quantizer (v0.1)",
       false,
       {{"Signal In", "in", "audio", "1"},
        {"Step Size", "in", "audio", "0.1"},
        {"Signal Out", "out", "audio", NONE},
        {"Step Size", "in", "float", NONE}}},
      {"streaming",
       "QEL Streaming",
       "QEL Streaming (v0.1)",
       false,
       {{"Streaming", "out", "audio", NONE}}},
      {"int_adder", "QEL Int Adder", "QEL Int Adder (v0.1)", false,
       twoInOneOut("int", "Pin A", "Pin B", "Pin C")},
      {"int_mult", "QEL Int Mult", "QEL Int Mult (v0.1)", false,
       twoInOneOut("int", "Pin A", "Pin B", "Pin C")},
      {"float_adder", "QEL Float Adder", "QEL Float Adder (v0.1)", false,
       twoInOneOut("float", "Pin A", "Pin B", "Pin C")},
      {"float_mult", "QEL Float Mult", "QEL Float Mult (v0.1)", false,
       twoInOneOut("float", "Pin A", "Pin B", "Pin C")},
      {"float_power", "QEL Float Power", "QEL Float Power (v0.1)", false,
       twoInOneOut("float", "Pin A", "Pin B", "Pin C", "2", "0")},
      {"bool_and_gate", "QEL Bool AND Gate", "QEL Bool AND Gate (v0.1)", false,
       twoInOneOut("bool", "a", "b", "a AND b", "false", "false")},
      {"bool_or_gate", "QEL Bool OR Gate", "QEL Bool OR Gate (v0.1)", false,
       twoInOneOut("bool", "a", "b", "a OR b", "false", "false")},
      {"float_switch",
       "QEL Float Switch",
       "QEL Float Switch (v0.1)",
       false,
       {{"Value", "out", "float", NONE},
        {"Switch", "in", "bool", NONE},
        {"Value (TRUE)", "in", "float", "1"},
        {"Value (FALSE)", "in", "float", "0"}}},
      {"gui_float_add",
       "QEL Gui Float Add",
       "QEL Gui Float Add (v0.1)",
       true,
       {{"A = C - B", "in", "float", NONE},
        {"B (fixed)", "in", "float", NONE},
        {"C = A + B", "out", "float", NONE}}},
      {"gui_bool_inverter",
       "QEL Gui Bool Inverter",
       "QEL Gui Bool Inverter (v0.1)",
       true,
       {{"A", "in", "bool", NONE}, {"B", "out", "bool", NONE}}},
  };
  return all;
}

// Folds datatype and rate into the table's single word: a float pin at audio rate reads "audio",
// other pins keep their datatype's text. Pin 1 of crossfade comes out as: 1 "B" in audio default
// "-1".
std::string show(const host::PinInfo& p) {
  std::string type =
      p.audioRate() && p.datatype == host::Datatype::Float ? "audio" : host::datatypeText(p);
  return std::to_string(p.id) + " \"" + p.name + "\" " + host::directionText(p) + " " + type +
         (p.hasDefault ? " default \"" + p.defaultValue + "\"" : "");
}

// Must match the other overload character for character, spaces and quotes included; a change of
// format in one alone fails the comparison for the pins.
std::string show(int id, const Pin& p) {
  return std::to_string(id) + " \"" + p.name + "\" " + p.direction + " " + p.datatype +
         (p.defaultValue ? std::string(" default \"") + p.defaultValue + "\"" : "");
}

class PublishedInterface : public testing::TestWithParam<Published> {};

TEST_P(PublishedInterface, IsWhatTheBuiltFileDescribes) {
  const Published& want = GetParam();
  host::Description d =
      host::parseDescription(host::readDescriptionBytes(test::plugin(want.deliverable).string()));
  EXPECT_EQ(want.id, d.id);
  EXPECT_EQ(want.name, d.name);
  EXPECT_EQ(want.gui, d.hasGui);
  // With the line above, this demands exactly one side: a GUI module that also described an audio
  // side would fail here.
  EXPECT_EQ(!want.gui, d.hasAudio);
  // Stops the test on a different count, since the loop indexes d.pins by the table's size.
  ASSERT_EQ(want.pins.size(), d.pins.size());
  // The expected id is the index while the other text carries the id the file states, so both a
  // reordered pin and a misnumbered one show up.
  for (std::size_t i = 0; i < want.pins.size(); ++i)
    EXPECT_EQ(show(static_cast<int>(i), want.pins[i]), show(d.pins[i]));
}

// The loaders' file name is the one value the host keeps for a module apart from its pins.
TEST(PublishedInterface, TheLoadersKeepTheirFileNameAsParameterZero) {
  for (const char* deliverable : {"kbm_load", "scala_load"}) {
    SCOPED_TRACE(deliverable);
    host::Description d =
        host::parseDescription(host::readDescriptionBytes(test::plugin(deliverable).string()));
    // Fatal, because the next line takes the first element.
    ASSERT_EQ(1u, d.parameters.size());
    const host::ParameterInfo& p = d.parameters[0];
    EXPECT_EQ(
        std::make_tuple(0, "Filename", "out", "string", true),
        std::make_tuple(p.id, p.name, host::directionText(p), host::datatypeText(p), p.isFilename));
    ASSERT_GE(d.pins.size(), 2u);
    // Comparing with an engaged optional also fails when the pin names no parameter at all. Pin 0
    // is "PM Filename" and pin 1 "Filename"; both must be marked as file names.
    EXPECT_EQ(std::optional<int>(0), d.pins[0].parameterId);
    EXPECT_TRUE(d.pins[0].isFilename);
    EXPECT_TRUE(d.pins[1].isFilename);
  }
}

// Every deliverable of the set is in the manifest under its published identifier, the six with
// the framework's checks compiled in marked so.
TEST(PublishedInterface, TheManifestListsTheWholeSet) {
  // Compared in both directions below: a listed deliverable must be marked as checked, and one
  // outside this list must not be.
  const std::set<std::string> checked = {"osc_ctrl",    "sample_selector", "quantizer",
                                         "float_adder", "three_mult",      "streaming"};
  std::vector<test::Deliverable> rows = test::manifest();
  for (const Published& p : published()) {
    SCOPED_TRACE(p.deliverable);
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const test::Deliverable& r) { return r.name == p.deliverable; });
    // Fatal, so that a missing row isn't dereferenced by the lines after it.
    ASSERT_NE(rows.end(), row);
    EXPECT_EQ(p.id, row->identifier);
    EXPECT_EQ(p.gui ? "gui" : "audio", row->kind);
    EXPECT_EQ(checked.count(p.deliverable) == 1, row->checked);
  }
}

// The prefix makes this suite "Set/PublishedInterface", distinct from the plain PublishedInterface
// tests above, which don't use the fixture class.
INSTANTIATE_TEST_SUITE_P(Set, PublishedInterface, testing::ValuesIn(published()),
                         [](const testing::TestParamInfo<Published>& info) {
                           // Names each test after its deliverable instead of an index. GoogleTest
                           // needs these names unique and made of letters, digits and underscores,
                           // which binds the table's deliverable names too.
                           return std::string(info.param.deliverable);
                         });

} // namespace
