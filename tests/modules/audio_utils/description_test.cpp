// Each module's description as the host reads it from the built file, attribute by attribute.
#include "audio_utils.h"
#include "description.h"

using namespace tessel;
using audio_utils::Module;

namespace {

// One expected pin. The data type is left out because the test fills in "float" for every row.
struct PinRow {
  int id;
  const char* name;
  const char* direction;
  const char* rate;         // "" for control rate
  const char* defaultValue; // nullptr: no default attribute
  // True only for Quantizer's pin 1, the audio "Step Size", which shares its name with control pin
  // 3.
  bool isPrivate;
};

// Rows in pins are compared by position, so they must stand in the order in which the description
// lists its pins.
struct Expected {
  const Module* module;
  const char* id;
  const char* name;
  std::vector<PinRow> pins;
};

const std::vector<Expected>& expectations() {
  static const std::vector<Expected> all{
      {&audio_utils::CROSSFADE,
       "QEL Crossfade",
       "QEL Crossfade (v0.1)",
       {{0, "A", "in", "audio", "1", false},
        {1, "B", "in", "audio", "-1", false},
        {2, "Mix", "in", "audio", "0", false},
        {3, "Out", "out", "audio", nullptr, false}}},
      {&audio_utils::POWER,
       "QEL Power",
       "QEL Power (a^b) (v0.3b)",
       {{0, "a", "in", "audio", "0.1", false},
        {1, "b", "in", "audio", "0.1", false},
        {2, "Out", "out", "audio", nullptr, false}}},
      {&audio_utils::THREE_MULT,
       "QEL Three Mult",
       "QEL Three Mult (v0.1)",
       {{0, "1st", "in", "audio", "0.1", false},
        {1, "2nd", "in", "audio", "0.1", false},
        {2, "3rd", "in", "audio", "0.1", false},
        {3, "Out", "out", "audio", nullptr, false}}},
      {&audio_utils::SAMPLE_SELECTOR,
       "QEL Sample Selector",
       "QEL Sample Selector (v0.1)",
       {{0, "Signal In", "in", "audio", "1", false},
        {1, "Sample Step", "in", "", "100", false},
        {2, "Signal Out", "out", "audio", nullptr, false}}},
      {&audio_utils::QUANTIZER,
       "QEL Quantizer",
       "QEL Quantizer (v0.1)",
       {{0, "Signal In", "in", "audio", "1", false},
        {1, "Step Size", "in", "audio", "0.1", true},
        {2, "Signal Out", "out", "audio", nullptr, false},
        {3, "Step Size", "in", "", nullptr, false}}},
  };
  return all;
}

class Description : public testing::TestWithParam<Expected> {};

TEST_P(Description, MatchesThePinTable) {
#if defined(TESSEL_HAVE_XML)
  const Expected& e = GetParam();
  host::Description d = host::parseDescription(
      host::readDescriptionBytes(test::plugin(e.module->deliverable).string()));
  test::expectPlugin(d, e.id, e.name, false);
  EXPECT_TRUE(d.parameters.empty());
  // Fatal on a mismatch, since the loop below indexes d.pins by the table's size.
  ASSERT_EQ(e.pins.size(), d.pins.size());
  for (std::size_t i = 0; i < e.pins.size(); ++i) {
    const PinRow& want = e.pins[i];
    // An empty rate becomes nullptr, the form test::PinRow gets for no rate: "Sample Step" passes
    // nullptr, "Signal In" passes "audio".
    test::PinRow row{want.id, want.name, want.direction, "float", *want.rate ? want.rate : nullptr,
                     want.defaultValue};
    row.isPrivate = want.isPrivate;
    test::expectPin(d.pins[i], row);
  }
  // The identifier is also the one the module registered under.
  host::Library lib(test::plugin(e.module->deliverable));
  // The identifier comes from the parsed description, not from the table, so file and registration
  // are checked against each other. The temporary instance is destroyed at the end of its
  // statement, before h and then lib, so it never outlives either.
  host::AudioHost h;
  EXPECT_NO_THROW(host::AudioInstance(lib, host::toUtf16(d.id), h));
#else
  GTEST_SKIP() << "the XML parser is native only";
#endif
}

// One test for each module, named after its deliverable, as in
// AudioUtils/Description.MatchesThePinTable/quantizer. GoogleTest needs these suffixes to be
// unique and made of letters, digits and underscores, so a new row's deliverable must fit that
// too.
INSTANTIATE_TEST_SUITE_P(AudioUtils, Description, testing::ValuesIn(expectations()),
                         [](const auto& info) {
                           return std::string(info.param.module->deliverable);
                         });

} // namespace
