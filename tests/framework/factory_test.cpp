// The entry point, the factory and object lifetime, as the host meets them.
#include "test_support.h"

using namespace tessel;
using host::AudioHost;
using host::GuiHost;
using host::Library;

namespace {

// Changes the last of the sixteen bytes in a copy, making a near miss that a comparison stopping
// short would still accept.
mp::MpGuid withLastByte(mp::MpGuid g, std::uint8_t b) {
  g.data4[7] = b;
  return g;
}

TEST(Identifiers, StoredBytesFollowTheFieldRule) {
  const std::uint8_t plugin[16] = {0x7E, 0xFC, 0x0D, 0x2B, 0x39, 0xA5, 0xCD, 0x49,
                                   0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4};
  // Comparing raw memory tests the layout as well as the values. The first four bytes, 7E FC 0D
  // 2B, are the number 0x2B0DFC7E stored low byte first.
  EXPECT_EQ(0, std::memcmp(&mp::MP_IID_PLUGIN, plugin, 16));
  const std::uint8_t unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(0, std::memcmp(&mp::MP_IID_UNKNOWN, unknown, 16));
}

TEST(Factory, EntryPointHandsOutOneFactoryThatIsNotCounted) {
  Library lib(test::fixture("probe"));
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(mp::MP_RESULT_OK, lib.getFactory(&a));
  ASSERT_EQ(mp::MP_RESULT_OK, lib.getFactory(&b));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  auto* f = static_cast<mp::IMpUnknown*>(a);
  // addRef and release answer with the fixed values 16 and 1. A real count would move from round
  // to round and could reach zero.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(16, f->addRef());
    EXPECT_EQ(1, f->release());
  }
  // Still usable after all those releases.
  void* again = nullptr;
  EXPECT_EQ(mp::MP_RESULT_OK, f->queryInterface(&mp::MP_IID_FACTORY, &again));
  EXPECT_EQ(a, again);
}

TEST(Factory, AnswersOnlyItsTwoIdentifiers) {
  Library lib(test::fixture("probe"));
  mp::IMpFactory* f = lib.factory();
  struct Case {
    mp::MpGuid iid;
    bool answered;
  } cases[] = {{mp::MP_IID_UNKNOWN, true},
               {mp::MP_IID_FACTORY, true},
               {mp::MP_IID_PLUGIN, false},
               {withLastByte(mp::MP_IID_FACTORY, 0x39), false},
               {withLastByte(mp::MP_IID_UNKNOWN, 0x47), false}};
  for (const auto& c : cases) {
    // The pointer starts as a non-null marker, so a null afterwards proves that the factory wrote
    // it and didn't merely leave it alone.
    void* out = reinterpret_cast<void*>(1);
    std::int32_t r = f->queryInterface(&c.iid, &out);
    EXPECT_EQ(c.answered ? mp::MP_RESULT_OK : mp::MP_RESULT_NOT_SUPPORTED, r);
    EXPECT_EQ(c.answered ? static_cast<void*>(f) : nullptr, out);
  }
}

TEST(Factory, DescribesItsBuild) {
  Library lib(test::fixture("probe"));
  std::int32_t version = 0;
  char16_t text[32];
  // The buffer is filled beforehand so that a write past the terminator can be seen: the text
  // takes indexes 0 to 17, the terminator 18, and index 19 must still hold '#'.
  std::fill(std::begin(text), std::end(text), u'#');
  EXPECT_EQ(mp::MP_RESULT_OK, lib.factory()->describeBuild(&version, 0, text));
  EXPECT_EQ(30000, version);
  EXPECT_EQ(std::u16string(u"GCC Compiler V1002"), std::u16string(text));
  EXPECT_EQ(u'#', text[19]) << "writes 18 units and a terminator, nothing more";
}

// A host object that offers both sides' services, as the real host's object does.
struct BothHosts : mp::IMpUnknown {
  AudioHost audio;
  GuiHost gui;
  std::int32_t MP_STDCALL queryInterface(const mp::MpGuid* iid, void** out) override {
    // The GUI services identifier goes to the GUI host and any other to the audio host, so one
    // object serves both kinds of row in the table below.
    if (*iid == mp::MP_IID_GUI_HOST_SERVICES) return gui.queryInterface(iid, out);
    return audio.queryInterface(iid, out);
  }
  // This object isn't counted itself. References handed out by the queries are counted in the two
  // members.
  std::int32_t MP_STDCALL addRef() override { return 1; }
  std::int32_t MP_STDCALL release() override { return 1; }
};

// One request to a factory: the fixture to load, the identifier and sub-type to ask for, and the
// result expected.
struct MakeCase {
  const char* fixture;
  const char16_t* id;
  std::int32_t subType;
  std::int32_t result;
};

