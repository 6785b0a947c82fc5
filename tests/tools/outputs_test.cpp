// What the program writes, at its limits and when a write fails part-way (a file size limit
// stands in for a full disk): a run that cannot finish its files leaves the earlier ones as they
// were and nothing beside them, and says which file it could not write. Linux only, as the audio
// file support is.
#include "tool_run.h"

#if !defined(_WIN32)

#include <fstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The image height a PNG's header gives.
std::uint32_t pngHeight(const fs::path& p) {
  std::string s = readAll(p);
  if (s.size() < 24 || s.compare(12, 4, "IHDR") != 0) return 0;
  std::uint32_t h = 0;
  for (int i = 20; i < 24; ++i)
    h = h << 8 | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
  return h;
}

// A patch of one gain whose Out is every channel, `n` times.
std::string patchOf(int n) {
  std::string outputs;
  for (int i = 0; i < n; ++i)
    outputs += std::string(i ? ", " : "") + "\"a:Out\"";
  return R"({"seconds": 0.02, "modules": {"a": {"plugin": "tool_gain",
             "set": {"In": "sine:440"}}}, "outputs": [)" +
         outputs + "]}";
}

TEST(Outputs, APlotShowsSixtyFourChannelsAndNoMore) {
  test::TempDir dir;
  std::string plugins = test::fixture("tool_gain").parent_path().string();
  for (int n : {64, 65}) {
    SCOPED_TRACE(n);
    fs::path patch = dir.file("p" + std::to_string(n) + ".json", patchOf(n));
    fs::path wav = dir.path / ("p" + std::to_string(n) + ".wav"), png = dir.path / "p.png";
    test::Ran r = runTessel({"patch", patch.string(), "-o", wav.string(), "--plot", png.string(),
                             "--plugins", plugins});
    if (n == 64) {
      ASSERT_EQ(0, r.code) << r.err;
      EXPECT_EQ(36u + 290u * 64, pngHeight(png)) << "a row per channel under the title";
      fs::remove(png);
    } else {
      EXPECT_EQ(2, r.code);
      EXPECT_NE(std::string::npos,
                r.err.find("65 outputs; a plot shows at most 64 channels: name fewer outputs or "
                           "leave out --plot"))
          << r.err;
      EXPECT_FALSE(fs::exists(wav));
      // The same channels in a file, analysed: a plot of them is refused, the numbers are not.
      r = runTessel({"patch", patch.string(), "-o", wav.string(), "--plugins", plugins});
      ASSERT_EQ(0, r.code) << r.err;
    }
    EXPECT_FALSE(fs::exists(png));
  }
  struct Case {
    const char* wav;
    int code;
    const char* says;
  } cases[] = {{"p64.wav", 0, "channel 64: fundamental 440"},
               {"p65.wav", 2, "65 channels; a plot shows at most 64: leave out --plot"}};
  for (const auto& c : cases) {
    fs::path png = dir.path / "a.png";
    test::Ran r = runTessel({"analyze", (dir.path / c.wav).string(), "--plot", png.string()});
    EXPECT_EQ(c.code, r.code) << c.wav << ": " << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.says)) << c.wav << ": " << r.out << r.err;
    EXPECT_EQ(c.code == 0 ? 36u + 290u * 64 : 0u, pngHeight(png)) << c.wav;
    fs::remove(png);
  }
}

