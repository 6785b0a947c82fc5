// Every JSON document the program prints says which version of it printed it: the version
// `tessel --version` gives, so that a report kept or passed on can be told apart from another's.
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::runTessel;

namespace {

TEST(Documents, NameTheVersionOfTheProgramThatPrintedThem) {
  test::TempDir dir;
  std::string version = runTessel({"--version"}).out;
  version.erase(version.find('\n'));
  ASSERT_FALSE(version.empty());
  std::string lines = dir.file("three.txt", "first line\nsecond\nthird").string();
  std::string scale = dir.file("quarter.scl", "! q\n!\nA few\n 2\n!\n 150.0\n 2/1\n").string();
  std::string wav = (dir.path / "a.wav").string();
  std::string gain = test::fixtureArg("tool_gain"), loader = test::fixture("tool_lines").string();
  std::filesystem::create_directory(dir.path / "plugins");
  std::filesystem::copy_file(test::fixture("tool_gain"),
                             dir.path / "plugins" / test::fixture("tool_gain").filename());
  const std::vector<std::vector<std::string>> commands = {
    {"list", "--json", (dir.path / "plugins").string()},
    {"info", "--json", gain},
    {"validate", "--json", "--strictness", "1", "--only", "^load$", gain},
    {"validate", "--list-checks", "--json"},
    {"tuning", "--json", lines, "--plugin", loader},
    {"tuning", scale, "--table", "--json"},
#if !defined(_WIN32)
    // In this order: the second reads what the first wrote.
    {"render", gain, "--seconds", "0.1", "-o", wav, "--analyze", "--json"},
    {"analyze", wav, "--json"},
#endif
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    test::Ran r = runTessel(args);
    EXPECT_EQ(0, r.code) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(version, j["tesselVersion"]) << r.out.substr(0, 200);
  }
}

} // namespace
