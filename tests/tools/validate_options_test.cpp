// `tessel validate`'s options for module developers and CI, run as a user runs them: the levels,
// repeats and shuffled orders with their seeds, chosen rates and block sizes, logs, the checks in
// the validator's own process, the config file in the current folder with its baseline, and the
// JUnit output against the schema CI servers read.
#include "tool_run.h"

#include "core/child_process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using namespace tessel;
using test::runTessel;

namespace {

namespace fs = std::filesystem;

using test::fixtureArg;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names(const nlohmann::json& plugin) {
  std::vector<std::string> out;
  for (const auto& c : plugin["checks"])
    out.push_back(c["name"]);
  return out;
}

const nlohmann::json& check(const nlohmann::json& plugin, const std::string& name) {
  const nlohmann::json* c = test::checkNamed(plugin, name);
  static const nlohmann::json none;
  EXPECT_TRUE(c) << name << " did not run: " << plugin.dump(2);
  return c ? *c : none;
}

TEST(ValidateOptions, RunsTheChecksOfEachLevelAndNoOthers) {
  nlohmann::json list =
      nlohmann::json::parse(runTessel({"validate", "--list-checks", "--json"}).out);
  for (int level : {1, 3, 5, 10}) {
    nlohmann::json j = test::validateJson(
        {"--seed", "1", "--strictness", std::to_string(level), fixtureArg("tool_gain")}, 0);
    std::vector<std::string> expected;
    for (const auto& c : list["checks"])
      if (c["level"].get<int>() <= level && c["kind"] != "gui") expected.push_back(c["name"]);
    EXPECT_EQ(expected, names(j["plugins"][0])) << "strictness " << level;
  }
  // A filter that names checks of a higher level only says so.
  test::Ran r = runTessel({"validate", "--only", "long-run", fixtureArg("tool_gain")});
  EXPECT_EQ(2, r.code);
  EXPECT_EQ("tessel validate: --only \"long-run\" selects no check at strictness 5 (long-run runs "
            "from strictness 10)\n",
            r.err);
}

TEST(ValidateOptions, GoesThroughTheRatesAndBlockSizesChosen) {
  nlohmann::json j = test::validateJson(
      {"--seed", "2", "--strictness", "10", "--rates", "22050,96000", "--blocks", "7,64", "--only",
       "sample-rates|block-sizes|long-run", fixtureArg("tool_gain")},
      0);
  const nlohmann::json& p = j["plugins"][0];
  EXPECT_EQ("2 block sizes from 7 to 64", check(p, "block-sizes")["reason"]);
  EXPECT_EQ("2 rates from 22050 to 96000 Hz", check(p, "sample-rates")["reason"]);
  EXPECT_EQ("2 rates from 22050 to 96000 Hz, 2 block sizes from 7 to 64, 600 blocks",
            check(p, "long-run")["reason"]);
  // Unchosen, level 10 goes through more of both than the default.
  j = test::validateJson(
      {"--seed", "2", "--only", "sample-rates|block-sizes", fixtureArg("tool_gain")}, 0);
  EXPECT_EQ("35 block sizes from 1 to 4096", check(j["plugins"][0], "block-sizes")["reason"]);
  EXPECT_EQ("11 rates from 8000 to 192000 Hz", check(j["plugins"][0], "sample-rates")["reason"]);
  // The command that repeats a failure chooses the same.
  test::Ran r = runTessel({"validate", "--seed", "9", "--rates", "48000", "--blocks", "64",
                           "--only", "pins-bound", fixtureArg("bad_pin_id")});
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos,
            r.out.find("to repeat the first failure: tessel validate --strictness 5 --seed 9 "
                       "--rates 48000 --blocks 64 " +
                       test::onlyCheck("pins-bound") + " "))
      << r.out;
}

