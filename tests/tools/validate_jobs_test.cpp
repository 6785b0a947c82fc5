// `tessel validate --jobs N`: plug-ins validated side by side, reported as if one after another.
#include "tool_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

using namespace tessel;
using test::fixtureArg;
using test::runTessel;

namespace {

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a run measured rather than found: how long each check and suite took.
std::string withoutTimes(const std::string& text) {
  static const std::regex json(R"("milliseconds": [-+.0-9e]+)"), xml(R"( time="[^"]*")");
  return std::regex_replace(std::regex_replace(text, json, R"("milliseconds": 0)"), xml, "");
}

struct Outputs {
  int code;
  std::string text, json, junit;
  std::vector<std::string> logs; // the names of the files of --log-dir
};

// The plug-ins of every outcome at once: passes, a failure, a crash, a hang, a checked build's
// stops, two repeats; in a folder of its own, with no config file, that takes the logs and the
// JUnit file.
Outputs run(const std::string& jobs) {
  test::TempDir dir;
  std::vector<std::string> args = {
      "validate",
      "--jobs",
      jobs,
      "--seed",
      "21",
      "--repeat",
      "2",
      "--timeout",
      "4",
      "--only",
      "^(load|pins-bound|special-values|determinism|streaming-state|rule-breaking-.*)$",
      "--log-dir",
      dir.path.string(),
      fixtureArg("tool_gain"),
      fixtureArg("bad_crash"),
      fixtureArg("bad_hang"),
      fixtureArg("bad_streaming"),
      "float_adder",
      fixtureArg("tool_lines")};
  Outputs o;
  std::vector<std::string> junit = args;
  junit.insert(junit.begin() + 1, {"--junit", (dir.path / "junit.xml").string()});
  test::Ran text = runTessel(junit, {}, dir.path);
  o.code = text.code;
  o.text = text.out;
  o.junit = withoutTimes(read(dir.path / "junit.xml"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    o.logs.push_back(e.path().filename().string());
  std::sort(o.logs.begin(), o.logs.end());
  std::vector<std::string> json = args;
  json.insert(json.begin() + 1, "--json");
  o.json = withoutTimes(runTessel(json, {}, dir.path).out);
  return o;
}

TEST(ValidateJobs, ReportsInTheSameOrderAndBytesWhateverTheJobs) {
  Outputs one = run("1"), eight = run("8");
  EXPECT_EQ(1, one.code) << one.text;
  EXPECT_EQ(one.code, eight.code);
  EXPECT_EQ(one.text, eight.text);
  EXPECT_EQ(one.json, eight.json);
  EXPECT_EQ(one.junit, eight.junit);
  EXPECT_EQ(one.logs, eight.logs);
  EXPECT_NE(one.logs.end(), std::find(one.logs.begin(), one.logs.end(),
                                      test::withExtension("bad_crash@EXT@") + ".log"));
  // The run found what it should, so that the comparison compares something.
  for (const char* found : {"crashed (", "hangs: ", "expected stop", "repeat 2 of 2"})
    EXPECT_NE(std::string::npos, one.text.find(found)) << found << "\n" << one.text;
}

} // namespace
