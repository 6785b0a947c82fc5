// `tessel list` and `tessel info` on the tool's own fixtures, against golden output; they read the
// file without loading it, so the Windows build reads the same from its DLLs.
#include "description.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::runTessel;
using test::withExtension;

namespace {

std::string path(const std::string& fixture) { return test::fixture(fixture).string(); }

TEST(Info, ShowsTheDescriptionAsATable) {
  // The golden text holds @EXT@ where the platform's suffix goes, so one literal serves each
  // platform. An output pin shows "-" for its default, and an enum pin lists its choices as
  // label=value.
  test::Ran r = runTessel({"info", path("tool_gain")});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(withExtension(R"x(QEL Test Gain (v0.1)
  identifier  QEL Test Gain
  category    Tessel
  side        audio
  file        tool_gain@EXT@
  pins:
    ID  NAME   DIR  TYPE    RATE     DEFAULT  CHOICES, FLAGS
    0   In     in   float   audio    1
    1   Gain   in   float   control  0.5
    2   Out    out  float   audio    -
    3   Level  out  float   control  -
    4   Mode   in   enum    control  0        Plain=0,Inverted=1
    5   Mute   in   bool    control  false
)x"),
            r.out);
}

TEST(Info, ShowsAGuideSectionWithParametersAndFlags) {
  // This fixture brings what tool_gain lacks: string pins, file-name flags, a parameter and the
  // GUI side. A pin without a default leaves its cell empty here, where the plain table prints "-"
  // for outputs.
  test::Ran r = runTessel({"info", "--markdown", path("tool_lines")});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(withExtension(R"x(## QEL Test Lines (v0.1)

Identifier `QEL Test Lines`, file `tool_lines@EXT@`, GUI side, 5 pins.

Parameter 0 "Filename" (string, a file name) is kept with the patch.

| Pin | Name | Direction | Type | Default | Notes |
|---|---|---|---|---|---|
| 0 | PM Filename | in | string |  | file name, parameter 0 |
| 1 | Filename | out | string |  | file name |
| 2 | Lines | in | int |  |  |
| 3 | First Line | in | string |  |  |
| 4 | Activate | out | bool |  |  |

)x"),
            r.out);
}

TEST(Info, GivesTheEmbeddedBytesAndJson) {
  test::Ran xml = runTessel({"info", "--xml", path("tool_gain")});
  EXPECT_EQ(0, xml.code);
  // Compared without the CRs, which the runner drops from everything the program prints.
  std::string bytes = host::readDescriptionBytes(path("tool_gain"));
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
  EXPECT_EQ(bytes, xml.out);

  test::Ran json = runTessel({"info", "--json", path("tool_gain")});
  // ASSERT ends the test on a failed run, since parsing output that is not JSON would throw.
  ASSERT_EQ(0, json.code);
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ("QEL Test Gain", j["id"]);
  EXPECT_EQ("audio", j["side"]);
  ASSERT_EQ(6u, j["pins"].size());
  // The whole object is compared, so a missing or additional key fails just as a wrong value does.
  // The enum pin is the one with choices; its default is the string "0", while the values of its
  // choices are numbers.
  EXPECT_EQ((nlohmann::json{
                {"id", 4},
                {"name", "Mode"},
                {"direction", "in"},
                {"datatype", "enum"},
                {"rate", "control"},
                {"default", "0"},
                {"choices",
                 {{{"label", "Plain"}, {"value", 0}}, {{"label", "Inverted"}, {"value", 1}}}}}),
            j["pins"][4]);
}

#if !defined(_WIN32)
// The description comes out of a PE file (32- or 64-bit) just as out of an ELF one, without
// loading it.
TEST(Info, ReadsTheWindowsBuildsDllsAsWell) {
  // The output for this build's own file, with only the file name changed, is what the DLLs must
  // give. 12 is the length of "tool_gain.so"; if the name were absent, find would give npos and
  // replace would throw. The name ends its row, so the longer "tool_gain.dll" shifts no column.
  test::Ran so = runTessel({"info", path("tool_gain")});
  so.out.replace(so.out.find("tool_gain.so"), 12, "tool_gain.dll");
  int found = 0;
  for (const char* build : {"win32", "win64"}) {
    auto dll =
        host::executableDir().parent_path().parent_path() / build / "fixtures" / "tool_gain.dll";
    // Either Windows build may be absent on its own; the test is skipped only when neither is
    // there.
    if (!std::filesystem::exists(dll)) continue;
    ++found;
    test::Ran pe = runTessel({"info", dll.string()});
    EXPECT_EQ(0, pe.code) << pe.err;
    EXPECT_EQ(so.out, pe.out) << build;
  }
  if (found == 0) GTEST_SKIP() << "no Windows build";
}
#endif

TEST(List, ShowsEveryPluginOfAFolder) {
  test::TempDir dir;
  for (const char* f : {"tool_gain", "tool_lines"})
    std::filesystem::copy_file(test::fixture(f), dir.path / test::fixture(f).filename());
  // Without the plug-in extension this file must appear in neither listing and must leave the exit
  // code at 0.
  dir.file("notes.txt", "not a plug-in");
  test::Ran r = runTessel({"list", dir.path.string()});
  EXPECT_EQ(0, r.code) << r.err;
  // The file column is as wide as the longest name and two blanks.
  std::string ext = test::libraryExtension();
  // The longest name is "tool_lines" plus the extension, so the column is 10 + ext.size() + 2
  // wide. "FILE" fills 4 of that and ext.size() + 8 blanks the rest: for ".so", 11 blanks and a
  // width of 15.
  std::string fileHead = "FILE" + std::string(ext.size() + 8, ' ');
  EXPECT_EQ(fileHead + "IDENTIFIER      NAME                   SIDE   PINS\n" +
                withExtension("tool_gain@EXT@   QEL Test Gain   QEL Test Gain (v0.1)   audio  6\n"
                              "tool_lines@EXT@  QEL Test Lines  QEL Test Lines (v0.1)  GUI    5\n"),
            r.out);
  test::Ran json = runTessel({"list", "--json", dir.path.string()});
  // Parsing both sides makes spacing and key order irrelevant, but the order of the array still
  // counts: tool_gain comes before tool_lines.
  EXPECT_EQ(nlohmann::json::parse(withExtension(R"x([
    {"file": "tool_gain@EXT@", "id": "QEL Test Gain", "name": "QEL Test Gain (v0.1)", "pins": 6, "side": "audio"},
    {"file": "tool_lines@EXT@", "id": "QEL Test Lines", "name": "QEL Test Lines (v0.1)", "pins": 5, "side": "GUI"}
  ])x")),
            nlohmann::json::parse(json.out));
}

TEST(ListAndInfo, ReportUnreadableInputWithExitCode2) {
  test::TempDir dir;
  // The plug-in extension makes `list` try to read this file instead of passing over it as it does
  // notes.txt, so one unreadable plug-in is enough to turn a folder's exit code into 2.
  auto junk = dir.file(std::string("junk") + test::libraryExtension(), "not a plug-in");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{{"info", (dir.path / "missing.so").string()}, "no such plug-in"},
               {{"info", junk.string()}, "junk"},
               {{"list", junk.string()}, "is not a folder"},
               {{"list", dir.path.string()}, "junk"},
               {{"info"}, "PLUGIN is required"},
               {{"frobnicate"}, "subcommand"}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.args[0];
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
}

} // namespace