TEST(ValidateOptions, RefusesRatesBlocksAndRepeatsOutOfRangeNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--rates", "44100,x"},
       "--rates takes whole numbers from 1000 to 768000 separated by commas, not \"44100,x\""},
      {{"--rates", "999"}, "--rates takes whole numbers from 1000 to 768000"},
      {{"--rates", "768001"}, "--rates takes whole numbers from 1000 to 768000"},
      {{"--rates", "44100.5"}, "--rates takes whole numbers"},
      {{"--blocks", "0"}, "--blocks takes whole numbers from 1 to 65536"},
      {{"--blocks", "1,,64"}, "--blocks takes whole numbers from 1 to 65536"},
      {{"--blocks", "65537"}, "--blocks takes whole numbers from 1 to 65536"},
      {{"--blocks", "64,64"}, "--blocks names 64 twice"},
      {{"--repeat", "0"}, "--repeat takes a whole number from 1 to 1000, not \"0\""},
      {{"--repeat", "x"}, "--repeat takes a whole number from 1 to 1000"},
      {{"--jobs", "0"}, "--jobs takes a whole number from 1 to 256, not \"0\""},
      {{"--jobs", "257"}, "--jobs takes a whole number from 1 to 256"},
      {{"--jobs", "two"}, "--jobs takes a whole number from 1 to 256"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"validate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(fixtureArg("tool_gain"));
    test::Ran r = runTessel(args);
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_EQ(0u, r.err.find(std::string("tessel validate: ") + c.says)) << r.err;
    EXPECT_EQ("", r.out) << "no check runs";
  }
}

TEST(ValidateOptions, RepeatsWithSeedsOfTheirOwnThatEachRepeatAlone) {
  nlohmann::json j = test::validateJson(
      {"--seed", "77", "--repeat", "3", "--only", "streaming-state", fixtureArg("bad_streaming")},
      1);
  ASSERT_EQ(3u, j["plugins"].size());
  ASSERT_EQ(3u, j["seeds"].size());
  EXPECT_EQ(77, j["seeds"][0]);
  std::set<std::uint64_t> distinct;
  for (int k = 0; k < 3; ++k) {
    const nlohmann::json& p = j["plugins"][k];
    EXPECT_EQ(k + 1, p["repeat"]);
    EXPECT_EQ(j["seeds"][k], p["seed"]);
    distinct.insert(p["seed"].get<std::uint64_t>());
    // The seed a repeat reports repeats it alone: the same fault at the same sample.
    nlohmann::json alone =
        test::validateJson({"--seed", std::to_string(p["seed"].get<std::uint64_t>()), "--only",
                            "streaming-state", fixtureArg("bad_streaming")},
                           1);
    EXPECT_EQ(check(p, "streaming-state")["reason"],
              check(alone["plugins"][0], "streaming-state")["reason"]);
  }
  EXPECT_EQ(3u, distinct.size());
  EXPECT_EQ(3, j["counts"]["failed"]);
  // In text, each repeat says its seed.
  test::Ran r = runTessel(
      {"validate", "--seed", "77", "--repeat", "2", "--only", "^load$", fixtureArg("tool_gain")});
  EXPECT_EQ(0, r.code);
  EXPECT_NE(std::string::npos, r.out.find("repeat 1 of 2, seed 77\n")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("repeat 2 of 2, seed " + std::to_string(j["seeds"][1].get<std::uint64_t>())))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n2 passed, 0 failed\n")) << r.out;
}

