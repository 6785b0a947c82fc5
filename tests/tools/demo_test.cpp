// `make demo` as a user meets it: scripts/demo run on this build, into a folder of its own, and
// what it leaves there. Linux only, as render and patch are.
#include "tool_run.h"

#if !defined(_WIN32)

#include "core/child_process.h"

#include <fstream>
#include <sstream>

using namespace tessel;

namespace {

namespace fs = std::filesystem;

// The renders the demo makes, in its order.
const char* const renders[] = {"chord",          "melody",
                               "ring",           "audio_osc4-sawtooth",
                               "osc_ctrl-Sine",  "osc_ctrl-Triangle",
                               "osc_ctrl-Saw",   "osc_ctrl-Ramp",
                               "osc_ctrl-Square"};

// Runs scripts/demo with this build as BUILD (its native/bin and native/plugins) and `out` as
// OUT; its exit code.
int runDemo(const fs::path& scratch, const fs::path& out, std::string& said) {
  fs::path build = scratch / "build" / "native";
  fs::create_directories(build);
  fs::create_symlink(test::tesselProgram().parent_path(), build / "bin");
  fs::create_symlink(test::plugin("osc_ctrl").parent_path(), build / "plugins");
  cli::Child child("/bin/bash", {std::string(TESSEL_SOURCE_DIR) + "/scripts/demo",
                                 (scratch / "build").string(), out.string()});
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  for (bool running = true; running;) {
    running = child.running();
    said += child.readOut() + child.readErr();
    if (running && std::chrono::steady_clock::now() > until) {
      child.kill();
      ADD_FAILURE() << "the demo did not finish";
    }
    child.waitFor(std::chrono::milliseconds(20));
  }
  return child.exitCode();
}

// analysis.txt holds every render under its own name, its channels indented beneath it, so
// that five renders of one module are told apart; a patch's channels are measured per segment.
TEST(Demo, TheAnalysisNamesEachRender) {
  test::TempDir dir;
  std::string said;
  ASSERT_EQ(0, runDemo(dir.path, dir.path / "out", said)) << said;
  std::ifstream in(dir.path / "out" / "analysis.txt");
  std::vector<std::string> names;
  std::vector<int> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      names.push_back(line.substr(0, line.find(':')));
      lines.push_back(0);
      continue;
    }
    ASSERT_FALSE(names.empty()) << "a channel before any render's name: " << line;
    ++lines.back();
  }
  ASSERT_EQ(std::vector<std::string>(std::begin(renders), std::end(renders)), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_GE(lines[i], 1) << names[i] << " has no channel";
    EXPECT_TRUE(fs::is_regular_file(dir.path / "out" / (names[i] + ".png"))) << names[i];
  }
  std::stringstream text;
  text << std::ifstream(dir.path / "out" / "analysis.txt").rdbuf();
  EXPECT_NE(std::string::npos,
            text.str().find("\nosc_ctrl-Saw: osc_ctrl's counted Saw at 440 Hz\n  osc_ctrl:Out: "
                            "fundamental 440.000 Hz"))
      << text.str();
  EXPECT_NE(std::string::npos, text.str().find("\n  chord:Out 2: 2 segments, the settings change "
                                               "at 2 s; peak -4.6 dBFS"))
      << text.str();
  EXPECT_NE(std::string::npos, said.find("analysis.txt (every channel, under its render's name)"))
      << said;
}

} // namespace

#endif
