// The modules' facts as the tool reads them from the facts.json beside each module: the numbers
// it knew before they moved there, to the bit, and facts that are malformed or do not fit the
// module's description refused with the reason.
#include "test_support.h"

#include "core/module_facts.h"
#include "description.h"

#include <gtest/gtest.h>

using namespace tessel;

namespace {

// Looks up four modules by id and compares the records that come back with rows written out here.
// A shipped facts.json that changes one of these numbers or texts has to change its row too.
TEST(Facts, KeepTheOscillatorsLimitsAndTheReasonsForSilence) {
  // Where a module lacks a fact, the row holds what the record gives for it: no voices and zeros,
  // -1 for the pin, an empty text. QEL Ctrl Osc, for instance, has one voice but no sleep pin.
  struct Case {
    const char* id;
    std::vector<cli::Voice> voices;
    double hzPerUnit, limitShare, lowestHz;
    int sleepPin;
    const char *awake, *silentWhy;
  } cases[] = {
      // audio_osc4 plays to 0.925001 times half the rate, osc_ctrl to 0.462505 times the rate
      // (both 32-bit float constants of the modules).
      {"QEL Audio Osc 4",
       {{2, 3}, {5, 6}, {8, 9}, {11, 12}},
       1000,
       0.925001f * 0.5,
       0.1,
       16,
       "1",
       ""},
      {"QEL Ctrl Osc", {{5, 1}}, 10000, 0.462505f, 0.001, -1, "", ""},
      {"QEL Sample Selector",
       {},
       0,
       0,
       0,
       -1,
       "",
       "it holds 0 while its Signal In is static: feed it a signal"},
      {"QEL Streaming", {}, 0, 0, 0, -1, "", "it writes silence marked as streaming, by design"},
  };
  for (const auto& c : cases) {
    const cli::ModuleFacts* f = cli::moduleFacts(c.id);
    ASSERT_NE(nullptr, f) << c.id;
    // Asserted, not just expected, because the loop below indexes f->voices by the row's count.
    ASSERT_EQ(c.voices.size(), f->voices.size()) << c.id;
    for (std::size_t v = 0; v < c.voices.size(); ++v) {
      EXPECT_EQ(c.voices[v].output, f->voices[v].output) << c.id;
      EXPECT_EQ(c.voices[v].frequency, f->voices[v].frequency) << c.id;
    }
    EXPECT_EQ(c.hzPerUnit, f->hzPerUnit) << c.id;
    // 0.925001f * 0.5 widens the float to double before it multiplies, and halving is exact, so
    // the row keeps the float's own digits. Without the f the literal would be another double and
    // this comparison would fail.
    EXPECT_EQ(c.limitShare, f->limitShare) << c.id; // the same double, not a near one
    EXPECT_EQ(c.lowestHz, f->lowestHz) << c.id;
    EXPECT_EQ(c.sleepPin, f->sleepPin) << c.id;
    EXPECT_EQ(c.awake, f->awake) << c.id;
    EXPECT_EQ(c.silentWhy, f->silentWhy) << c.id;
  }
  // An id without facts gives a null pointer, not an empty record, so a caller has to test the
  // result before using it.
  EXPECT_EQ(nullptr, cli::moduleFacts("QEL Float Adder"));
  // The page opens the oscillator awake, and plays its Trigger New as a button.
  const cli::ModuleFacts* osc = cli::moduleFacts("QEL Audio Osc 4");
  // Pin 16 is also the sleep pin checked above, and it opens with the same "1" that counts as
  // awake. at() throws when a pin has no entry, so a missing fact fails the test.
  EXPECT_EQ("1", osc->opening.at(16));
  EXPECT_EQ(std::vector<int>{0}, osc->triggers);
  EXPECT_EQ((std::pair<std::string, double>{"%", 1000}), osc->units.at(14));
}

TEST(Facts, NameTheLoadersPinsByRole) {
  const cli::ModuleFacts* scale = cli::moduleFacts("QEL Scala Load");
  const cli::ModuleFacts* map = cli::moduleFacts("QEL Kbm Load");
  // Everything below reads through these pointers and loaders; the order of the operands keeps
  // loader from being read through a null record.
  ASSERT_TRUE(scale && scale->loader && map && map->loader);
  EXPECT_EQ(".scl", scale->loader->extension);
  EXPECT_EQ("scale", scale->loader->reads);
  EXPECT_EQ((std::map<std::string, int>{{"count", 2}, {"period", 3}}), scale->loader->pins);
  std::vector<int> intervals;
  // Both ends are included, so this makes 39 - 5 + 1 = 35 ids, which run() must return in rising
  // order.
  for (int id = 5; id <= 39; ++id)
    intervals.push_back(id);
  EXPECT_EQ(intervals, scale->loader->run("intervals"));
  EXPECT_EQ(".kbm", map->loader->extension);
  EXPECT_EQ("keyboard map", map->loader->reads);
  EXPECT_EQ((std::map<std::string, int>{{"size", 2},
                                        {"startNote", 3},
                                        {"referenceNote", 4},
                                        {"referenceFrequency", 5},
                                        {"octaveDegree", 7}}),
            map->loader->pins);
  // For the two runs of the keyboard map the ends are compared, not the whole list: 45 to 80 spans
  // 36 ids, as many as there are degrees.
  EXPECT_EQ(36u, map->loader->run("degrees").size());
  EXPECT_EQ(8, map->loader->run("degrees").front());
  EXPECT_EQ(45, map->loader->run("mapped").front());
  EXPECT_EQ(80, map->loader->run("mapped").back());
  // Asking for a role the loader lacks is no error: run() gives an empty list and pin() gives -1.
  // The keyboard map has "size" where the scale has "count".
  EXPECT_TRUE(map->loader->run("intervals").empty());
  EXPECT_EQ(-1, map->loader->pin("count"));
}

// These faults show in the text alone, so no module is read and parseFacts throws. Whether a pin
// id exists in a module is left to checkFacts, tested below.
TEST(Facts, RefuseWhatTheyCannotMean) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"not json", "the facts of m: facts.json is not valid JSON"},
      {"[]", "facts.json is not an object"},
      {R"({"oscilator": {}})", "unknown key \"oscilator\" in facts.json"},
      {R"({"sleep": {"pin": 16}})", "\"sleep\" has no \"awake\""},
      {R"({"sleep": {"pin": -1, "awake": "1"}})", "the sleep pin is not a pin id"},
      {R"({"oscillator": {"voices": [], "hzPerUnit": 1, "limitShare": 0.5, "lowestHz": 0}})",
       "\"voices\" is not a list of voices"},
      {R"({"oscillator": {"voices": [{"output": 2, "frequency": 3}], "hzPerUnit": "1",
           "limitShare": 0.5, "lowestHz": 0}})",
       "\"hzPerUnit\" is not a number"},
      {R"({"pins": {"x": {"range": [0, 1]}}})", "\"pins\" has the key \"x\", which is no pin id"},
      {R"({"pins": {"3": {"range": [1, 0]}}})", "pin 3: the range's low end is not below"},
      {R"({"pins": {"3": {"range": [0, 1], "unit": "Hz"}}})", "unknown key \"unit\" in pin 3"},
      {R"({"loader": {"extension": "scl", "reads": "scale", "pins": {}}})",
       "\"extension\" is not a file extension"},
      {R"({"lv2": {"colour": 1}})", "unknown key \"colour\" in \"lv2\""},
      {R"({"lv2": {"class": "Oscilator"}})",
       "\"lv2\"'s \"class\" is \"Oscilator\", which is no LV2 plug-in class"},
      {R"({"lv2": {"pins": {"1": {"unit": "Hz"}}}})",
       "\"lv2\"'s pin 1: \"unit\" is \"Hz\", which is no LV2 unit"},
      {R"({"lv2": {"pins": {"1": {"range": [2, 1]}}}})",
       "\"lv2\"'s pin 1: the range's low end is not below its high end"},
      {R"({"loader": {"extension": ".scl", "reads": "tune", "pins": {}}})",
       "\"reads\" is \"tune\""},
      {R"({"loader": {"extension": ".scl", "reads": "scale", "pins": {"count": 2, "period": 3}}})",
       "the loader's \"pins\" has no \"intervals\""},
      {R"({"loader": {"extension": ".scl", "reads": "scale",
           "pins": {"count": 2, "period": 3, "intervals": [39, 5]}}})",
       "the loader's \"intervals\" runs backwards"},
      {R"({"page": {"open": {}}})", "unknown key \"open\" in \"page\""},
      {R"({"page": {"opening": {"3": 1}}})", "the opening value of pin 3 is not a text"},
      {R"({"page": {"opening": {"Freq": "1"}}})",
       "\"opening\" has the key \"Freq\", which is no pin id"},
      {R"({"page": {"units": {"2": {"unit": "%", "scale": 0}}}})",
       "the unit of pin 2: the scale is not above 0"},
      {R"({"page": {"units": {"2": {"scale": 1}}}})", "the unit of pin 2 has no \"unit\""},
      {R"({"page": {"triggers": 0}})", "\"triggers\" is not a list of pins"},
  };
  for (const auto& c : cases) {
    try {
      cli::parseFacts("m", "QEL M", c.text);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure and the loop goes
      // on, so one run lists every text that was wrongly taken. An exception of another type is
      // not caught here and fails the test.
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.says)) << e.what();
    }
  }
}