TEST(ValidateOptions, ShufflesTheChecksAfterLoadBySeedAndResumesAfterACrash) {
  nlohmann::json plain = test::validateJson({"--seed", "3", fixtureArg("tool_gain")}, 0);
  std::vector<std::string> listed = names(plain["plugins"][0]);
  std::set<std::vector<std::string>> orders;
  for (const char* seed : {"3", "4", "5"}) {
    nlohmann::json a =
        test::validateJson({"--seed", seed, "--random-order", fixtureArg("tool_gain")}, 0);
    nlohmann::json b =
        test::validateJson({"--seed", seed, "--random-order", fixtureArg("tool_gain")}, 0);
    std::vector<std::string> order = names(a["plugins"][0]);
    EXPECT_EQ(order, names(b["plugins"][0])) << "the seed fixes the order";
    // The file checks and "load" keep their places; the rest are the same checks.
    EXPECT_TRUE(std::equal(listed.begin(), listed.begin() + 4, order.begin())) << seed;
    EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
              std::multiset<std::string>(order.begin(), order.end()));
    orders.insert(order);
  }
  EXPECT_EQ(3u, orders.size()) << "three seeds, three orders";
  EXPECT_EQ(0u, orders.count(listed));
  // A crash in the middle of a shuffled run costs that check; the next child runs the rest.
  nlohmann::json crash = test::validateJson(
      {"--seed", "4", "--random-order", "--timeout", "30", fixtureArg("bad_crash")}, 1);
  std::vector<std::string> ran = names(crash["plugins"][0]);
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
            std::multiset<std::string>(ran.begin(), ran.end()));
  EXPECT_EQ("failed", check(crash["plugins"][0], "special-values")["status"]);
  EXPECT_EQ(names(test::validateJson({"--seed", "4", "--random-order", fixtureArg("tool_gain")},
                                     0)["plugins"][0]),
            ran)
      << "the same order as a plug-in that does not crash";
}

TEST(ValidateOptions, KeepsALogPerPluginWithWhatTheChildrenPrinted) {
  test::TempDir dir;
  const fs::path logs = dir.path / "logs \xc3\xbc"; // made by the validator, a name in UTF-8
  test::Ran r =
      runTessel({"validate", "--seed", "5", "--timeout", "30", "--only", "special-values",
                 "--log-dir", logs.u8string(), fixtureArg("bad_forge"), fixtureArg("tool_gain")},
                {{"TESSEL_FORGE_OUT", "printed by the plug-in"}});
  EXPECT_EQ(1, r.code) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(logs))
    files.push_back(e.path().filename().u8string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{test::withExtension("bad_forge@EXT@.log"),
                                      test::withExtension("tool_gain@EXT@.log")}),
            files);
  std::string forge = read(logs / test::withExtension("bad_forge@EXT@.log"));
  EXPECT_NE(std::string::npos, forge.find("printed by the plug-in")) << forge;
  EXPECT_NE(std::string::npos, forge.find("== child 2: tessel validate-child ")) << forge;
  EXPECT_NE(std::string::npos, forge.find("  failed   special-values        crashed")) << forge;
  std::string gain = read(logs / test::withExtension("tool_gain@EXT@.log"));
  EXPECT_NE(std::string::npos, gain.find("  passed   special-values")) << gain;
  EXPECT_EQ(std::string::npos, gain.find("printed by the plug-in")) << gain;
  // A file where the folder should be.
  auto plain = dir.file("plain", "x");
  r = runTessel({"validate", "--log-dir", plain.string(), fixtureArg("tool_gain")});
  EXPECT_EQ(2, r.code);
  EXPECT_EQ("tessel validate: --log-dir " + plain.string() + ": not a folder that can be made\n",
            r.err);
}

TEST(ValidateOptions, RunsTheChecksInItsOwnProcessWithTheSameResults) {
  std::vector<std::string> args = {"--seed",
                                   "6",
                                   "--skip",
                                   "denormals|create-release",
                                   fixtureArg("tool_gain"),
                                   fixtureArg("tool_lines")};
  nlohmann::json children = test::validateJson(args, 0);
  args.insert(args.begin(), "--in-process");
  // The loader's garbage files go with the run here too.
  test::TempDir temp;
#if defined(_WIN32)
  test::Environment tempVars = {{"TMP", temp.path.string()}, {"TEMP", temp.path.string()}};
#else
  test::Environment tempVars = {{"TMPDIR", temp.path.string()}};
#endif
  nlohmann::json here = test::validateJson(args, 0, tempVars);
  EXPECT_TRUE(fs::is_empty(temp.path));
  ASSERT_EQ(2u, here["plugins"].size());
  for (int k : {0, 1}) {
    const nlohmann::json &a = children["plugins"][k]["checks"], &b = here["plugins"][k]["checks"];
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]["name"], b[i]["name"]);
      EXPECT_EQ(a[i]["status"], b[i]["status"]) << a[i]["name"];
      EXPECT_EQ(a[i]["reason"], b[i]["reason"]) << a[i]["name"];
    }
  }
