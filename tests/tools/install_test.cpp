// `make install` as a packager runs it, into a staging folder (DESTDIR) under a prefix, and the
// installed program run from a folder of the user's: it finds the plug-ins installed beside it,
// and the manual page and the completions are where man and the shells look for them.
#include "tool_run.h"

#include <fstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Install, PutsTheProgramThePlugInsTheManualAndTheCompletionsUnderThePrefix) {
#if defined(_WIN32)
  GTEST_SKIP() << "make install installs the Linux build";
#else
  fs::path build = host::executableDir().parent_path();
  std::string preset = build.filename().string();
  std::error_code ec;
  if (!fs::equivalent(build, fs::path(TESSEL_SOURCE_DIR) / "build" / preset, ec))
    GTEST_SKIP() << build << " is no preset's build folder";
  test::TempDir dir;
  fs::path stage = dir.path / "paquet-é";
  // As a make of its own, not a part of whatever make runs the tests; the build as it is, whose
  // programs these tests run as they go.
  test::Ran made = test::runProgram("/usr/bin/make",
                                    {"-C", TESSEL_SOURCE_DIR, "--no-print-directory", "install",
                                     "DESTDIR=" + stage.string(), "PREFIX=/opt/tessel",
                                     "INSTALL_PRESET=" + preset, "NO_BUILD=1"},
                                    {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}});
  ASSERT_EQ(0, made.code) << made.err << made.out;
  fs::path prefix = stage / "opt" / "tessel";

  // The deliverables, and nothing the tests alone use.
  fs::path plugins = prefix / "lib" / "tessel" / "plugins";
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(plugins, ec))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(test::manifest().size(), files);
  for (const auto& d : test::manifest())
    EXPECT_TRUE(fs::is_regular_file(plugins / (d.name + ".so"))) << d.name;

  // What the shells load is what the program writes.
  struct Written {
    const char* file;
    std::vector<std::string> args;
  } written[] = {{"share/man/man1/tessel.1", {"--man"}},
                 {"share/bash-completion/completions/tessel", {"completions", "bash"}},
                 {"share/zsh/site-functions/_tessel", {"completions", "zsh"}},
                 {"share/fish/vendor_completions.d/tessel.fish", {"completions", "fish"}}};
  for (const auto& w : written)
    EXPECT_EQ(runTessel(w.args).out, contents(prefix / w.file)) << w.file;
  test::Ran man =
      test::runProgram("/usr/bin/man", {"--nh", "--nj", "-l", (prefix / written[0].file).string()},
                       {{"MANWIDTH", "200"}});
  EXPECT_NE(std::string::npos, man.out.find("tessel validate [OPTIONS] [PLUGIN...]")) << man.out;

  // The installed program, from a folder of the user's with a scale in it.
  fs::path tessel = prefix / "bin" / "tessel", home = dir.path / "ailleurs-ü";
  fs::create_directories(home);
  dir.file("ailleurs-ü/gamme-é.scl", "Une quinte et l'octave\n 2\n 3/2\n 2/1\n");
  test::Ran version = test::runProgram(tessel, {"--version"}, {}, home);
  EXPECT_EQ(runTessel({"--version"}).out, version.out);
  test::Ran list = test::runProgram(tessel, {"list"}, {}, home);
  EXPECT_EQ(0, list.code) << list.err;
  for (const auto& d : test::manifest())
    EXPECT_NE(std::string::npos, list.out.find("\n" + d.name + ".so ")) << d.name << list.out;
  test::Ran tuning = test::runProgram(tessel, {"tuning", "gamme-é.scl"}, {}, home);
  EXPECT_EQ(0, tuning.code) << tuning.err;
  EXPECT_EQ("gamme-é.scl: 2 intervals, period 1200.000 cents\n  description: Une quinte et "
            "l'octave\n  1st     701.955 cents\n",
            tuning.out);
  test::Ran validate = test::runProgram(
      tessel, {"validate", "--strictness", "1", "--quiet", "float_adder"}, {}, home);
  EXPECT_EQ(0, validate.code) << validate.err << validate.out;
#endif
}

} // namespace
