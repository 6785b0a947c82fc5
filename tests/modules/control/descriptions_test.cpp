// What the host learns from each deliverable before running it: the description embedded in the
// built file, and the factory creating the module under that identifier and side only.
#include "description.h"
#include "test_support.h"

#include <cctype>
#include <string>
#include <vector>

using namespace tessel;

namespace {

struct PinRow {
  int id;
  const char* name;
  const char* direction;
  const char* datatype;
  const char* rate;         // nullptr: no rate attribute
  const char* defaultValue; // nullptr: no default attribute
};

// The gui flag selects the XML section, the sub type asked of the factory, the host object and the
// interface expected back.
struct ModuleRow {
  const char* deliverable;
  const char* id;
  const char* name;
  bool gui;
  std::vector<PinRow> pins;
};

// The static is built on the first call, so the rows exist when the tests are instantiated,
// whatever the order of static initialisation. Pin order matters: render writes pins in row order
// and the attribute test compares them by index.
const std::vector<ModuleRow>& modules() {
  static const std::vector<ModuleRow> rows = {
      {"int_adder",
       "QEL Int Adder",
       "QEL Int Adder (v0.1)",
       false,
       {{0, "Pin A", "in", "int", nullptr, "0"},
        {1, "Pin B", "in", "int", nullptr, "0"},
        {2, "Pin C", "out", "int", nullptr, nullptr}}},
      {"int_mult",
       "QEL Int Mult",
       "QEL Int Mult (v0.1)",
       false,
       {{0, "Pin A", "in", "int", nullptr, "0"},
        {1, "Pin B", "in", "int", nullptr, "0"},
        {2, "Pin C", "out", "int", nullptr, nullptr}}},
      {"float_adder",
       "QEL Float Adder",
       "QEL Float Adder (v0.1)",
       false,
       {{0, "Pin A", "in", "float", nullptr, "0"},
        {1, "Pin B", "in", "float", nullptr, "0"},
        {2, "Pin C", "out", "float", nullptr, nullptr}}},
      {"float_mult",
       "QEL Float Mult",
       "QEL Float Mult (v0.1)",
       false,
       {{0, "Pin A", "in", "float", nullptr, "0"},
        {1, "Pin B", "in", "float", nullptr, "0"},
        {2, "Pin C", "out", "float", nullptr, nullptr}}},
      {"float_power",
       "QEL Float Power",
       "QEL Float Power (v0.1)",
       false,
       {{0, "Pin A", "in", "float", nullptr, "2"},
        {1, "Pin B", "in", "float", nullptr, "0"},
        {2, "Pin C", "out", "float", nullptr, nullptr}}},
      {"bool_and_gate",
       "QEL Bool AND Gate",
       "QEL Bool AND Gate (v0.1)",
       false,
       {{0, "a", "in", "bool", nullptr, "false"},
        {1, "b", "in", "bool", nullptr, "false"},
        {2, "a AND b", "out", "bool", nullptr, nullptr}}},
      {"bool_or_gate",
       "QEL Bool OR Gate",
       "QEL Bool OR Gate (v0.1)",
       false,
       {{0, "a", "in", "bool", nullptr, "false"},
        {1, "b", "in", "bool", nullptr, "false"},
        {2, "a OR b", "out", "bool", nullptr, nullptr}}},
      {"float_switch",
       "QEL Float Switch",
       "QEL Float Switch (v0.1)",
       false,
       {{0, "Value", "out", "float", nullptr, nullptr},
        {1, "Switch", "in", "bool", nullptr, nullptr},
        {2, "Value (TRUE)", "in", "float", nullptr, "1"},
        {3, "Value (FALSE)", "in", "float", nullptr, "0"}}},
      {"gui_float_add",
       "QEL Gui Float Add",
       "QEL Gui Float Add (v0.1)",
       true,
       {{0, "A = C - B", "in", "float", nullptr, nullptr},
        {1, "B (fixed)", "in", "float", nullptr, nullptr},
        {2, "C = A + B", "out", "float", nullptr, nullptr}}},
      {"gui_bool_inverter",
       "QEL Gui Bool Inverter",
       "QEL Gui Bool Inverter (v0.1)",
       true,
       {{0, "A", "in", "bool", nullptr, nullptr}, {1, "B", "out", "bool", nullptr, nullptr}}},
      {"streaming",
       "QEL Streaming",
       "QEL Streaming (v0.1)",
       false,
       {{0, "Streaming", "out", "float", "audio", nullptr}}},
  };
  return rows;
}

// The house layout of a description, with the line ends the host reads.
std::string render(const ModuleRow& m) {
  const char* section = m.gui ? "GUI" : "Audio";
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<PluginList>\r\n";
  // Strings go in without XML escaping, so a table entry holding an ampersand, a less-than sign or
  // a double quote would give a malformed description.
  x += std::string("  <Plugin id=\"") + m.id + "\" name=\"" + m.name +
       "\" category=\"Tessel\" helpUrl=\"page_not_found.htm\">\r\n";
  x += std::string("    <") + section + ">\r\n";
  for (const auto& p : m.pins) {
    x += "      <Pin id=\"" + std::to_string(p.id) + "\" name=\"" + p.name + "\" direction=\"" +
         p.direction + "\" datatype=\"" + p.datatype + "\"";
    // A null pointer leaves the attribute out altogether, which differs from an empty one. Pin A
    // of int_adder gets default 0 and no rate, while the pin of streaming gets rate audio and no
    // default. Rate has to come before default, as the result is compared byte for byte.
    if (p.rate) x += std::string(" rate=\"") + p.rate + "\"";
    if (p.defaultValue) x += std::string(" default=\"") + p.defaultValue + "\"";
    x += " />\r\n";
  }
  x += std::string("    </") + section + ">\r\n  </Plugin>\r\n</PluginList>\r\n";
  return x;
}

class Deliverable : public testing::TestWithParam<ModuleRow> {};

// Compares the whole text, so a difference in spacing, attribute order or line ends fails even
// where the parsed content would be the same.
TEST_P(Deliverable, EmbedsItsDescriptionByteForByte) {
  const ModuleRow& m = GetParam();
  EXPECT_EQ(render(m), host::readDescriptionBytes(test::plugin(m.deliverable).string()));
}

#if defined(TESSEL_HAVE_XML)
TEST_P(Deliverable, DescribesEveryAttributeOfItsTable) {
  const ModuleRow& m = GetParam();
  host::Description d =
      host::parseDescription(host::readDescriptionBytes(test::plugin(m.deliverable).string()));
  test::expectPlugin(d, m.id, m.name, m.gui);
  EXPECT_TRUE(d.parameters.empty());
  // Stops the test on a different pin count, because the loop below indexes both lists with the
  // same i.
  ASSERT_EQ(m.pins.size(), d.pins.size());
  for (std::size_t i = 0; i < m.pins.size(); ++i) {
    const PinRow& want = m.pins[i];
    test::expectPin(d.pins[i], {want.id, want.name, want.direction, want.datatype, want.rate,
                                want.defaultValue});
  }
}
#endif

// Presets the result to a non-null dummy, so a null seen after a refusal must have been written by
// the factory. The dummy is only compared, never dereferenced.
std::int32_t make(const host::Library& lib, const std::u16string& id, std::int32_t subType,
                  mp::IMpUnknown* hostObject, void** object) {
  *object = reinterpret_cast<void*>(1);
  return lib.factory()->makeInstance(id.c_str(), subType, hostObject, object);
}

// Creates the module once the right way and follows its reference count down to zero, then tries
// near misses of the identifier and sub type, each of which must be refused with a null result.
TEST_P(Deliverable, IsCreatedUnderItsIdentifierAndSideOnly) {
  const ModuleRow& m = GetParam();
  host::Library lib(test::plugin(m.deliverable));
  host::AudioHost audioHost;
  host::GuiHost guiHost;
  // The host hands each side the host object of that side.
  mp::IMpUnknown* own = m.gui ? static_cast<mp::IMpUnknown*>(&guiHost) : &audioHost;
  std::int32_t side = m.gui ? MP_SUB_TYPE_GUI : MP_SUB_TYPE_PROCESSOR;
  std::u16string id = host::toUtf16(m.id);

  void* object = nullptr;
  // These two checks are fatal because everything after them calls through the returned pointer.
  ASSERT_EQ(mp::MP_RESULT_OK, make(lib, id, side, own, &object));
  ASSERT_NE(nullptr, object);
  auto* unknown = static_cast<mp::IMpUnknown*>(object);
  void* asked = nullptr;
  const mp::MpGuid& iid = m.gui ? mp::MP_IID_USER_INTERFACE : mp::MP_IID_PLUGIN;
  EXPECT_EQ(mp::MP_RESULT_OK, unknown->queryInterface(&iid, &asked));
  // The pointer from the factory must already be the interface of that side, so asking for it
  // gives the same address.
  EXPECT_EQ(object, asked);
  // The successful query added a reference, taking the count from 1 to 2, so the two releases
  // return 1 and 0. After the second one neither unknown nor asked may be used.
  EXPECT_EQ(1, unknown->release());
  EXPECT_EQ(0, unknown->release()) << "the factory hands the instance out with one reference";

  // Tests that identifiers are case sensitive: "QEL Int Adder" becomes "QEL INT ADDER". This needs
  // a lower-case letter in each id, otherwise the changed id would equal the real one and be
  // accepted. The cast to unsigned char keeps toupper defined for negative char values.
  std::string upper = m.id;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each row departs from the valid request in one respect: the other side, sub type 2, a trailing
  // space, changed case, or the last character missing. The longer and shorter ids catch a factory
  // that compares only a prefix.
  const struct {
    std::u16string id;
    std::int32_t subType;
  } refused[] = {
      {id, m.gui ? MP_SUB_TYPE_PROCESSOR : MP_SUB_TYPE_GUI},
      {id, 2},
      {id + u" ", side},
      {host::toUtf16(upper), side},
      {id.substr(0, id.size() - 1), side},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(host::toUtf8(r.id) + " / " + std::to_string(r.subType));
    // The host object stays the one for the module's own side, so it is the id or sub type that
    // causes the refusal. Reusing object is fine, as make overwrites it before every call.
    EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, make(lib, r.id, r.subType, own, &object));
    EXPECT_EQ(nullptr, object);
  }
}

INSTANTIATE_TEST_SUITE_P(Control, Deliverable, testing::ValuesIn(modules()),
                         [](const testing::TestParamInfo<ModuleRow>& info) {
                           // The deliverable becomes the test name suffix, so it must be unique
                           // among the rows and hold only letters, digits and underscores, as
                           // GoogleTest requires.
                           return std::string(info.param.deliverable);
                         });

} // namespace
