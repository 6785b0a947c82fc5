// `tessel tuning`: a tuning file read through a loader's GUI interface, on the tool's own loader
// fixture and, where they are built, on the two tuning loaders.
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::runTessel;

namespace {

TEST(Tuning, ShowsWhatALoaderPutOnItsPins) {
  test::TempDir dir;
  auto file = dir.file("three.scl", "first line\nsecond\nthird");
  test::Ran r =
      runTessel({"tuning", file.string(), "--plugin", test::fixture("tool_lines").string()});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(file.string() + ":\n  0  PM Filename: \"" + file.string() + "\"\n  1  Filename: \"" +
                file.string() +
                "\"\n  2  Lines: 3\n  3  First Line: \"first line\"\n  4  Activate: true\n",
            r.out);
  test::Ran j = runTessel(
      {"tuning", "--json", file.string(), "--plugin", test::fixture("tool_lines").string()});
  auto pins = nlohmann::json::parse(j.out)["pins"];
  EXPECT_EQ("3", pins[2]["value"]);
}

TEST(Tuning, ReadsScalesAndKeyboardMapsWithTheirLoaders) {
  if (!std::filesystem::exists(test::plugin("scala_load")) ||
      !std::filesystem::exists(test::plugin("kbm_load")))
    GTEST_SKIP() << "the tuning loaders are not built";
  test::TempDir dir;
  std::string scale = "! quarter.scl\n!\nA few intervals\n 4\n!\n 150.0\n 3/2\n 900.5\n 2/1\n";
  auto scl = dir.file("quarter.scl", scale);
  test::Ran r = runTessel({"tuning", scl.string()});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ(scl.string() +
                ": 4 intervals, period 1200.000 cents\n"
                "  1st     150.000 cents\n  2nd     701.955 cents\n  3rd     900.500 cents\n",
            r.out);
  auto kbm = dir.file("map.kbm", "! a map\n4\n0\n127\n60\n69\n440.0\n12\n0\nx\n4\n7\n");
  test::Ran k = runTessel({"tuning", "--json", kbm.string()});
  EXPECT_EQ(0, k.code) << k.err;
  auto j = nlohmann::json::parse(k.out);
  EXPECT_EQ(4, j["size"]);
  EXPECT_EQ(60, j["startNote"]);
  EXPECT_EQ(69, j["referenceNote"]);
  EXPECT_EQ(440.0, j["referenceFrequency"]);
  EXPECT_EQ(12, j["octaveDegree"]);
  EXPECT_EQ(nlohmann::json::parse("[0, null, 4, 7]"), j["map"]);
  // The loaders come from the modules' facts, scales first, as the help names them.
  test::Ran help = runTessel({"tuning", "--help"});
  EXPECT_NE(std::string::npos, help.out.find("The loader to use (default: scala_load or kbm_load)"))
      << help.out;
}

TEST(Tuning, RefusesWhatItCannotRead) {
  test::TempDir dir;
  auto text = dir.file("notes.txt", "x");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{{"tuning", (dir.path / "missing.scl").string()}, "no such file"},
               {{"tuning", text.string()}, "neither .scl nor .kbm"},
               {{"tuning", text.string(), "--plugin", test::fixture("tool_gain").string()},
                "no file loader"}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
}

} // namespace
