// The descriptions as the host reads them from the built files.
#include "description.h"
#include "osc_rigs.h"

using namespace tessel;

namespace {

// What one pin should look like. The test hands the fields to expectPin by position, in this
// order.
struct Pin {
  int id;
  const char *name, *direction, *datatype, *rate, *defaultValue, *metadata;
};

// The pointers refer to string literals, so the copies that ValuesIn keeps stay valid after the
// vector from expectations() is gone.
struct Expected {
  const char* deliverable;
  const char *id, *name;
  std::vector<Pin> pins;
};

const char* const AUDIO = "audio";
// Stands where a pin has nothing to state: outputs have no default value, the enum pins have no
// rate, and only the enum pins have metadata.
const char* const NONE = nullptr;

// Pins are compared by position, so each list must follow the order in the description; the ids
// here count up from 0 in that same order.
std::vector<Expected> expectations() {
  return {
      {"audio_osc4",
       "QEL Audio Osc 4",
       "QEL Audio Osc 4 (v0.7c)",
       {
           {0, "Trigger New", "in", "float", AUDIO, "0", NONE},
           {1, "Waveform", "in", "enum", NONE, "0",
            "Sine=0,Triangle=1,TriSaw=2,Sawtooth=3,Square=4"},
           {2, "Out 1", "out", "float", AUDIO, NONE, NONE},
           {3, "Freq 1", "in", "float", AUDIO, "0.044", NONE},
           {4, "Phase 1", "in", "float", AUDIO, "0", NONE},
           {5, "Out 2", "out", "float", AUDIO, NONE, NONE},
           {6, "Freq 2", "in", "float", AUDIO, "0.088", NONE},
           {7, "Phase 2", "in", "float", AUDIO, "0", NONE},
           {8, "Out 3", "out", "float", AUDIO, NONE, NONE},
           {9, "Freq 3", "in", "float", AUDIO, "0.132", NONE},
           {10, "Phase 3", "in", "float", AUDIO, "0", NONE},
           {11, "Out 4", "out", "float", AUDIO, NONE, NONE},
           {12, "Freq 4", "in", "float", AUDIO, "0.176", NONE},
           {13, "Phase 4", "in", "float", AUDIO, "0", NONE},
           {14, "Fourier", "in", "float", AUDIO, "0.1", NONE},
           {15, "Waveform Stretch", "in", "float", AUDIO, "0.1", NONE},
           {16, "Sleep", "in", "float", AUDIO, "0", NONE},
       }},
      {"osc_ctrl",
       "QEL Ctrl Osc",
       "QEL Ctrl Osc (v0.4)",
       {
           {0, "Trigger New", "in", "float", AUDIO, "0", NONE},
           {1, "Freq", "in", "float", AUDIO, "0.0001", NONE},
           {2, "Phase", "in", "float", AUDIO, "0", NONE},
           {3, "Amp", "in", "float", AUDIO, "1", NONE},
           {4, "Waveform", "in", "enum", NONE, "0", "Sine=0,Triangle=1,Saw=2,Ramp=3,Square=4"},
           {5, "Out", "out", "float", AUDIO, NONE, NONE},
       }},
  };
}

class Description : public testing::TestWithParam<Expected> {};

TEST_P(Description, MatchesThePinTable) {
  const Expected& x = GetParam();
  std::string bytes = host::readDescriptionBytes(test::plugin(x.deliverable).string());
  // The check returns a list of strings, and comparing it with an empty one makes a failure print
  // the entries. It runs with or without the XML parser.
  EXPECT_EQ(std::vector<std::string>{}, host::checkDescriptionBytes(bytes));
#if defined(TESSEL_HAVE_XML)
  host::Description d = host::parseDescription(bytes);
  test::expectPlugin(d, x.id, x.name, false);
  EXPECT_TRUE(d.parameters.empty());
  // Ends the test on a mismatch, because the loop below indexes d.pins up to the expected count.
  ASSERT_EQ(x.pins.size(), d.pins.size());
  for (std::size_t i = 0; i < x.pins.size(); ++i) {
    const Pin& e = x.pins[i];
    test::expectPin(d.pins[i], {e.id, e.name, e.direction, e.datatype, e.rate, e.defaultValue,
                                e.metadata});
  }
#else
  // Without the XML parser: the identifier and display name are in the bytes as written.
  EXPECT_NE(std::string::npos, bytes.find(std::string("id=\"") + x.id + "\" name=\"" + x.name));
#endif
}

// Each entry becomes a test of its own, named after its deliverable, such as
// MatchesThePinTable/audio_osc4. GoogleTest requires these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Oscillators, Description, testing::ValuesIn(expectations()),
                         [](const testing::TestParamInfo<Expected>& info) {
                           return std::string(info.param.deliverable);
                         });

} // namespace