#if !defined(_WIN32)
  // No child takes the crash: it ends the validator, as it would under a debugger.
  test::Ran r = runTessel({"validate", "--in-process", "--seed", "5", "--only", "special-values",
                           fixtureArg("bad_crash")});
  EXPECT_NE("exit code 0", r.ending);
  EXPECT_EQ(std::string::npos, r.out.find(" passed, ")) << "the run ended: " << r.out;
#endif
}

// A config file with the baseline: the known warning counted apart, an entry no longer met told.
const char* projectConfig = R"(# the project's validation
seed = 1
only = "^factory-other-side$|^load$"
known = ["gui_probe:factory-other-side", "tool_gain:factory-other-side"]
)";

TEST(ValidateOptions, TakesItsConfigFromTheCurrentFolderWithTheCommandLineOverIt) {
  test::TempDir dir;
  dir.file("tessel.toml", projectConfig);
  test::Ran r =
      runTessel({"validate", fixtureArg("gui_probe"), fixtureArg("tool_gain")}, {}, dir.path);
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(0u, r.out.find("options from tessel.toml where the command line gives none\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find(", strictness 5, seed 1\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  known    factory-other-side    the factory also"))
      << r.out;
  EXPECT_NE(
      std::string::npos,
      r.out.find(
          "\nthe baseline's tool_gain:factory-other-side did not warn in this run: it can leave "
          "the baseline\n3 passed, 0 failed, 1 known\n"))
      << r.out;
  // A known warning fails nothing, even as an error; the command line's seed and filter win.
  nlohmann::json j =
      test::validateJson({"--warnings-as-errors", "--seed", "8", "--only", "factory|instance",
                          fixtureArg("gui_probe"), fixtureArg("tool_gain")},
                         0, {}, dir.path);
  EXPECT_EQ(8, j["seed"]);
  EXPECT_EQ("known", check(j["plugins"][0], "factory-other-side")["status"]);
  EXPECT_EQ("passed", check(j["plugins"][0], "instance")["status"]);
  EXPECT_EQ(1, j["counts"]["known"]);
  EXPECT_EQ(0, j["counts"]["warnings"]);
  EXPECT_EQ("tessel.toml", j["config"]);
  // The plug-ins too may come from it, in TOML's literal strings, which take any path.
  dir.file("tessel.toml", "plugins = ['" + fixtureArg("tool_gain") + "']\nonly = \"^load$\"\n");
  j = test::validateJson({}, 0, {}, dir.path);
  ASSERT_EQ(1u, j["plugins"].size());
  EXPECT_EQ((std::vector<std::string>{"load"}), names(j["plugins"][0]));
  // Without the baseline entry the same warning fails.
  dir.file("tessel.toml", "seed = 1\nonly = \"^factory-other-side$\"\n");
  j = test::validateJson({"--warnings-as-errors", fixtureArg("gui_probe")}, 1, {}, dir.path);
  EXPECT_EQ("failed", check(j["plugins"][0], "factory-other-side")["status"]);
}

TEST(ValidateOptions, NeverHidesAFailureBehindTheBaseline) {
  test::TempDir dir;
  auto config = dir.file("ci \xc3\xa9.toml", "known = [\"bad_pin_id:pins-bound\"]\nseed = 9\n");
  nlohmann::json j = test::validateJson(
      {"--config", config.u8string(), "--only", "pins-bound", fixtureArg("bad_pin_id")}, 1);
  EXPECT_EQ("failed", check(j["plugins"][0], "pins-bound")["status"]);
  EXPECT_EQ(0, j["counts"]["known"]);
}

// A list of `n` whole numbers from `first` on, as TOML writes it.
std::string numbers(int first, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i)
    out += (i ? ", " : "") + std::to_string(first + i);
  return out + "]";
}

TEST(ValidateOptions, RefusesABadConfigNamingTheFileTheLineAndTheKey) {
  test::TempDir dir;
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"seed = 1\nstrictness = \n", "tessel.toml, line 2 (\"strictness =\"): "},
      {"only = \"unclosed\n", "tessel.toml, line 1 (\"only = \"unclosed\"): "},
      {"strictnes = 5\n",
       "tessel.toml, line 1: no option \"strictnes\"; did you mean \"strictness\"?"},
      {"\n[validate]\nseed = 1\n", "tessel.toml, line 2: no option \"validate\""},
      {"strictness = \"5\"\n", "tessel.toml, line 1: strictness takes a whole number, not text"},
      {"quiet = 1\n", "tessel.toml, line 1: quiet takes true or false, not a whole number"},
      {"rates = \"44100\"\n", "tessel.toml, line 1: rates takes a list of whole numbers"},
      {"known = [\"a:factory\", 3]\n", "tessel.toml, line 1: known takes a list of texts"},
      {"\n\nstrictness = 11\n",
       "strictness (tessel.toml, line 3) takes a whole number from 1 to 10"},
      {"blocks = [0]\n", "blocks (tessel.toml, line 1) takes whole numbers from 1 to 65536"},
      {"known = [\"factory\"]\n", "known (tessel.toml, line 1) takes PLUGIN:CHECK"},
      {"known = [\"x:nothing\"]\n", "known (tessel.toml, line 1): \"x:nothing\" names no check"},
      // A zero would cut the path where the system reads it: another file than the one written.
      {"plugins = [\"gain.so\\u0000.txt\"]\n", "tessel.toml, line 1: plugins holds a zero "
                                               "character (\\u0000), which no path or option can"},
      {"\njunit = \"r\\u0000.xml\"\n",
       "tessel.toml, line 2: junit holds a zero character (\\u0000), which no path or option can"},
      {"log-dir = \"\\u0000\"\n", "tessel.toml, line 1: log-dir holds a zero character (\\u0000), "
                                  "which no path or option can"},
      // What the file says is shown, never obeyed, by the terminal.
      {"\"\\u001b[2J\\u0007\" = 5\n", "tessel.toml, line 1: no option \"\\x1b[2J\\x07\""},
      // Lists the checks' command lines could not carry, and a file too large told by its size.
      {"rates = " + numbers(1000, 30000) + "\n",
       "rates (tessel.toml, line 1) lists 30000 values; it takes at most 256"},
      {"\nblocks = " + numbers(1, 257) + "\n",
       "blocks (tessel.toml, line 2) lists 257 values; it takes at most 256"},
      {"seed = 1\n" + std::string(1677722, '#') + "\n",
       "tessel.toml is 1.6 MiB; the config file may be at most 1 MiB"},
      {"seed = 1\n" + std::string(1048568, '#') + "\n",
       "tessel.toml is 1048578 bytes; the config file may be at most 1 MiB"},
  };
  for (const auto& c : cases) {
    dir.file("tessel.toml", c.text);
    const std::string shown = c.text.substr(0, 80);
    test::Ran r = runTessel({"validate", fixtureArg("tool_gain")}, {}, dir.path);
    EXPECT_EQ(2, r.code) << shown;
    EXPECT_EQ(0u, r.err.find("tessel validate: " + c.says)) << shown << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ("", r.out);
  }
  // As many values as the checks take run.
  dir.file("tessel.toml", "rates = " + numbers(1000, 256) + "\n");
  test::Ran most =
      runTessel({"validate", "--only", "^load$", fixtureArg("tool_gain")}, {}, dir.path);
  EXPECT_EQ(0, most.code) << most.err;
  // An empty list leaves the option unset: here, no plug-in is named.
  dir.file("tessel.toml", "plugins = []\n");
  test::Ran empty = runTessel({"validate"}, {}, dir.path);
  EXPECT_EQ(2, empty.code);
  EXPECT_EQ("tessel validate: name at least one plug-in\n", empty.err);
  // A config file named and missing is an error; none in the folder is no config.
  test::Ran r =
      runTessel({"validate", "--config", "none.toml", fixtureArg("tool_gain")}, {}, dir.path);
  EXPECT_EQ(2, r.code);
  EXPECT_EQ("tessel validate: --config none.toml: no such file\n", r.err);
  fs::remove(dir.path / "tessel.toml");
  r = runTessel({"validate", "--seed", "1", "--only", "^load$", fixtureArg("tool_gain")}, {},
                dir.path);
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("options from")) << r.out;
}

