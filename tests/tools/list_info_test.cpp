// `tessel list` and `tessel info` on the tool's own fixtures, against golden output; they read the
// file without loading it, so the Windows build reads the same from its DLLs.
#include "description.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>

using namespace tessel;
using test::runTessel;
using test::withExtension;

namespace {

using test::fixtureArg;

// The format and processor this build's plug-ins are for, as list and info name them.
std::string thisBuildsFormat() {
#if defined(_WIN64)
  return "PE32+ x86-64";
#elif defined(_WIN32)
  return "PE32 i386";
#elif defined(__x86_64__)
  return "ELF x86-64";
#elif defined(__aarch64__)
  return "ELF AArch64";
#else
  return "ELF i386";
#endif
}

// "@EXT@" and "@FORMAT@" as this build has them.
std::string ofThisBuild(std::string text) {
  for (std::size_t at; (at = text.find("@FORMAT@")) != std::string::npos;)
    text.replace(at, 8, thisBuildsFormat());
  return withExtension(text);
}

// The version `tessel --version` names ("tessel 0.1.0 (commit ..., target ...)"), which every
// JSON document names.
std::string version() {
  std::string v = runTessel({"--version"}).out;
  return v.substr(7, v.find(' ', 7) - 7);
}

TEST(Info, ShowsTheDescriptionAsATable) {
  test::Ran r = runTessel({"info", fixtureArg("tool_gain")});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(ofThisBuild(R"x(QEL Test Gain (v0.1)
  identifier  QEL Test Gain
  category    Tessel
  side        audio
  file        tool_gain@EXT@
  format      @FORMAT@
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
  test::Ran r = runTessel({"info", "--markdown", fixtureArg("tool_lines")});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(withExtension(R"x(## QEL Test Lines (v0.1) {#qel-test-lines}

Identifier `QEL Test Lines`, file `tool_lines@EXT@`, GUI side, 5 pins.

Parameter 0 "Filename" (string, a file name) is kept with the patch.

| Pin | Name        | Direction | Type   | Default | Notes                  |
|-----|-------------|-----------|--------|---------|------------------------|
| 0   | PM Filename | in        | string |         | file name, parameter 0 |
| 1   | Filename    | out       | string |         | file name              |
| 2   | Lines       | in        | int    |         |                        |
| 3   | First Line  | in        | string |         |                        |
| 4   | Activate    | out       | bool   |         |                        |

)x"),
            r.out);
}

// Audio-rate pins show as audio, the others by datatype; an enum's choices open its notes, and
// its default is a value and its label.
TEST(Info, ShowsAGuideSectionWithRatesAndChoices) {
  test::Ran r = runTessel({"info", "--markdown", fixtureArg("tool_gain")});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(withExtension(R"x(## QEL Test Gain (v0.1) {#qel-test-gain}

Identifier `QEL Test Gain`, file `tool_gain@EXT@`, audio side, 6 pins.

| Pin | Name  | Direction | Type  | Default | Notes               |
|-----|-------|-----------|-------|---------|---------------------|
| 0   | In    | in        | audio | 1       |                     |
| 1   | Gain  | in        | float | 0.5     |                     |
| 2   | Out   | out       | audio |         |                     |
| 3   | Level | out       | float |         |                     |
| 4   | Mode  | in        | enum  | 0 Plain | 0 Plain, 1 Inverted |
| 5   | Mute  | in        | bool  | false   |                     |

)x"),
            r.out);
}

// The cells of a guide table's rows, header and rule left out.
std::vector<std::vector<std::string>> tableRows(const std::string& section) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(section);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("|", 0) != 0 || seen++ < 2) continue;
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '|' && line[i - 1] != '\\') {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// Every shipped module's section opens, under a heading anchored apart from the others', with its
// notes' summary and lists each described pin once (an audio-side input with the value it starts
// at), in order: a row per pin, or one row for a long run of pins named by ordinals ("1st
// Interval" to "35th Interval") and alike in all else.
TEST(Info, GuideSectionsSummariseAndCoverEveryPin) {
  const std::map<std::string, std::set<std::string>> runs = {
      {"kbm_load", {"9-43", "46-80"}}, {"scala_load", {"5-39"}}, {"three_mult", {}}};
  std::size_t sections = 0;
  std::set<std::string> anchors;
  for (const auto& file : test::builtPlugins()) {
    std::string deliverable = file.stem().string();
    SCOPED_TRACE(deliverable);
    host::Description d = host::parseDescription(host::readDescriptionBytes(file.string()));
    test::Ran r = runTessel({"info", "--markdown", file.string()});
    ASSERT_EQ(0, r.code) << r.err;
    ++sections;
    std::string head = "## " + d.name + " {#";
    ASSERT_EQ(0u, r.out.find(head));
    head = r.out.substr(0, r.out.find("\n\n") + 2);
    std::size_t identifier = r.out.find("\n\nIdentifier `" + d.id + "`");
    ASSERT_NE(std::string::npos, identifier);
    EXPECT_GT(identifier, head.size()) << "no summary";
    std::string count = std::to_string(d.pins.size()) + (d.pins.size() == 1 ? " pin." : " pins.");
    EXPECT_NE(std::string::npos, r.out.find(" side, " + count + "\n"));

    std::string heading = r.out.substr(0, r.out.find('\n'));
    EXPECT_TRUE(anchors.insert(heading.substr(heading.rfind(" {#"))).second)
        << heading << ": an anchor of another section too";

    std::set<std::string> collapsed;
    std::size_t next = 0;
    for (const auto& row : tableRows(r.out)) {
      ASSERT_EQ(6u, row.size());
      if (!d.hasGui && row[2] == "in") {
        EXPECT_NE("", row[4]) << row[1] << " shows no default";
      }
      std::size_t dash = row[0].find('-');
      std::size_t first = std::stoul(row[0]);
      std::size_t last = dash == std::string::npos ? first : std::stoul(row[0].substr(dash + 1));
      ASSERT_EQ(next, first) << row[0];
      ASSERT_LT(last, d.pins.size()) << row[0];
      next = last + 1;
      if (first == last) {
        EXPECT_EQ(d.pins[first].name, row[1]);
        continue;
      }
      collapsed.insert(row[0]);
      // "1st to 35th Interval" stands for "1st Interval" ... "35th Interval".
      std::size_t to = row[1].find(" to "), rest = row[1].find(' ', to + 4);
      ASSERT_NE(std::string::npos, to) << row[1];
      std::string tail = rest == std::string::npos ? "" : row[1].substr(rest);
      EXPECT_EQ(row[1].substr(0, to) + tail, d.pins[first].name);
      EXPECT_EQ(row[1].substr(to + 4), d.pins[last].name);
      EXPECT_GE(last - first + 1, 4u) << "a short run keeps a row per pin";
      for (std::size_t id = first; id <= last; ++id) {
        EXPECT_EQ(d.pins[first].direction, d.pins[id].direction);
        EXPECT_EQ(d.pins[first].datatype, d.pins[id].datatype);
        EXPECT_EQ(tail, d.pins[id].name.substr(d.pins[id].name.size() - tail.size()));
      }
    }
    EXPECT_EQ(d.pins.size(), next);
    auto expected = runs.find(deliverable);
    if (expected != runs.end()) {
      EXPECT_EQ(expected->second, collapsed);
    }
  }
  EXPECT_EQ(test::manifest().size(), sections);
}

// A shipped module's heading carries an anchor made from its identifier, not from its versioned
// name, so that a link to the section holds from one release to the next.
TEST(Info, GuideSectionsAnchorAtTheIdentifier) {
  const std::map<std::string, std::string> anchors = {{"float_switch", "qel-float-switch"},
                                                      {"audio_osc4", "qel-audio-osc-4"},
                                                      {"osc_ctrl", "qel-ctrl-osc"},
                                                      {"power", "qel-power"},
                                                      {"bool_and_gate", "qel-bool-and-gate"}};
  for (const auto& [deliverable, id] : anchors) {
    SCOPED_TRACE(deliverable);
    test::Ran r = runTessel({"info", "--markdown", test::plugin(deliverable).string()});
    ASSERT_EQ(0, r.code) << r.err;
    std::string heading = r.out.substr(0, r.out.find('\n'));
    std::size_t open = heading.rfind(" {#");
    ASSERT_NE(std::string::npos, open) << heading;
    EXPECT_EQ(" {#" + id + "}", heading.substr(open));
  }
}

// The Default column shows what an audio-side input holds until the patch sets it: the
// description's default, or its datatype's zero where the description gives none; an enum's as
// its value and label.
TEST(Info, GuideDefaultsAreWhatAnInputHolds) {
  struct Case {
    const char* deliverable;
    std::size_t row;
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"audio_osc4", 1, "Waveform", "0 Sine"}, {"osc_ctrl", 4, "Waveform", "0 Sine"},
      {"float_switch", 1, "Switch", "false"},  {"float_switch", 2, "Value (TRUE)", "1"},
      {"quantizer", 3, "Step Size", "0"},      {"float_switch", 0, "Value", ""},
      {"gui_float_add", 0, "A = C - B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deliverable) + " " + c.name);
    test::Ran r = runTessel({"info", "--markdown", test::plugin(c.deliverable).string()});
    ASSERT_EQ(0, r.code) << r.err;
    auto rows = tableRows(r.out);
    ASSERT_LT(c.row, rows.size());
    EXPECT_EQ(c.name, rows[c.row][1]);
    EXPECT_EQ(c.shown, rows[c.row][4]);
  }
}

TEST(Info, GivesTheEmbeddedBytesAndJson) {
  test::Ran xml = runTessel({"info", "--xml", fixtureArg("tool_gain")});
  EXPECT_EQ(0, xml.code);
  // Compared without the CRs, which the runner drops from everything the program prints.
  std::string bytes = host::readDescriptionBytes(fixtureArg("tool_gain"));
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
  EXPECT_EQ(bytes, xml.out);

  test::Ran json = runTessel({"info", "--json", fixtureArg("tool_gain")});
  ASSERT_EQ(0, json.code);
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ("QEL Test Gain", j["id"]);
  EXPECT_EQ("audio", j["side"]);
  EXPECT_EQ(version(), j["tesselVersion"]);
  ASSERT_EQ(6u, j["pins"].size());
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
// loading it; only the format says which file it was.
TEST(Info, ReadsTheWindowsBuildsDllsAsWell) {
  test::Ran so = runTessel({"info", fixtureArg("tool_gain")});
  so.out.replace(so.out.find("tool_gain.so"), 12, "tool_gain.dll");
  int found = 0;
  for (const auto& [build, format] : {std::pair{"win32", "PE32 i386"}, {"win64", "PE32+ x86-64"}}) {
    auto dll =
        host::executableDir().parent_path().parent_path() / build / "fixtures" / "tool_gain.dll";
    if (!std::filesystem::exists(dll)) continue;
    ++found;
    test::Ran pe = runTessel({"info", dll.string()});
    EXPECT_EQ(0, pe.code) << pe.err;
    std::string expected = so.out;
    expected.replace(expected.find("ELF x86-64"), 10, format);
    EXPECT_EQ(expected, pe.out) << build;
  }
  if (found == 0) GTEST_SKIP() << "no Windows build";
}
#endif

// The first question when installing: which host can load the file. Every build's tool reads
// every build's files, so each names them all the same.
TEST(ListAndInfo, ShowTheFormatAndArchitectureOfEachFile) {
  const struct {
    const char* build;
    const char* file;
    const char* format;
    const char* architecture;
  } cases[] = {{"native", "tool_gain.so", "ELF", "x86-64"},
               {"win32", "tool_gain.dll", "PE32", "i386"},
               {"win64", "tool_gain.dll", "PE32+", "x86-64"}};
  test::TempDir dir;
  nlohmann::json expected = nlohmann::json::array();
  std::string rows;
  for (const auto& c : cases) {
    auto built = host::executableDir().parent_path().parent_path() / c.build / "fixtures" / c.file;
    if (!std::filesystem::exists(built)) continue;
    std::string name = std::string(c.build) + "_" + c.file;
    std::filesystem::copy_file(built, dir.path / name);
    expected.push_back({{"file", name}, {"format", c.format}, {"architecture", c.architecture}});
    test::Ran info = runTessel({"info", (dir.path / name).string()});
    EXPECT_EQ(0, info.code) << info.err;
    std::string line = std::string("\n  format      ") + c.format + " " + c.architecture + "\n";
    EXPECT_NE(std::string::npos, info.out.find(line)) << info.out;
    auto j = nlohmann::json::parse(runTessel({"info", "--json", (dir.path / name).string()}).out);
    EXPECT_EQ(c.format, j["format"]) << name;
    EXPECT_EQ(c.architecture, j["architecture"]) << name;
  }
  if (expected.size() < 2) GTEST_SKIP() << "only this build's files";
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return a["file"] < b["file"]; });
  test::Ran list = runTessel({"list", "--json", dir.path.string()});
  EXPECT_EQ(0, list.code) << list.err;
  nlohmann::json listed = nlohmann::json::parse(list.out), got = nlohmann::json::array();
  for (const auto& p : listed["plugins"])
    got.push_back(
        {{"file", p["file"]}, {"format", p["format"]}, {"architecture", p["architecture"]}});
  EXPECT_EQ(expected, got);
  std::string text = runTessel({"list", dir.path.string()}).out;
  for (const auto& e : expected) {
    std::string file = e["file"], format = e["format"], architecture = e["architecture"];
    std::size_t row = text.find("\n" + file + " ");
    ASSERT_NE(std::string::npos, row) << text;
    std::string line = text.substr(row + 1, text.find('\n', row + 1) - row - 1);
    EXPECT_EQ(format + " " + architecture,
              line.substr(line.size() - format.size() - 1 - architecture.size()))
        << text;
  }
}

TEST(List, ShowsEveryPluginOfAFolder) {
  test::TempDir dir;
  for (const char* f : {"tool_gain", "tool_lines"})
    std::filesystem::copy_file(test::fixture(f), dir.path / test::fixture(f).filename());
  dir.file("notes.txt", "not a plug-in");
  test::Ran r = runTessel({"list", dir.path.string()});
  EXPECT_EQ(0, r.code) << r.err;
  // The file column is as wide as the longest name and two blanks.
  std::string ext = test::libraryExtension();
  std::string fileHead = "FILE" + std::string(ext.size() + 8, ' ');
  EXPECT_EQ(
      fileHead + "IDENTIFIER      NAME                   SIDE   PINS  FORMAT\n" +
          ofThisBuild(
              "tool_gain@EXT@   QEL Test Gain   QEL Test Gain (v0.1)   audio  6     @FORMAT@\n"
              "tool_lines@EXT@  QEL Test Lines  QEL Test Lines (v0.1)  GUI    5     @FORMAT@\n"),
      r.out);
  test::Ran json = runTessel({"list", "--json", dir.path.string()});
  nlohmann::json expected = nlohmann::json::parse(withExtension(R"x({"plugins": [
    {"file": "tool_gain@EXT@", "id": "QEL Test Gain", "name": "QEL Test Gain (v0.1)", "pins": 6, "side": "audio"},
    {"file": "tool_lines@EXT@", "id": "QEL Test Lines", "name": "QEL Test Lines (v0.1)", "pins": 5, "side": "GUI"}
  ]})x"));
  std::string format = thisBuildsFormat();
  for (auto& p : expected["plugins"]) {
    p["format"] = format.substr(0, format.find(' '));
    p["architecture"] = format.substr(format.find(' ') + 1);
  }
  expected["tesselVersion"] = version();
  EXPECT_EQ(expected, nlohmann::json::parse(json.out));
}

TEST(ListAndInfo, ReportUnreadableInputWithExitCode2) {
  test::TempDir dir;
  auto junk = dir.file(std::string("junk") + test::libraryExtension(), "not a plug-in");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{{"info", (dir.path / "missing.so").string()}, "no such plug-in"},
               {{"info", junk.string()}, "junk"},
               {{"list", junk.string()}, "is not a folder"},
               {{"list", dir.path.string()}, "junk"},
               {{"info"}, "PLUGIN is required"},
               {{"frobnicate"}, "no command \"frobnicate\""}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.args[0];
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
}

} // namespace