class MakeInstance : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeInstance, ByIdentifierAndSubType) {
  const MakeCase& c = GetParam();
  Library lib(test::fixture(c.fixture));
  BothHosts hosts;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(c.result, lib.factory()->makeInstance(c.id, c.subType, &hosts, &out));
  // A refused request must also clear the out pointer, so the host can't mistake the old value for
  // an object.
  if (c.result != mp::MP_RESULT_OK) {
    EXPECT_EQ(nullptr, out);
    return;
  }
  ASSERT_NE(nullptr, out);
  auto* object = static_cast<mp::IMpUnknown*>(out);
  // addRef returning 2 shows the count was 1 before. The two releases then bring it to 1 and to 0,
  // where the object is destroyed.
  EXPECT_EQ(2, object->addRef()) << "handed out with a count of 1";
  EXPECT_EQ(1, object->release());
  EXPECT_EQ(0, object->release());
  // This is read after the last release because the module holds its host reference for as long as
  // it lives. For the GUI rows it shows that no audio reference was left behind.
  EXPECT_EQ(0, hosts.audio.refs) << "the audio base releases the host on destruction";
}

// Identifiers must match exactly: other case, a trailing blank, a missing last letter and the
// empty string are each refused. A sub-type counts only if that side was registered. NOT_SUPPORTED
// means nothing is registered under the pair, while the row that expects FAIL names a module that
// can't be constructed.
INSTANTIATE_TEST_SUITE_P(
    Registry, MakeInstance,
    testing::Values(MakeCase{"probe", u"QEL Test Probe", 0, mp::MP_RESULT_OK},
                    MakeCase{"probe", u"QEL Test Probe", 1, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"QEL Test Probe", 2, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"QEL Test Probe", -1, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"qel test probe", 0, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"QEL Test Probe ", 0, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"QEL Test Prob", 0, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"", 0, mp::MP_RESULT_NOT_SUPPORTED},
                    MakeCase{"probe", u"QEL Test Throws", 0, mp::MP_RESULT_FAIL},
                    MakeCase{"gui_probe", u"QEL Test Gui Probe", 0, mp::MP_RESULT_OK},
                    MakeCase{"gui_probe", u"QEL Test Gui Probe", 1, mp::MP_RESULT_OK},
                    MakeCase{"bad_register", u"QEL Test Bad Register", 1, mp::MP_RESULT_OK},
                    MakeCase{"bad_register", u"QEL Test Bad Register", 0,
                             mp::MP_RESULT_NOT_SUPPORTED}));

TEST(Factory, NullPointersFromTheHostAreRefused) {
  Library lib(test::fixture("probe"));
  AudioHost audio;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, lib.factory()->makeInstance(nullptr, 0, &audio, &out));
  EXPECT_EQ(nullptr, out);
  // With a null out pointer there is nowhere to put an object, so the request must fail without
  // creating one that nobody could release. The reference count on the next line confirms that
  // none is alive.
  EXPECT_NE(mp::MP_RESULT_OK, lib.factory()->makeInstance(u"QEL Test Probe", 0, &audio, nullptr));
  EXPECT_EQ(0, audio.refs);
}

TEST(Factory, HostsWithoutTheirServicesGetNoInstance) {
  Library lib(test::fixture("gui_probe"));
  AudioHost audio;
  // Both sides are registered in this fixture, so a refusal here comes from the host's missing
  // services. It is reported as FAIL, not as an unknown identifier.
  audio.offerAudioLink = false;
  GuiHost gui;
  gui.offerServices = false;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(mp::MP_RESULT_FAIL, lib.factory()->makeInstance(u"QEL Test Gui Probe", 1, &gui, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(mp::MP_RESULT_FAIL,
            lib.factory()->makeInstance(u"QEL Test Gui Probe", 0, &audio, &out));
  EXPECT_EQ(nullptr, out);
}

TEST(AudioModule, AnswersItsIdentifiersWithOneAddress) {
  AudioHost audio;
  Library lib(test::fixture("probe"));
  // The instance is declared last and so destroyed first, while the library that holds its code
  // and the host it releases still exist.
  host::AudioInstance inst(lib, u"QEL Test Probe", audio);
  mp::IMpPlugin* p = inst.plugin();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(mp::MP_RESULT_OK, p->queryInterface(&mp::MP_IID_UNKNOWN, &a));
  ASSERT_EQ(mp::MP_RESULT_OK, p->queryInterface(&mp::MP_IID_PLUGIN, &b));
  EXPECT_EQ(static_cast<void*>(p), a);
  EXPECT_EQ(a, b);
  void* c = reinterpret_cast<void*>(1);
  EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, p->queryInterface(&mp::MP_IID_USER_INTERFACE, &c));
  EXPECT_EQ(nullptr, c);
  auto last = withLastByte(mp::MP_IID_PLUGIN, 0xE5);
  EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, p->queryInterface(&last, &c));
  // Successful queries each add a reference: 1 + 2 + this call = 4. The failed queries add none.
  EXPECT_EQ(4, p->addRef()) << "1 from the factory, 2 from the queries";
  // Three releases bring the count from 4 back to 1, the reference that inst holds. One more would
  // destroy the module under the calls that follow.
  for (int i = 0; i < 3; ++i)
    p->release();
  EXPECT_EQ(mp::MP_RESULT_OK, p->activate());
  EXPECT_EQ(mp::MP_RESULT_OK, p->auxiliaryCall(1, 2, 3));
  EXPECT_EQ(1, audio.refs) << "asked the host once for its audio services";
}

} // namespace