#if !defined(_WIN32)
// A corpus entry the validator cannot read is the corpus's fault, named, and no plug-in's failure.
TEST(ValidateOptions, RefusesACorpusEntryThatCannotBeReadNamingIt) {
  test::TempDir dir;
  const fs::path corpus = dir.path / "corpus";
  fs::create_directories(corpus / "deep");
  fs::copy_file(test::tuningCorpus() / "scl" / "12-ET-P5.scl", corpus / "12-ET-P5.scl");
  // A link that is no tuning file by its name is passed over, whatever it leads to.
  fs::create_symlink("notes", corpus / "notes");
  struct Case {
    fs::path loop;
  } cases[] = {{corpus / "loop.scl"}, {corpus / "deep" / "loop \xc3\xa9.kbm"}};
  for (const auto& c : cases) {
    fs::create_symlink(c.loop.filename(), c.loop);
    test::Ran r = runTessel({"validate", "--corpus", corpus.string(), "--only", "^gui-files$",
                             fixtureArg("tool_lines")});
    EXPECT_EQ(2, r.code) << r.out;
    EXPECT_EQ("tessel validate: --corpus " + corpus.string() + ": " + c.loop.string() +
                  " cannot be read (Too many levels of symbolic links); remove it or give "
                  "another folder\n",
              r.err);
    EXPECT_EQ("", r.out) << "no check runs";
    fs::remove(c.loop);
  }
  nlohmann::json j = test::validateJson(
      {"--corpus", corpus.string(), "--only", "^gui-files$", fixtureArg("tool_lines")}, 0);
  const nlohmann::json& files = check(j["plugins"][0], "gui-files");
  EXPECT_EQ("passed", files["status"]) << files.dump();
}
#endif