TEST(Outputs, AWriteThatFailsPartWayLeavesTheEarlierFiles) {
  test::TempDir dir;
  const std::string gain = test::fixture("tool_gain").string();
  const std::string plugins = test::fixture("tool_gain").parent_path().string();
  const std::string wav = (dir.path / "take.wav").string(), png = (dir.path / "take.png").string(),
                    xml = (dir.path / "take.xml").string();
  fs::path sound = dir.file("sound.wav", "");
  ASSERT_EQ(0, runTessel({"render", gain, "--seconds", "1", "-o", sound.string()}).code);
  fs::path patch = dir.file("one.json", patchOf(1));
  // 16 KiB: more than 0.02 s of one channel (4 KiB), less than one second (188 KiB), a plot
  // (about 40 KiB) or a JUnit report of six runs of every check (20 KiB).
  const std::uintmax_t limit = 16384;
  struct Case {
    std::vector<std::string> args;
    std::string unwritten; // the file the message names
  } cases[] = {
      {{"render", gain, "--seconds", "1", "-o", wav}, wav},
      {{"render", gain, "--seconds", "1", "-o", wav, "--plot", png}, wav},
      {{"render", gain, "--seconds", "0.02", "-o", wav, "--plot", png}, png},
      {{"patch", patch.string(), "--plugins", plugins, "--seconds", "1", "-o", wav, "--plot", png},
       wav},
      {{"patch", patch.string(), "--plugins", plugins, "-o", wav, "--plot", png}, png},
      {{"analyze", sound.string(), "--plot", png}, png},
      {{"validate", "--seed", "1", "--repeat", "3", "--junit", xml, gain, gain}, xml},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += fs::path(a).filename().string() + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> before = {"one.json", "sound.wav"};
    for (const auto& [path, text] : {std::pair<std::string, std::string>{wav, "an earlier take"},
                                     {png, "an earlier plot"},
                                     {xml, "an earlier report"}}) {
      std::ofstream(path, std::ios::binary) << text;
      before.push_back(fs::path(path).filename().string());
    }
    std::sort(before.begin(), before.end());
    test::Ran r = test::runTesselWithFileLimit(limit, c.args);
    EXPECT_EQ(2, r.code) << r.ending << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find("cannot write " + c.unwritten)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find(".tessel-")) << "the message names the user's file";
    EXPECT_TRUE(readAll(wav) == "an earlier take") << readAll(wav).size() << " bytes";
    EXPECT_TRUE(readAll(png) == "an earlier plot") << readAll(png).size() << " bytes";
    EXPECT_TRUE(readAll(xml) == "an earlier report") << readAll(xml).size() << " bytes";
    EXPECT_EQ(before, filesIn(dir.path)) << "nothing left beside them";
  }
}

// The log of each plug-in and what the program prints go the same checked way: a report that
// could not be written whole ends the run with the usage code and says what it could not write.
TEST(Outputs, AReportThatCannotBeWrittenWholeIsNoSuccess) {
  test::TempDir dir;
  const std::string gain = test::fixture("tool_gain").string();
  const fs::path logs = dir.path / "logs";
  const fs::path log = logs / (test::fixture("tool_gain").filename().string() + ".log");
  fs::create_directories(logs);
  std::ofstream(log, std::ios::binary) << "an earlier log";
  // The log of a full run is over 1 KiB.
  test::Ran r = test::runTesselWithFileLimit(
      1024, {"validate", "--seed", "1", "--log-dir", logs.string(), gain});
  EXPECT_EQ(2, r.code) << r.ending << "\n" << r.err;
  EXPECT_NE(std::string::npos, r.err.find("tessel validate: --log-dir: cannot write " +
                                          log.string() + ": File too large"))
      << r.err;
  EXPECT_EQ("an earlier log", readAll(log));
  EXPECT_EQ(std::vector<std::string>{log.filename().string()}, filesIn(logs));

  // Standard output on a full disk, and on a file that may not grow past 1 KiB.
  const std::string out = (dir.path / "said.txt").string();
  const std::string toOut = "exec \"$0\" \"$@\" >\"$TESSEL_OUT\"";
  struct Case {
    std::vector<std::string> args;
    int code; // when it is written whole
  } cases[] = {
      {{"validate", "--seed", "1", gain}, 0},
      {{"validate", "--seed", "1", "--json", gain}, 0},
      {{"list", "--json", test::fixture("tool_gain").parent_path().string()}, 0},
      {{"tuning", (test::tuningCorpus() / "scl" / "12-ET-P5.scl").string(), "--table"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    for (const char* place : {"/dev/full", "file"}) {
      std::vector<std::string> args = {"--fsize=1024", "--",  "/bin/sh",
                                       "-c",           toOut, test::tesselProgram().string()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::string target = std::string(place) == "file" ? out : place;
      r = test::runProgram("/usr/bin/prlimit", args, {{"TESSEL_OUT", target}});
      EXPECT_EQ(2, r.code) << place << ": " << r.ending << "\n" << r.err;
      EXPECT_NE(std::string::npos,
                r.err.find("tessel: cannot write to standard output; what was printed is "
                           "incomplete\n"))
          << place << ": " << r.err;
    }
    r = test::runProgram(
        "/bin/sh",
        [&] {
          std::vector<std::string> a = {"-c", toOut, test::tesselProgram().string()};
          a.insert(a.end(), c.args.begin(), c.args.end());
          return a;
        }(),
        {{"TESSEL_OUT", out}});
    EXPECT_EQ(c.code, r.code) << r.err;
    EXPECT_GT(fs::file_size(out), 1024u) << "more than the limit above lets through";
  }
}

} // namespace

#endif
