// The program as a user meets it in the unzipped release: in a folder of its own, the plug-ins
// and the project's baseline beside it, run from that folder on the names and files there.
#include "tool_run.h"

#include <sstream>

using namespace tessel;

namespace fs = std::filesystem;

namespace {

// A folder holding a copy of the program and of the plug-ins named.
fs::path unzipped(const test::TempDir& dir, const std::vector<std::string>& plugins) {
  fs::path program = dir.path / test::tesselProgram().filename();
  fs::copy_file(test::tesselProgram(), program);
  for (const auto& p : plugins)
    fs::copy_file(test::plugin(p), dir.path / test::plugin(p).filename());
  return program;
}

std::string lastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  return text.substr(text.rfind('\n', end) + 1, end - text.rfind('\n', end));
}

// Names the shipped plug-ins and a scale beside it, and checks them all with the baseline that
// comes with them: the project's findings by design are known there, as they are here.
TEST(Unzipped, FindsThePlugInsBesideTheProgramAndReadsTheShippedBaseline) {
  const std::vector<std::string> shipped = {"audio_osc4", "osc_ctrl", "scala_load", "streaming"};
  test::TempDir dir;
  fs::path program = unzipped(dir, shipped);
  fs::copy_file(test::sourceFile("tessel.toml"), dir.path / "tessel.toml");
  dir.file("quarter.scl", "! quarter.scl\n!\nA few intervals\n 4\n!\n 150.0\n 3/2\n 900.5\n 2/1\n");

  test::Ran list = test::runProgram(program, {"list"}, {}, dir.path);
  EXPECT_EQ(0, list.code) << list.err;
  std::istringstream rows(list.out);
  std::string row;
  std::getline(rows, row); // the header
  for (const auto& p : shipped) {
    ASSERT_TRUE(std::getline(rows, row)) << list.out;
    EXPECT_EQ(0u, row.find(p + test::libraryExtension() + " ")) << list.out;
  }
  EXPECT_FALSE(std::getline(rows, row)) << list.out;

  // The same answers as the build's program gives from its own plug-ins.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"info", "osc_ctrl"}, {"tuning", "quarter.scl"}}) {
    test::Ran there = test::runProgram(program, args, {}, dir.path);
    EXPECT_EQ(0, there.code) << args[0] << ": " << there.err;
    test::Ran here = test::runTessel(args, {}, dir.path);
    ASSERT_EQ(0, here.code) << args[0] << ": " << here.err;
    EXPECT_EQ(here.out, there.out) << args[0];
  }

  test::Ran validate = test::runProgram(program, {"validate", "."}, {}, dir.path);
  EXPECT_EQ(0, validate.code) << validate.err << validate.out;
  EXPECT_EQ(0u, validate.out.find("options from tessel.toml where the command line gives none\n"))
      << validate.out;
  for (const char* known : {"  known    sleep-streaming ", "  known    never-sleeps "})
    EXPECT_NE(std::string::npos, validate.out.find(known)) << validate.out;
  // The denormals check times the processor as much as the module, so it may warn on a busy one.
  std::istringstream lines(validate.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  warning  ", 0) == 0) {
      EXPECT_EQ(11u, line.find("denormals ")) << line;
    }
  }
  std::string last = lastLine(validate.out);
  EXPECT_NE(std::string::npos, last.find(" passed, 0 failed")) << validate.out;
  EXPECT_EQ(last.size() - 9, last.rfind(", 2 known")) << validate.out;
}

// A program alone, as when it was copied away from the plug-ins, says where it looked.
TEST(Unzipped, SaysWhereItLookedWhenNoPlugInIsBesideIt) {
  test::TempDir dir;
  fs::path program = unzipped(dir, {});
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"list"}, "tessel list: no plug-ins beside the program in "},
      {{"info", "osc_ctrl"}, "tessel info: osc_ctrl: no such plug-in file or deliverable\n"},
  };
  for (const auto& c : cases) {
    test::Ran r = test::runProgram(program, c.args, {}, dir.path);
    EXPECT_EQ(2, r.code) << c.args[0];
    EXPECT_EQ(0u, r.err.find(c.says)) << r.err;
  }
}

} // namespace