TEST(ValidateOptions, HasEveryOptionInTheReadme) {
  std::string readme = read(TESSEL_SOURCE_DIR "/README.md");
  std::istringstream help(runTessel({"validate", "--help"}).out);
  int options = 0;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    std::string option = line.substr(2, line.find(' ', 2) - 2);
    ++options;
    EXPECT_NE(std::string::npos, readme.find("| `" + option)) << option;
  }
  EXPECT_LE(18, options);
}

#if !defined(_WIN32)
// xmllint, a Linux program, checks the JUnit file against the schema in tests/schemas.
int xmllint(const fs::path& file, std::string& said) {
  cli::Child lint(TESSEL_XMLLINT, {"--noout", "--schema",
                                   TESSEL_SOURCE_DIR "/tests/schemas/junit.xsd", file.string()});
  while (lint.running())
    said += lint.readErr() + lint.readOut(), lint.waitFor(std::chrono::milliseconds(5));
  said += lint.readErr() + lint.readOut();
  return lint.exitCode();
}
#endif

TEST(ValidateOptions, WritesJUnitXmlThatTheSchemaOfCIServersTakes) {
#if defined(_WIN32)
  GTEST_SKIP() << "xmllint runs natively";
#else
  test::TempDir dir;
  const fs::path file = dir.path / "r\xc3\xa9sults.xml";
  // A pass, a failure, a skip and a warning, over two repeats.
  nlohmann::json j =
      test::validateJson({"--seed", "4", "--repeat", "2", "--junit", file.string(), "--only",
                          "pins-bound|gui-files|^factory-other-side$", fixtureArg("bad_pin_id"),
                          fixtureArg("tool_lines"), fixtureArg("gui_probe")},
                         1);
  for (const char* count : {"passed", "failed", "skipped", "warnings"})
    EXPECT_LT(0, j["counts"][count]) << count;
  std::string said;
  EXPECT_EQ(0, xmllint(file, said)) << said << read(file);
  // The schema bites: a testcase without its name, a suite without its count.
  std::string text = read(file);
  std::string nameless = text, countless = text;
  nameless.replace(nameless.find(" name=", nameless.find("<testcase ")), 6, " nome=");
  std::size_t suite = countless.find("<testsuite ");
  countless.replace(countless.find(" tests=", suite), 7, " tasts=");
  for (const std::string& broken : {nameless, countless}) {
    std::ofstream(dir.path / "broken.xml", std::ios::binary) << broken;
    said.clear();
    EXPECT_NE(0, xmllint(dir.path / "broken.xml", said));
    EXPECT_NE(std::string::npos, said.find("fails to validate")) << said;
  }
#endif
}

} // namespace

