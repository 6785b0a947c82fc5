#include "host/binary_file.h"
#include "hostile_inputs.h"
#include "plugin_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;
using tessel::host::BinaryFormat;
using tessel::host::BinaryInfo;
using tessel::host::inspectBinary;
using tessel::host::inspectBinaryBytes;
constexpr BinaryFormat kElf = BinaryFormat::Elf, kPe = BinaryFormat::Pe;
using namespace tessel::test;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

auto fields(const BinaryInfo& i) {
  return std::tie(i.format, i.is64Bit, i.machine, i.exports, i.imports, i.description);
}

// Untrusted input may parse or be rejected with runtime_error; anything else (another
// exception, or a crash under the sanitizers) fails the test.
void parseOrReject(const std::string& bytes) {
  try {
    inspectBinaryBytes(bytes);
  } catch (const std::runtime_error&) {
  }
  try {
    tessel::host::functionSymbolsOfBytes(bytes);
  } catch (const std::runtime_error&) {
  }
}

// Cuts the image at every length and overwrites every 32-bit word with hostile values. Only
// the first and last 4 KiB, where headers and tables live, are covered densely; elsewhere a
// sample keeps large plug-ins fast (each cut is a fresh copy so ASan sees its exact end).
void sweep(std::string image) {
  const std::size_t dense = 4096, size = image.size();
  const std::size_t cutStride = std::max<std::size_t>(1, size / 256);
  for (std::size_t cut = 0; cut < size; cut += cut < dense ? 1 : cutStride)
    parseOrReject(image.substr(0, cut));
  const std::size_t wordStride = std::max<std::size_t>(4, size / 1024 / 4 * 4);
  for (std::size_t at = 0; at + 4 <= size;
       at += at < dense || at + dense >= size ? 4 : wordStride) {
    const std::string original = image.substr(at, 4);
    for (std::uint32_t value : {0x0u, 0x10u, 0x80000000u, 0xffffffffu}) {
      put(image, at, value, 4);
      parseOrReject(image);
    }
    image.replace(at, 4, original);
  }
}

TEST(BinaryFileTest, ReadsEveryLayoutAndSurvivesDamageToIt) {
  struct Case {
    const char* name;
    std::string image;
    BinaryFormat format;
    bool is64Bit;
    std::uint16_t machine;
    std::vector<std::string> exports, imports;
    std::optional<std::string> description;
  };
  const std::vector<std::string> elfExports = {"MP_GetFactory", "gTable"},
                                 elfImports = {"libfoo.so.1"};
  const Case cases[] = {
      {"ELF32", makeElf(false), kElf, false, 3, elfExports, elfImports, kDescription},
      {"ELF64", makeElf(true), kElf, true, 62, elfExports, elfImports, kDescription},
      {"PE32", makePe(false, 5129), kPe, false, 0x14c, {}, {}, kDescription},
      {"PE32+", makePe(true, 5129), kPe, true, 0x8664, {}, {}, kDescription},
      {"PE32 en-US only", makePe(false, 1033), kPe, false, 0x14c, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BinaryInfo info = inspectBinaryBytes(c.image);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.is64Bit, c.is64Bit);
    EXPECT_EQ(info.machine, c.machine);
    EXPECT_EQ(info.exports, c.exports);
    EXPECT_EQ(info.imports, c.imports);
    EXPECT_EQ(info.description, c.description);
    sweep(c.image);
  }
}

