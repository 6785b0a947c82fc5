// The program's ways on the command line, as a user meets them: help by command and without the
// parser's internals, the version line, misspelt options named with the nearest one, and the
// manual page, which holds every command and option help shows.
#include "tool_run.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The commands `tessel --help` lists.
std::vector<std::string> listedCommands() {
  std::vector<std::string> out;
  bool listing = false;
  for (const auto& line : linesOf(runTessel({"--help"}).out)) {
    if (line == "Commands:") listing = true;
    if (!listing || line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
    out.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return out;
}

// The option names of a command's help: "-o", "--output", "--json".
std::vector<std::string> helpOptions(const std::string& command) {
  std::vector<std::string> out;
  bool options = false;
  for (const auto& line : linesOf(runTessel({"help", command}).out)) {
    if (line == "Options:") options = true;
    if (!options || line.rfind("  -", 0) != 0) continue;
    std::stringstream names(line.substr(2, line.find(' ', 2) - 2));
    for (std::string n; std::getline(names, n, ',');)
      out.push_back(n);
  }
  return out;
}

// The target this test program was built for, as the version line names it.
std::string ownTarget() {
#if defined(__x86_64__)
  std::string cpu = "x86_64";
#elif defined(__i386__)
  std::string cpu = "i686";
#else
  std::string cpu = "unknown";
#endif
#if defined(_WIN32)
  return cpu + "-windows";
#else
  return cpu + "-linux";
#endif
}

TEST(Conventions, HelpNamesTheProgramAndEachValueByWhatItIs) {
  test::Ran top = runTessel({"--help"});
  EXPECT_EQ(0, top.code) << top.err;
  EXPECT_NE(std::string::npos, top.out.find("Usage: tessel [OPTIONS] COMMAND\n")) << top.out;
  EXPECT_EQ(top.out, runTessel({"help"}).out);
  std::vector<std::string> commands = listedCommands();
  for (const char* c : {"list", "info", "validate", "tuning", "help", "completions"})
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), c)) << c;
  EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "validate-child"));
  // The parser's own words for values and rules: its types, its labels, its numbers.
  std::regex internals(R"(\b(TEXT|INT|UINT|FLOAT|REQUIRED|Needs|Excludes|WHOLE|NUMBER)\b|\de\+)");
  for (const auto& c : commands) {
    SCOPED_TRACE(c);
    test::Ran help = runTessel({"help", c}), own = runTessel({c, "--help"});
    EXPECT_EQ(0, help.code) << help.err;
    EXPECT_EQ("", help.err);
    EXPECT_EQ(own.out, help.out);
    EXPECT_NE(std::string::npos, help.out.find("\nUsage: tessel " + c + " ")) << help.out;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(help.out, m, internals)) << m.str() << " in\n" << help.out;
  }
}

TEST(Conventions, TheVersionNamesTheProgramItsCommitAndItsTarget) {
  test::Ran r = runTessel({"--version"});
  EXPECT_EQ(0, r.code) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.out, m,
      std::regex(R"(tessel ([0-9.]+) \(commit ([0-9a-f]{12}|unknown), target ([a-z0-9_-]+)\)\n)")))
      << r.out;
  EXPECT_EQ(TESSEL_VERSION, m[1].str());
  EXPECT_EQ(ownTarget(), m[3].str());
#if !defined(_WIN32)
  // The commit the sources are checked out at, or "unknown" in a copy that is no checkout.
  fs::path git = "/usr/bin/git";
  if (!fs::exists(git)) return;
  test::Ran top = test::runProgram(git, {"-C", TESSEL_SOURCE_DIR, "rev-parse", "--show-toplevel"});
  std::error_code ec;
  bool checkout =
      top.code == 0 && fs::equivalent(top.out.substr(0, top.out.find('\n')), TESSEL_SOURCE_DIR, ec);
  test::Ran head =
      test::runProgram(git, {"-C", TESSEL_SOURCE_DIR, "rev-parse", "--short=12", "HEAD"});
  EXPECT_EQ(checkout ? head.out.substr(0, head.out.find('\n')) : "unknown", m[2].str())
      << "a build of another commit: build it again";
#endif
}

TEST(Conventions, WhatNoCommandTakesIsNamedWithTheNearestOptionOrCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"validate", "--strictnes", "3", "plugin.so"},
       "tessel validate: no option \"--strictnes\"; did you mean \"--strictness\"? (one of: "
       "--help, --strictness, --seed,"},
      {{"validate", "--strictnes=3"}, "tessel validate: no option \"--strictnes\"; did you mean"},
      // A required argument missing as well: the misspelling is what went wrong first.
      {{"tuning", "--tabel"}, "tessel tuning: no option \"--tabel\"; did you mean \"--table\"?"},
      {{"list", "-j"}, "tessel list: no option \"-j\"; one of: --help, --json"},
      {{"--verison"},
       "tessel: no option \"--verison\"; did you mean \"--version\"? (one of: "
       "--help, --version)"},
      {{"--strictness", "3", "validate"},
       "tessel: \"--strictness\" goes after its command: tessel validate --strictness"},
      {{"info", "a.so", "b.so"},
       "tessel info: \"b.so\" is an argument too many; usage: tessel info [OPTIONS] PLUGIN"},
      {{"help", "valdate"}, "tessel help: no command \"valdate\"; did you mean \"validate\"?"},
      {{"completions", "bsh"},
       "tessel completions: no completions for \"bsh\"; did you mean "
       "\"bash\"? (one of: bash, zsh, fish)"},
      {{"completions", "tcsh"},
       "tessel completions: no completions for \"tcsh\"; one of: bash, "
       "zsh, fish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find(c.says)) << r.err;
    EXPECT_EQ(1u, linesOf(r.err).size()) << r.err;
  }
}

TEST(Conventions, TheManualPageHoldsEveryCommandAndOptionHelpShows) {
  test::Ran man = runTessel({"--man"});
  ASSERT_EQ(0, man.code) << man.err;
  EXPECT_NE(std::string::npos, man.out.find("\n.TH TESSEL 1 \"\" \"tessel " TESSEL_VERSION "\""))
      << man.out.substr(0, 200);
  std::string page = man.out;
  // In the page as roff writes it, a hyphen is "\-".
  auto shown = [](std::string text) {
#if defined(_WIN32)
    for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
      text.replace(at, 1, "\\-");
#endif
    return text;
  };
#if !defined(_WIN32)
  // As man shows it, and without a warning of the formatter.
  test::TempDir dir;
  fs::path file = dir.file("tessel.1", man.out);
  test::Ran groff = test::runProgram("/usr/bin/groff", {"-man", "-ww", "-z", file.string()});
  EXPECT_EQ(0, groff.code);
  EXPECT_EQ("", groff.err);
  test::Ran shownPage = test::runProgram("/usr/bin/man", {"--nh", "--nj", "-l", file.string()},
                                         {{"MANWIDTH", "200"}});
  ASSERT_EQ(0, shownPage.code) << shownPage.err;
  page = shownPage.out;
  EXPECT_NE(std::string::npos, page.find("tessel - inspect, check and play")) << page;
  EXPECT_NE(std::string::npos, page.find("EXIT STATUS")) << page;
#endif
  for (const auto& c : listedCommands()) {
    SCOPED_TRACE(c);
    std::string usage = linesOf(runTessel({"help", c}).out).at(1).substr(7);
    EXPECT_NE(std::string::npos, page.find(shown(usage))) << usage;
    for (const auto& o : helpOptions(c))
      EXPECT_NE(std::string::npos, page.find(shown(o))) << o;
  }
}

} // namespace
