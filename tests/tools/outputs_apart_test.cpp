// An output never takes the place of what the run reads: the signal file, the patch, the plug-in,
// the file analysed, the config file, nor of another output. The same file is told by what it
// is, not by its name: a link to it or another spelling of its path is refused as the file is.
// The commands that write sound run on Linux only, validate everywhere.
#include "tool_run.h"

#include <fstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const fs::path& p) { return p.u8string(); }

struct Case {
  std::vector<std::string> args;
  std::string says;           // the message, after "tessel COMMAND: "
  std::vector<fs::path> kept; // inputs whose bytes stay as they were
};

void expectRefused(const std::vector<Case>& cases, const fs::path& folder) {
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += fs::path(a).filename().u8string() + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> before;
    for (const auto& k : c.kept)
      before.push_back(readAll(k));
    test::Ran r = runTessel(c.args, {}, folder);
    EXPECT_EQ(2, r.code) << r.ending << "\n" << r.out << r.err;
    EXPECT_EQ("tessel " + c.args.front() + ": " + c.says + "\n", r.err);
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_TRUE(readAll(c.kept[i]) == before[i]) << text(c.kept[i]) << " was replaced";
  }
}

TEST(OutputsApart, ValidateWritesNoReportOverWhatItReads) {
  test::TempDir dir;
  // The plug-in under a name of its own, with a hard link to it: one file, two names.
  const fs::path plugin = dir.path / fs::u8path(test::withExtension("gain \xc3\xa9@EXT@"));
  fs::copy_file(test::fixture("tool_gain"), plugin);
  const fs::path linked = dir.path / "linked.xml";
  fs::create_hard_link(plugin, linked);
  const fs::path config = dir.file("own.toml", "junit = \"own.toml\"\n");
  const std::string logName = text(plugin.filename()) + ".log";
  std::vector<Case> cases = {
      {{"validate", "--only", "^load$", "--junit", text(plugin), text(plugin)},
       text(plugin) + " is a plug-in checked; name another file to write",
       {plugin}},
      // Another spelling of the same path.
      {{"validate", "--only", "^load$", "--junit", text(dir.path / "." / plugin.filename()),
        text(plugin)},
       text(dir.path / "." / plugin.filename()) +
           " is a plug-in checked; name another file to write",
       {plugin}},
      {{"validate", "--only", "^load$", "--junit", text(linked), text(plugin)},
       text(linked) + " is a plug-in checked; name another file to write",
       {plugin}},
      // The config's own key names the config, given in the current folder.
      {{"validate", "--only", "^load$", "--config", "own.toml", text(plugin)},
       "own.toml is the config file; name another file to write",
       {config}},
      // The report onto the log the same run writes.
      {{"validate", "--only", "^load$", "--log-dir", "logs", "--junit", "logs/" + logName,
        text(plugin)},
       text(fs::path("logs") / fs::u8path(logName)) +
           " is named for two outputs; give each its own file",
       {plugin}},
  };
  expectRefused(cases, dir.path);
  EXPECT_FALSE(fs::exists(dir.path / "logs" / fs::u8path(logName))) << "no check ran";
  // Elsewhere, the same run writes both.
  test::Ran r = runTessel(
      {"validate", "--only", "^load$", "--log-dir", "logs", "--junit", "report.xml", text(plugin)},
      {}, dir.path);
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir.path / "report.xml"));
  EXPECT_TRUE(fs::is_regular_file(dir.path / "logs" / fs::u8path(logName)));
}

TEST(OutputsApart, ValidateWritesNoXmlWhereItsReportGoes) {
  for (bool json : {true, false}) {
    std::vector<std::string> args = {"validate", "--junit", "-", test::fixtureArg("tool_gain")};
    if (json) args.insert(args.begin() + 1, "--json");
    test::Ran r = runTessel(args);
    EXPECT_EQ(2, r.code) << r.out;
    EXPECT_EQ(std::string("tessel validate: --junit - would write the XML to standard output, "
                          "where ") +
                  (json ? "--json writes the JSON report" : "the report goes") +
                  ": give --junit a file\n",
              r.err);
    EXPECT_EQ("", r.out) << "no check runs";
  }
}

#if !defined(_WIN32)

TEST(OutputsApart, SoundAndPlotsNeverReplaceTheirInputs) {
  test::TempDir dir;
  const fs::path gain = dir.path / "gain.so";
  fs::copy_file(test::fixture("tool_gain"), gain);
  const fs::path sound = dir.path / "in \xc3\xa9.wav", link = dir.path / "link.wav";
  ASSERT_EQ(0, runTessel({"render", text(gain), "--seconds", "0.05", "-o", text(sound)}).code);
  fs::create_symlink(sound.filename(), link);
  const fs::path patch = dir.file("p.json", R"({"seconds": 0.02, "modules": {"a": {"plugin":
      "gain.so", "set": {"In": "link.wav"}}}, "outputs": ["a:Out"]})");
  const std::string out = text(dir.path / "out.wav");
  const std::string signal = "In=" + text(sound);
  std::vector<Case> cases = {
      {{"render", text(gain), "--signal", signal, "-o", text(sound)},
       text(sound) + " is the signal file of gain:In; name another file to write",
       {sound}},
      // By a link to it, as the output and as the signal.
      {{"render", text(gain), "--signal", signal, "-o", text(link)},
       text(link) + " is the signal file of gain:In; name another file to write",
       {sound}},
      {{"render", text(gain), "--signal", "In=" + text(link), "-o", out, "--plot", text(sound)},
       text(sound) + " is the signal file of gain:In; name another file to write",
       {sound}},
      {{"render", text(gain), "-o", out, "--plot", text(gain)},
       text(gain) + " is the plug-in; name another file to write",
       {gain}},
      {{"patch", text(patch), "-o", out, "--plot", text(patch)},
       text(patch) + ": " + text(patch) + " is the patch; name another file to write",
       {patch}},
      {{"patch", text(patch), "-o", out, "--plot", text(gain)},
       text(patch) + ": " + text(gain) + " is the plug-in of module a; name another file to write",
       {gain}},
      {{"patch", text(patch), "-o", text(sound)},
       text(patch) + ": " + text(sound) + " is the signal file of a:In; name another file to write",
       {sound}},
      {{"analyze", text(sound), "--plot", text(link)},
       text(link) + " is the file analysed; name another file to write",
       {sound}},
  };
  expectRefused(cases, dir.path);
  EXPECT_FALSE(fs::exists(out)) << "nothing was rendered";
}

#endif

} // namespace
