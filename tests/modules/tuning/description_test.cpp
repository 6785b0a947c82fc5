// The two loaders' descriptions, as the host reads them from the built files.
#include "description.h"
#include "tuning_rig.h"

#include <tuple>

using namespace tessel;

namespace {

#if defined(TESSEL_HAVE_XML)
// The ordinals as the host shows them.
const std::vector<std::string> ordinals = {
    "1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",  "9th",  "10th", "11th", "12th",
    "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd", "23rd", "24th",
    "25th", "26th", "27th", "28th", "29th", "30th", "31st", "32nd", "33rd", "34th", "35th"};

// Expected text of one pin. It carries no id, because expectDescription derives the id from the
// pin's place in the list.
struct Pin {
  std::string name, direction, datatype;
};

// Pins 0 and 1 of both loaders: the file name as stored parameter and as output.
void expectFilenamePins(const host::Description& d) {
  // A failed ASSERT leaves only this helper, so the caller carries on and needs its own size check
  // before it indexes pins.
  ASSERT_GE(d.pins.size(), 2u);
  const auto& pm = d.pins[0];
  EXPECT_EQ(std::make_tuple(0, "PM Filename", "in", "string"),
            std::make_tuple(pm.id, pm.name, pm.direction, pm.datatype));
  EXPECT_TRUE(pm.isFilename);
  // Pin 0 is tied to parameter 0, while pin 1 must carry no parameter id at all.
  EXPECT_EQ(std::optional<int>(0), pm.parameterId);
  const auto& f = d.pins[1];
  EXPECT_EQ(std::make_tuple(1, "Filename", "out", "string"),
            std::make_tuple(f.id, f.name, f.direction, f.datatype));
  EXPECT_TRUE(f.isFilename);
  EXPECT_FALSE(f.parameterId);
}

// Reads the description out of the built plugin and checks it from the outside in: plugin, single
// parameter, file-name pins, then the rest. The id doubles as the stem of the display name, and
// rest lists the pins from id 2 on, in order.
void expectDescription(const std::string& deliverable, const std::string& id,
                       const std::vector<Pin>& rest) {
  host::Description d =
      host::parseDescription(host::readDescriptionBytes(test::plugin(deliverable).string()));
  test::expectPlugin(d, id, id + " (v0.3)", true);
  ASSERT_EQ(1u, d.parameters.size());
  const auto& p = d.parameters[0];
  EXPECT_EQ(std::make_tuple(0, "Filename", "out", "string", true),
            std::make_tuple(p.id, p.name, p.direction, p.datatype, p.isFilename));
  expectFilenamePins(d);
  // The exact count catches surplus pins and keeps the loop below from reading past the end of
  // d.pins.
  ASSERT_EQ(rest.size() + 2, d.pins.size());
  for (std::size_t i = 0; i < rest.size(); ++i)
    test::expectPin(d.pins[i + 2], {std::int32_t(i + 2), rest[i].name, rest[i].direction,
                                    rest[i].datatype});

}

TEST(TuningDescription, KeyboardMapLoader) {
  // List order fixes the ids: Size of Map is 2, Activate 6, Zeroth Scale Degree 8.
  std::vector<Pin> pins = {
      {"Size of Map", "in", "int"},        {"Start Note", "in", "int"},
      {"Reference Note", "in", "int"},     {"Reference Frequency", "in", "float"},
      {"Activate", "out", "bool"},         {"Last Scale Degree", "in", "int"},
      {"Zeroth Scale Degree", "in", "int"}};
  // These take ids 9 to 43, so degree n sits at 8 + n; the on/off pins repeat the pattern from 45,
  // ending at 80.
  for (const auto& o : ordinals)
    pins.push_back({o + " Scale Degree", "in", "int"});
  pins.push_back({"Last On/Off", "in", "bool"});
  pins.push_back({"Zeroth On/Off", "in", "bool"});
  for (const auto& o : ordinals)
    pins.push_back({o + " On/Off", "in", "bool"});
  expectDescription("kbm_load", "QEL Kbm Load", pins);
}

TEST(TuningDescription, ScaleLoader) {
  std::vector<Pin> pins = {{"# Scale Intervals", "in", "int"},
                           {"Last Interval", "in", "float"},
                           {"Activate", "out", "bool"}};
  // The 1st interval is pin 5 and the 35th is pin 39, giving 40 pins with the two file-name pins.
  for (const auto& o : ordinals)
    pins.push_back({o + " Interval", "in", "float"});
  expectDescription("scala_load", "QEL Scala Load", pins);
}
#endif

// The GUI side only: the factory knows no audio side of either loader.
TEST(TuningDescription, NoAudioSide) {
  for (const char* deliverable : {"kbm_load", "scala_load"}) {
    host::Library lib(test::plugin(deliverable));
    host::AudioHost h;
    // Starts null so that the last check notices an object handed out despite the refusal.
    void* object = nullptr;
    const char16_t* id =
        std::string(deliverable) == "kbm_load" ? u"QEL Kbm Load" : u"QEL Scala Load";
    EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED,
              lib.factory()->makeInstance(id, MP_SUB_TYPE_PROCESSOR, &h, &object))
        << deliverable;
    EXPECT_EQ(nullptr, object);
  }
}

} // namespace