// Installers ask first which host can load a file: the format and the processor, by the names
// the two platforms give them.
TEST(BinaryFileTest, NamesTheFormatAndTheMachine) {
  const auto machine = [](std::string image, std::size_t at, std::uint16_t value) {
    put(image, at, value, 2);
    return image;
  };
  const struct {
    const char* name;
    std::string image;
    const char* format;
    const char* machine;
  } cases[] = {
      {"ELF32 i386", makeElf(false), "ELF", "i386"},
      {"ELF64 x86-64", makeElf(true), "ELF", "x86-64"},
      {"ELF64 AArch64", machine(makeElf(true), 18, 183), "ELF", "AArch64"},
      {"ELF32 ARM", machine(makeElf(false), 18, 40), "ELF", "ARM"},
      {"ELF64 unknown", machine(makeElf(true), 18, 0x1234), "ELF", "machine 0x1234"},
      {"ELF64 no machine", machine(makeElf(true), 18, 0), "ELF", "machine 0x0"},
      {"PE32 i386", makePe(false, 5129), "PE32", "i386"},
      {"PE32+ x86-64", makePe(true, 5129), "PE32+", "x86-64"},
      {"PE32+ ARM64", machine(makePe(true, 5129), 0x44, 0xaa64), "PE32+", "ARM64"},
      {"PE32 ARM", machine(makePe(false, 5129), 0x44, 0x1c4), "PE32", "ARM"},
      {"PE32 an ELF number", machine(makePe(false, 5129), 0x44, 62), "PE32", "machine 0x3e"},
  };
  for (const auto& c : cases) {
    const BinaryInfo info = inspectBinaryBytes(c.image);
    EXPECT_EQ(c.format, tessel::host::formatName(info)) << c.name;
    EXPECT_EQ(c.machine, tessel::host::machineName(info)) << c.name;
  }
}

TEST(BinaryFileTest, RejectsWhatIsNotAWellFormedPlugin) {
  std::string noise(4096, '\0');
  std::uint32_t seed = 12345;
  for (char& byte : noise)
    byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  std::string bigEndian = makeElf(true);
  bigEndian[5] = 2;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "This is not a plug-in.\n"},
      {"noise", noise},
      {"noise after ELF magic", "\x7f"s + "ELF" + noise},
      {"noise after MZ", "MZ" + noise},
      {"ELF header cut short", makeElf(true).substr(0, 40)},
      {"big-endian ELF", bigEndian},
      {"ELF section table past the end", patched(makeElf(false), 32, 0xfffffff0)},
      {"ELF section name table out of range", patched(makeElf(true), 62, 0x7777)},
      {"DOS header only", makePe(false, 5129).substr(0, 0x40)},
      {"e_lfanew past the end", patched(makePe(false, 5129), 0x3c, 0xfffffff0)},
      {"resource data past the end", patched(makePe(true, 5129), 0x254, 0x7fffffff)},
      {"resource tree looping back to its root", makePe(false, 5129, true)},
  };
  for (const auto& c : cases)
    EXPECT_THROW(inspectBinaryBytes(c.bytes), std::runtime_error) << c.name;
  for (const char* path : {"/nonexistent/plugin.so", "."}) {
    try {
      inspectBinary(path);
      ADD_FAILURE() << path << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << "message names the file: " << e.what();
    }
  }
}

// Tables as long as a few MiB allow, every entry pointing at the same long string or naming
// one of many, come out entry for entry; a reader that did work per entry in proportion to the
// string would take minutes here; scripts/fuzz runs the same shapes under a time limit.
TEST(BinaryFileTest, ReadsLongTablesSharingLongNames) {
  using namespace tessel::test;
  const std::string longName(2600000, 'a');
  const BinaryInfo shared = inspectBinaryBytes(elfWithLongNames(100000, longName.size(), true));
  EXPECT_EQ(shared.exports, std::vector<std::string>{longName});

  // 100 names, each named by ten symbols: the first of each in table order.
  std::vector<std::string> suffixes;
  for (std::size_t i = 0; i < 100; ++i)
    suffixes.push_back(std::string(100 - i, 'a'));
  EXPECT_EQ(inspectBinaryBytes(elfWithLongNames(1000, 100, false)).exports, suffixes);
  try {
    inspectBinaryBytes(elfWithLongNames(100000, longName.size(), false));
    ADD_FAILURE() << "names far longer than the file were copied out";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("symbol names add up"), std::string::npos) << e.what();
  }

  const BinaryInfo pe = inspectBinaryBytes(peWithLongTables(200000));
  EXPECT_EQ(pe.exports, std::vector<std::string>(200000, "f"));
  EXPECT_EQ(pe.imports, std::vector<std::string>(200000, "k.dll"));
  EXPECT_FALSE(pe.description.has_value());
}

