// What `tessel validate` tells a module's developer when something goes wrong: a repeat line the
// shell runs as printed, a crash with what was sent and the crashing thread's stack, a file the
// reader refuses before it is loaded, and a stop by the C library's assert on one of the
// framework's texts.
#include "tool_run.h"
#include "xml.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

using namespace tessel;
namespace fs = std::filesystem;

namespace {

using test::fixtureArg;
using test::runTessel;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text after `start` on the line that holds it.
std::string lineAfter(const std::string& text, const std::string& start) {
  std::size_t at = text.find(start);
  if (at == std::string::npos) return {};
  at += start.size();
  return text.substr(at, text.find('\n', at) - at);
}

// `line` run by the shell its users type it into, as system() does: /bin/sh -c natively, cmd /c
// under Windows and Wine; this build's tessel first on the PATH.
test::Ran throughShell(const std::string& line, const test::TempDir& dir) {
  const std::string bin = test::tesselProgram().parent_path().string();
  const char* path = std::getenv("PATH");
#if defined(_WIN32)
  _putenv(("PATH=" + bin + ";" + (path ? path : "")).c_str());
#else
  setenv("PATH", (bin + ":" + (path ? path : "")).c_str(), 1);
#endif
  const fs::path out = dir.path / "shell.txt";
  int status = std::system((line + " > \"" + out.string() + "\" 2>&1").c_str());
  test::Ran r;
#if defined(_WIN32)
  r.code = status;
#else
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  // Text mode on Windows writes CRLF.
  for (char c : read(out))
    if (c != '\r') r.out += c;
  return r;
}

TEST(ValidateReports, PrintsARepeatLineTheShellRunsAsPrinted) {
  // A folder whose name every shell would split or take for its own syntax.
  test::TempDir dir;
  const fs::path folder = dir.path / "a b&c (1)";
  fs::create_directories(folder);
  const fs::path plugin = folder / test::fixture("bad_pin_id").filename();
  fs::copy_file(test::fixture("bad_pin_id"), plugin);
  const std::string junit = (dir.path / "results.xml").string();
  test::Ran r = runTessel({"validate", "--seed", "9", "--blocks", "16,64", "--junit", junit,
                           "--only", "pins-bound", plugin.string()});
  ASSERT_EQ(1, r.code) << r.err << r.out;
  const std::string line = lineAfter(r.out, "to repeat the first failure: ");
  ASSERT_EQ(0u, line.find("tessel validate --strictness 5 --seed 9 --blocks ")) << r.out;

  // The JUnit failure names the same line.
  xml::Document d = xml::parse(read(junit));
  const xml::Element* failure = nullptr;
  for (const auto& c : d.root->children[0]->children)
    if (c->name == "testcase" && *c->attribute("name") == "pins-bound")
      failure = c->child("failure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(line, lineAfter(*failure->attribute("message"), "; to repeat: "));

  test::Ran again = throughShell(line, dir);
  EXPECT_EQ(1, again.code) << line << "\n" << again.out;
  EXPECT_NE(std::string::npos, again.out.find("  failed   pins-bound ")) << line << "\n"
                                                                         << again.out;
  EXPECT_NE(std::string::npos, again.out.find("\n1 passed, 1 failed\n")) << "load and the check";
}

// A module that checks the host's rules with the C library's assert stops as the framework's
// checks do when it stops on one of the framework's texts; on a text of its own it crashed.
TEST(ValidateReports, TakesTheCLibrarysAssertOnAFrameworkTextForACheckedStop) {
  struct Case {
    test::Environment environment;
    const char* status;
    const char* reason; // how it starts
  } cases[] = {
      {{},
       "expected",
       "expected stop, checked build: \"next_event->timeStamp < count\" stops input that breaks "
       "the host's rules"},
      {{{"TESSEL_ASSERT_OWN", "1"}}, "failed", "crashed ("},
  };
  for (const auto& c : cases) {
    nlohmann::json j = test::validateJson(
        {"--seed", "3", "--only", "^rule-breaking-block$", fixtureArg("bad_c_assert")},
        std::string(c.status) == "failed" ? 1 : 0, c.environment);
    const nlohmann::json* check = test::checkNamed(j["plugins"][0], "rule-breaking-block");
    ASSERT_TRUE(check) << j.dump(2);
    EXPECT_EQ(c.status, (*check)["status"]) << j.dump(2);
    std::string reason = (*check)["reason"];
    EXPECT_EQ(0u, reason.find(c.reason)) << reason;
    if (std::string(c.status) == "failed") {
      EXPECT_NE(std::string::npos,
                reason.find(
                    "assertion \"next_event->timeStamp < count && \"an event inside the block\"\""))
          << reason;
    }
  }
}

// A copy of the sound fixture cut to an eighth of its length, before the tables a reader needs,
// named `name`.
fs::path cutCopy(const test::TempDir& dir, const std::string& name) {
  std::string bytes = read(test::fixture("tool_gain"));
  return dir.file(name, bytes.substr(0, bytes.size() / 8));
}

// Why `tessel info` refuses a file, in its words without the path.
std::string infoReason(const fs::path& file) {
  test::Ran r = runTessel({"info", file.string()});
  EXPECT_EQ(2, r.code) << r.out;
  const std::string start = "tessel info: " + file.string() + ": ";
  EXPECT_EQ(0u, r.err.find(start)) << r.err;
  return r.err.substr(start.size(), r.err.find('\n') - start.size());
}

// The file reader that `info` uses has its say before any loading: a cut plug-in is a load
// error in its words, not a crash of the loader, and a file that is no plug-in by name or by
// content is a usage error on its own.
TEST(ValidateReports, ReadsTheFileBeforeLoadingIt) {
  test::TempDir dir;
  const fs::path cut = cutCopy(dir, "cut" + std::string(test::libraryExtension()));
  const std::string reason = infoReason(cut);
  ASSERT_NE(std::string::npos, reason.find("runs past the end of the file")) << reason;
  nlohmann::json j = test::validateJson({"--seed", "1", cut.string()}, 2);
  const nlohmann::json& p = j["plugins"][0];
  EXPECT_EQ(true, p["loadError"]);
  for (const char* name : {"exports", "load"}) {
    const nlohmann::json* c = test::checkNamed(p, name);
    ASSERT_TRUE(c) << p.dump(2);
    EXPECT_EQ("failed", (*c)["status"]) << name;
    EXPECT_EQ(reason, (*c)["reason"]) << name;
  }

  struct Case {
    fs::path file;
    int code;
    std::string reason; // the usage error's, after the file's absolute path
  } cases[] = {
      {fs::path(TESSEL_SOURCE_DIR) / "examples" / "chord.json", 2, "not an ELF or PE file"},
      {cutCopy(dir, "cut.bak"), 2, infoReason(dir.path / "cut.bak")},
      // A plug-in by its content is one whatever its name.
      {dir.file("whole.bak", read(test::fixture("tool_gain"))), 0, ""},
  };
  for (const auto& c : cases) {
    test::Ran r = runTessel({"validate", "--seed", "1", "--only", "^exports$", c.file.string()});
    EXPECT_EQ(c.code, r.code) << c.file << r.err << r.out;
    EXPECT_EQ(c.code == 2
                  ? "tessel validate: " + fs::absolute(c.file).string() + ": " + c.reason + "\n"
                  : "",
              r.err);
    if (c.code == 2) {
      EXPECT_EQ("", r.out) << "no check runs";
    }
  }
}

} // namespace