namespace {

// What a plug-in prints reaches the report escaped for each place it goes: a terminal shows its
// control characters and never obeys them, JSON escapes them its own way, and the JUnit file
// holds no character XML 1.0 forbids.
TEST(ValidateOptions, EscapesWhatAPluginPrintsForTheTerminalJsonAndXml) {
  // Sets the terminal's title and clears its screen; beyond ASCII where the Windows runtime
  // would not pass it through getenv as it is: two noncharacters and a C1 control sequence.
#if defined(_WIN32)
  const std::string says = "\x1b]0;owned\x07\x1b[2J end";
  const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J end";
#else
  const std::string says = "\x1b]0;owned\x07\x1b[2J \xEF\xBF\xBE\xEF\xBF\xBF \xC2\x9B"
                           "1m end";
  const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J \xEF\xBF\xBE\xEF\xBF\xBF \\u009b1m end";
#endif
  const test::Environment env = {{"TESSEL_CRASH_SAYS", says}};
  test::TempDir dir;
  const fs::path junit = dir.path / "r\xc3\xa9sults.xml";
  const std::vector<std::string> args = {
      "--seed", "5", "--timeout", "30", "--only", "^special-values$", fixtureArg("bad_crash")};
  std::vector<std::string> text = {"validate", "--junit", junit.u8string()};
  text.insert(text.end(), args.begin(), args.end());
  test::Ran r = runTessel(text, env);
  EXPECT_EQ(1, r.code) << r.err;
  for (const std::string& printed : {r.out, r.err})
    for (char c : {'\x1b', '\x07'})
      EXPECT_EQ(std::string::npos, printed.find(c)) << printed;
  EXPECT_EQ(std::string::npos, r.out.find("\xC2\x9B")) << r.out;
  // What the plug-in printed ends the reason (a sanitizer's word on the crash may follow it).
  EXPECT_NE(std::string::npos, r.out.find(": " + shown)) << r.out;

  nlohmann::json j = test::validateJson(args, 1, env);
  const nlohmann::json* failed = test::failedCheck(j["plugins"][0], "special-values");
  ASSERT_NE(nullptr, failed) << j.dump(1);
  const std::string reason = (*failed)["reason"];
  EXPECT_NE(std::string::npos, reason.find(": " + says)) << reason;

  const std::string xml = read(junit);
  EXPECT_NE(std::string::npos, xml.find("\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2J")) << xml;
  for (const char* forbidden : {"\x1b", "\x07", "\xEF\xBF\xBE", "\xEF\xBF\xBF"})
    EXPECT_EQ(std::string::npos, xml.find(forbidden)) << xml;
#if !defined(_WIN32)
  std::string said;
  EXPECT_EQ(0, xmllint(junit, said)) << said << xml;
#endif
}

} // namespace