// Plug-ins produced by the real toolchains; the build passes their paths in the environment.
struct BuiltPlugin {
  const char* variable;
  BinaryFormat format;
  bool is64Bit;
  std::uint16_t machine;
  std::vector<std::string> exports; // sorted
  const char* import;               // must be among the imports, ignoring case; or null
};

void PrintTo(const BuiltPlugin& plugin, std::ostream* os) { *os << plugin.variable; }

class BuiltPluginTest : public testing::TestWithParam<BuiltPlugin> {
protected:
  void SetUp() override {
    const char* path = std::getenv(GetParam().variable);
    if (!path || !*path) GTEST_SKIP() << GetParam().variable << " is not set";
    // The other target's build may not be there when one preset's tests run alone.
    if (!std::ifstream(path)) GTEST_SKIP() << path << " is not built";
    path_ = path;
  }
  std::string path_;
};

TEST_P(BuiltPluginTest, ReportsWhatTheLinkerProduced) {
  const BuiltPlugin& p = GetParam();
  const BinaryInfo info = inspectBinary(path_);
  EXPECT_EQ(info.format, p.format);
  EXPECT_EQ(info.is64Bit, p.is64Bit);
  EXPECT_EQ(info.machine, p.machine);
  std::vector<std::string> exports = info.exports;
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, p.exports);
  if (p.import) {
    const auto sameName = [&](const std::string& name) {
      return std::equal(name.begin(), name.end(), p.import, p.import + std::strlen(p.import),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    EXPECT_TRUE(std::any_of(info.imports.begin(), info.imports.end(), sameName)) << p.import;
  }
  ASSERT_TRUE(info.description.has_value());
  EXPECT_EQ(info.description->rfind(kXmlProlog, 0), 0u) << *info.description;
  EXPECT_TRUE(fields(info) == fields(inspectBinaryBytes(readFile(path_))));
}

TEST_P(BuiltPluginTest, SurvivesTruncationAndCorruption) {
  const std::string image = readFile(path_);
  sweep(image);
  // e_shoff / e_lfanew: where everything else is found.
  const BinaryInfo info = inspectBinaryBytes(image);
  const std::size_t root = info.format == BinaryFormat::Pe ? 0x3c : info.is64Bit ? 40 : 32;
  EXPECT_THROW(inspectBinaryBytes(patched(image, root, 0xfffffff0)), std::runtime_error);
}

// The functions of its symbol table, for a crash's stack: the entry point and the C++ code, each
// found again at its address.
TEST_P(BuiltPluginTest, NamesTheFunctionsOfItsSymbolTable) {
  const std::vector<tessel::host::FunctionSymbol> functions = tessel::host::functionSymbols(path_);
  bool entry = false, cpp = false;
  for (const auto& f : functions) {
    entry = entry || f.name.find("MP_GetFactory") != std::string::npos;
    cpp = cpp || f.name.rfind("_ZN", 0) == 0 || f.name.rfind("__ZN", 0) == 0;
    const tessel::host::FunctionSymbol* at = tessel::host::functionAt(functions, f.address);
    ASSERT_TRUE(at) << f.name;
    EXPECT_EQ(f.address, at->address) << f.name;
  }
  EXPECT_TRUE(entry);
  EXPECT_TRUE(cpp);
  EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end(),
                             [](const auto& a, const auto& b) { return a.address < b.address; }));
  EXPECT_EQ(nullptr, tessel::host::functionAt(functions, 0));
}

// The Linux build targets x86-64, the Windows builds i386 and x86-64.
INSTANTIATE_TEST_SUITE_P(
    Toolchains, BuiltPluginTest,
    testing::Values(
        BuiltPlugin{"TESSEL_TEST_SO", kElf, true, 62, {"MP_GetFactory"}, nullptr},
        BuiltPlugin{
            "TESSEL_TEST_DLL", kPe, false, 0x14c, {"DllMain", "MP_GetFactory"}, "kernel32.dll"},
        BuiltPlugin{
            "TESSEL_TEST_DLL64", kPe, true, 0x8664, {"DllMain", "MP_GetFactory"}, "kernel32.dll"}),
    [](const testing::TestParamInfo<BuiltPlugin>& plugin) { return plugin.param.variable; });

} // namespace
