// Every built deliverable and fixture as the host finds it on disk: exports, the embedded
// description, and the module it describes being there to create.
#include "binary_file.h"
#include "description.h"
#include "test_support.h"

#include <algorithm>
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

std::string attribute(const std::string& xml, const std::string& element, const char* name) {
  auto at = xml.find("<" + element + " ");
  if (at == std::string::npos) return {};
  auto end = xml.find('>', at);
  auto a = xml.find(std::string(" ") + name + "=\"", at);
  if (a == std::string::npos || a > end) return {};
  a += std::string(name).size() + 3;
  return xml.substr(a, xml.find('"', a) - a);
}

class PluginFile : public testing::TestWithParam<fs::path> {};

TEST_P(PluginFile, ExportsOnlyTheEntryPoints) {
  host::BinaryInfo info = host::inspectBinary(GetParam().string());
  std::set<std::string> exports(info.exports.begin(), info.exports.end());
#if defined(_WIN32)
  EXPECT_EQ((std::set<std::string>{"DllMain", "MP_GetFactory"}), exports);
  EXPECT_EQ(host::BinaryFormat::Pe, info.format);
  EXPECT_FALSE(info.is64Bit);
  EXPECT_EQ(0x14c, info.machine) << "i386";
  // Nothing beyond the system's own DLLs.
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
                                        "ntdll.dll"};
  for (auto name : info.imports) {
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_TRUE(system.count(name)) << "imports " << name;
  }
#else
  EXPECT_EQ((std::set<std::string>{"MP_GetFactory"}), exports);
  EXPECT_EQ(host::BinaryFormat::Elf, info.format);
#endif
}

TEST_P(PluginFile, CarriesAWellFormedDescription) {
  std::string xml = host::readDescriptionBytes(GetParam().string());
  EXPECT_EQ(std::vector<std::string>{}, host::checkDescription(xml));
}

TEST_P(PluginFile, TheDescribedModuleCanBeCreated) {
  std::string xml = host::readDescriptionBytes(GetParam().string());
  std::string id = attribute(xml, "Plugin", "id");
  ASSERT_FALSE(id.empty());
  bool gui = xml.find("<GUI>") != std::string::npos;
  host::Library lib(GetParam());
  if (gui) {
    host::GuiHost h;
    host::GuiInstance instance(lib, host::toUtf16(id), h);
  } else {
    host::AudioHost h;
    host::AudioInstance instance(lib, host::toUtf16(id), h);
  }
}

#if !defined(_WIN32)
// The Windows build carries the very same description bytes.
TEST_P(PluginFile, TheWindowsBuildCarriesTheSameDescription) {
  fs::path dll = host::executableDir().parent_path().parent_path() / "win32" /
                 GetParam().parent_path().filename() /
                 GetParam().filename().replace_extension(".dll");
  if (!fs::exists(dll)) GTEST_SKIP() << dll << " not built";
  EXPECT_EQ(host::readDescriptionBytes(GetParam().string()),
            host::readDescriptionBytes(dll.string()));
}
#endif

INSTANTIATE_TEST_SUITE_P(Built, PluginFile, testing::ValuesIn(files()),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           std::string n = p.param.stem().string();
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

} // namespace
