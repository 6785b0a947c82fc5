// Every built deliverable and fixture as the host finds it on disk: exports, the embedded
// description, and the module it describes being there to create.
#include "binary_file.h"
#include "description.h"
#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <set>

using namespace tessel;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> files() {
  std::vector<fs::path> out = test::builtPlugins();
  auto dir = host::executableDir().parent_path() / "fixtures";
  // The bad_* fixtures register wrongly on purpose.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == test::libraryExtension() &&
        e.path().stem().string().rfind("bad_", 0) != 0)
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class PluginFile : public testing::TestWithParam<fs::path> {};

TEST_P(PluginFile, ExportsOnlyTheEntryPoints) {
  host::BinaryInfo info = host::inspectBinary(GetParam().string());
  std::set<std::string> exports(info.exports.begin(), info.exports.end());
#if defined(_WIN32)
  EXPECT_EQ((std::set<std::string>{"DllMain", "MP_GetFactory"}), exports);
  EXPECT_EQ(host::BinaryFormat::Pe, info.format);
#if defined(_WIN64)
  EXPECT_TRUE(info.is64Bit);
  EXPECT_EQ(0x8664, info.machine) << "x86-64";
#else
  EXPECT_FALSE(info.is64Bit);
  EXPECT_EQ(0x14c, info.machine) << "i386";
#endif
  // Nothing beyond the system's own DLLs.
  for (const auto& name : info.imports)
    EXPECT_TRUE(host::isSystemDll(name)) << "imports " << name;
#else
  EXPECT_EQ((std::set<std::string>{"MP_GetFactory"}), exports);
  EXPECT_EQ(host::BinaryFormat::Elf, info.format);
#endif
}

TEST_P(PluginFile, CarriesAWellFormedDescription) {
  std::string xml = host::readDescriptionBytes(GetParam().string());
  EXPECT_EQ(std::vector<std::string>{}, host::checkDescription(xml));
}

std::int32_t make(const host::Library& lib, const std::u16string& id, std::int32_t subType,
                  mp::IMpUnknown* hostObject, void** object) {
  *object = reinterpret_cast<void*>(1);
  return lib.factory()->makeInstance(id.c_str(), subType, hostObject, object);
}

// The factory makes each side the description has, under the identifier exactly, handing it out
// with one reference, and refuses everything else with null. (A fixture may register a side it
// does not describe; a deliverable may not.)
TEST_P(PluginFile, IsCreatedUnderItsIdentifierAndSidesOnly) {
  host::Description d = host::parseDescription(host::readDescriptionBytes(GetParam().string()));
  host::Library lib(GetParam());
  host::AudioHost audioHost;
  host::GuiHost guiHost;
  const std::u16string id = host::toUtf16(d.id);
  struct Side {
    bool described;
    std::int32_t subType;
    mp::IMpUnknown* host; // each side gets the host object of its side
    const mp::MpGuid& iid;
  } sides[] = {{d.hasAudio, MP_SUB_TYPE_PROCESSOR, &audioHost, mp::MP_IID_PLUGIN},
               {d.hasGui, MP_SUB_TYPE_GUI, &guiHost, mp::MP_IID_USER_INTERFACE}};
  std::string upper = d.id;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Side& side : sides) {
    SCOPED_TRACE("sub-type " + std::to_string(side.subType));
    void* object = nullptr;
    if (!side.described) {
      if (GetParam().parent_path().filename() != "plugins") continue;
      EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, make(lib, id, side.subType, side.host, &object));
      EXPECT_EQ(nullptr, object);
      continue;
    }
    ASSERT_EQ(mp::MP_RESULT_OK, make(lib, id, side.subType, side.host, &object));
    ASSERT_NE(nullptr, object);
    auto* unknown = static_cast<mp::IMpUnknown*>(object);
    void* asked = nullptr;
    EXPECT_EQ(mp::MP_RESULT_OK, unknown->queryInterface(&side.iid, &asked));
    EXPECT_EQ(object, asked);
    EXPECT_EQ(1, unknown->release());
    EXPECT_EQ(0, unknown->release()) << "the factory hands the instance out with one reference";
    for (const std::u16string& wrong :
         {id + u" ", host::toUtf16(upper), id.substr(0, id.size() - 1)}) {
      if (wrong == id) continue;
      SCOPED_TRACE(host::toUtf8(wrong));
      EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, make(lib, wrong, side.subType, side.host, &object));
      EXPECT_EQ(nullptr, object);
    }
  }
  void* object = nullptr;
  EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, make(lib, id, 2, &audioHost, &object));
  EXPECT_EQ(nullptr, object);
}

#if !defined(_WIN32)
// Both Windows builds carry the very same description bytes.
TEST_P(PluginFile, TheWindowsBuildsCarryTheSameDescription) {
  int found = 0;
  for (const char* build : {"win32", "win64"}) {
    fs::path dll = host::executableDir().parent_path().parent_path() / build /
                   GetParam().parent_path().filename() /
                   GetParam().filename().replace_extension(".dll");
    if (!fs::exists(dll)) continue;
    ++found;
    EXPECT_EQ(host::readDescriptionBytes(GetParam().string()),
              host::readDescriptionBytes(dll.string()))
        << dll;
  }
  if (found == 0) GTEST_SKIP() << "no Windows build";
}
#endif

// The manifest and the plugins folder agree: each row built, under its identifier and kind.
TEST(Manifest, ListsEveryBuiltDeliverable) {
  std::vector<test::Deliverable> rows = test::manifest();
  ASSERT_FALSE(rows.empty()) << "no deliverables.tsv beside the build";
  std::set<std::string> listed;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    listed.insert(r.name);
    host::Description d =
        host::parseDescription(host::readDescriptionBytes(test::plugin(r.name).string()));
    EXPECT_EQ(r.identifier, d.id);
    EXPECT_EQ(r.kind == "gui", d.hasGui);
  }
  for (const auto& f : test::builtPlugins())
    EXPECT_TRUE(listed.count(f.stem().string())) << f << " is built but not in the manifest";
}

INSTANTIATE_TEST_SUITE_P(Built, PluginFile, testing::ValuesIn(files()),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           std::string n = p.param.stem().string();
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

} // namespace