// Holds facts that parse against a real description. checkFacts returns its findings as a list
// instead of throwing, so a row can expect several at once, and their order counts.
TEST(Facts, MustFitTheModulesPins) {
  host::Description osc =
      host::parseDescription(host::readDescriptionBytes(test::plugin("audio_osc4").string()));
  // The rows mix ids that fit with ids that do not. In the page row, opening value 16 and trigger
  // 0 fit the oscillator and go unmentioned, while pins 2, 1 and 99 are reported.
  struct Case {
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {R"({"oscillator": {"voices": [{"output": 3, "frequency": 2}], "hzPerUnit": 1,
           "limitShare": 0.5, "lowestHz": 0}})",
       {"a voice's output: pin 3 is no audio output", "a voice's frequency: pin 2 is no input"}},
      {R"({"sleep": {"pin": 1, "awake": "1"}, "pins": {"99": {"range": [0, 1]}}})",
       {"the sleep pin: pin 1 is no float pin", "a slider range: pin 99 is no input"}},
      {R"({"lv2": {"pins": {"3": {"range": [0, 1]}, "2": {"unit": "frame"}}}})",
       {"an LV2 range: pin 3 is no int pin", "an LV2 unit: pin 2 is no control pin"}},
      {R"({"loader": {"extension": ".scl", "reads": "scale",
           "pins": {"count": 1, "period": 3, "intervals": [4, 5]}}})",
       {"a loader without a GUI side", "the loader's \"count\": pin 1 is no int pin",
        "the loader's \"intervals\": pin 5 is no input"}},
      {R"({"page": {"opening": {"2": "1", "16": "1"}, "units": {"1": {"unit": "%", "scale": 1}},
           "triggers": [0, 99]}})",
       {"an opening value: pin 2 is no input", "a unit: pin 1 is no float pin",
        "a trigger: pin 99 is no input"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.problems, cli::checkFacts(cli::parseFacts("m", "QEL M", c.text), osc)) << c.text;
  // The shipped facts fit their modules (the catalog's build step holds them to it as well).
  for (const auto& f : cli::allFacts()) {
    host::Description d =
        host::parseDescription(host::readDescriptionBytes(test::plugin(f.deliverable).string()));
    // Comparing with an empty list, rather than asking for its size, makes a failure print the
    // problems themselves.
    EXPECT_EQ(std::vector<std::string>{}, cli::checkFacts(f, d)) << f.deliverable;
  }
}

} // namespace
