// `make install` puts the bundle in PREFIX/lib/lv2, where the hosts find it once LV2_PATH names
// that folder (or it is one of theirs, as /usr/local/lib/lv2 is): installed, it lists and plays
// as the build's bundle does.
#include "lv2_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace tessel::test::lv2 {
namespace {

namespace fs = std::filesystem;

TEST(Lv2Install, PutsTheBundleUnderPrefixLibLv2WhereHostsFindAndPlayIt) {
  fs::path build = bundle().parent_path().parent_path();
  std::error_code ec;
  if (!fs::equivalent(build, fs::path(TESSEL_SOURCE_DIR) / "build" / build.filename(), ec))
    GTEST_SKIP() << build << " is no preset's build folder";
  TempDir dir;
  fs::path stage = dir.path / "stage";
  Ran made = runProgram("/usr/bin/make",
                        {"-C", TESSEL_SOURCE_DIR, "--no-print-directory", "install",
                         "DESTDIR=" + stage.string(), "PREFIX=/opt/tessel",
                         "INSTALL_PRESET=" + build.filename().string(), "NO_BUILD=1"},
                        {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}});
  ASSERT_EQ(0, made.code) << made.err << made.out;
  fs::path lv2 = stage / "opt" / "tessel" / "lib" / "lv2";
  ASSERT_TRUE(fs::is_regular_file(lv2 / "tessel.lv2" / "manifest.ttl"));
  Environment env = {{"LV2_PATH", lv2.string() + ":/usr/lib/lv2"}};

  Ran ls = runProgram("/usr/bin/lv2ls", {}, env);
  std::set<std::string> listed, expected;
  std::istringstream lines(ls.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("urn:tessel:", 0) == 0) listed.insert(line);
  for (const auto& e : offered())
    expected.insert(uriOf(e));
  EXPECT_EQ(expected, listed);

  // The installed crossfade plays what the build's does.
  std::vector<std::vector<float>> in;
  for (int c = 0; c < 3; ++c)
    in.push_back(testSignal(catalog()["deliverables"][0], {{"id", 99}}, c, 4800, 48000));
  writeWav(dir.path / "in.wav", in, 48000);
  std::vector<std::vector<float>> outs;
  for (const Environment& where : {env, hostEnvironment()}) {
    fs::path out = dir.path / ("out" + std::to_string(outs.size()) + ".wav");
    Ran r = runProgram(
        "/usr/bin/lv2apply",
        {"-i", (dir.path / "in.wav").string(), "-o", out.string(), "urn:tessel:crossfade"}, where);
    ASSERT_EQ(0, r.code) << r.err;
    outs.push_back(readWav(out).at(0));
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_NE(std::vector<float>(outs[0].size(), 0.0f), outs[0]);
}

} // namespace
} // namespace tessel::test::lv2
