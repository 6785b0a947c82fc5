// What `tessel validate` tells a module's developer when something goes wrong: a repeat line the
// shell runs as printed, a crash with what was sent and the crashing thread's stack, a file the
// reader refuses before it is loaded, and a stop by the C library's assert on one of the
// framework's texts.
#include "tool_run.h"
#include "validate/fixed_text.h"
#include "xml.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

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

// XML text content with its references read back.
std::string unescaped(std::string s) {
  const std::pair<const char*, const char*> refs[] = {
      {"&#10;", "\n"},  {"&#9;", "\t"},  {"&lt;", "<"}, {"&gt;", ">"},
      {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [ref, c] : refs)
    for (std::size_t i; (i = s.find(ref)) != std::string::npos;)
      s.replace(i, std::strlen(ref), c);
  return s;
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

// A crash names what was being sent (the call, the block's size and events, the seed); the log
// and the JUnit failure add the crashing thread's stack, named from the plug-in's symbols.
TEST(ValidateReports, TellsACrashWithWhatWasSentAndTheStack) {
  test::TempDir dir;
  const fs::path logs = dir.path / "logs", junit = dir.path / "results.xml";
  test::Ran r =
      runTessel({"validate", "--seed", "5", "--timeout", "30", "--only", "^special-values$",
                 "--log-dir", logs.string(), "--junit", junit.string(), fixtureArg("bad_crash")});
  EXPECT_EQ(1, r.code) << r.err;
  const std::string reason = lineAfter(r.out, "  failed   special-values        ");
  for (const char* part : {"crashed (", ") in processBlock of ", " samples (block ",
                           "pin 1 \"Gain\" = nan", " (seed 5)"})
    EXPECT_NE(std::string::npos, reason.find(part)) << part << "\n" << r.out;

  const std::string plugin = test::fixture("bad_crash").filename().string();
  const std::string top = "#0 mutant::Gain<(mutant::Fault)4>::subProcess(int, int) + 0x";
  const std::string log = read(logs / (plugin + ".log"));
  const std::string stack =
      log.substr(std::min(log.size(), log.find("-- the stack of its crashing thread\n")));
  EXPECT_EQ(0u, stack.find("-- the stack of its crashing thread\n" + top)) << log;
  EXPECT_NE(std::string::npos, stack.find(" (" + plugin + ")\n#1 ")) << stack;
  EXPECT_NE(std::string::npos, stack.find("MpBase::")) << "the framework's frames too:\n" << stack;

  // The failure's text, as a CI server shows it: the message, then the stack.
  const std::string xml = read(junit);
  xml::parse(xml); // well-formed, or it throws
  std::size_t at = xml.find("<failure ", xml.find("name=\"special-values\""));
  ASSERT_NE(std::string::npos, at) << xml;
  at = xml.find('>', at) + 1;
  const std::string text = unescaped(xml.substr(at, xml.find("</failure>", at) - at));
  EXPECT_EQ(0u, text.find(reason + "; seed 5; to repeat: ")) << text;
  EXPECT_NE(std::string::npos, text.find("\n\nthe stack of the crashing thread:\n" + top)) << text;
}

// A crash is told by the child alone, once, for the check that runs: a plug-in that writes one
// into the channel before its own crash breaks the child's run, whatever it writes.
TEST(ValidateReports, BelievesACrashMessageOnlyInItsPlace) {
  nlohmann::json list =
      nlohmann::json::parse(runTessel({"validate", "--list-checks", "--json"}).out);
  auto indexOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < list["checks"].size(); ++i)
      if (list["checks"][i]["name"] == name) return std::to_string(i);
    return std::string("none");
  };
  auto crashed = [](const std::string& check, const std::string& sent, const std::string& stack) {
    return R"({"event":"crashed",)" + check + R"("sent":")" + sent + R"(","stack":)" + stack +
           "}\n";
  };
  const std::string special =
      R"("index":)" + indexOf("special-values") + R"(,"name":"special-values",)";
  const std::string frame = R"({"module":"m","offset":1,"symbol":"","symbolOffset":0})";
  struct Forgery {
    const char* what;
    std::string line;
    const char* reason;
  } forgeries[] = {
      {"a frame without its keys", crashed(special, "", R"([{"module":"m"}])"),
       "a crash with a stack of another shape"},
      {"a frame with a key too many",
       crashed(special, "", R"([{"module":"m","offset":1,"symbol":"","symbolOffset":0,"x":1}])"),
       "a crash with a stack of another shape"},
      {"too many frames",
       crashed(
           special, "",
           "[" +
               [&] {
                 std::string frames = frame;
                 for (int i = 0; i < 40; ++i)
                   frames += "," + frame;
                 return frames;
               }() +
               "]"),
       "a crash with a stack of another shape"},
      {"what was sent, too long", crashed(special, std::string(5000, 'x'), "[]"),
       "a crash without what was sent"},
      {"another check's crash",
       crashed(R"("index":)" + indexOf("spans") + R"(,"name":"spans",)", "", "[]"),
       "a crash outside \"special-values\", which ran"},
      {"between checks, while one runs", crashed("", "", "[]"),
       "a crash outside \"special-values\", which ran"},
      // Believed in its place; the child's own report of the crash then comes after it.
      {"the crash in its place", crashed(special, "forged", "[" + frame + "]"),
       "a message after a crash"},
  };
  for (const auto& f : forgeries) {
    nlohmann::json j = test::validateJson(
        {"--seed", "5", "--timeout", "30", "--only", "^special-values$", fixtureArg("bad_forge")},
        1, {{"TESSEL_FORGE_CHANNEL", f.line}});
    const nlohmann::json* c = test::failedCheck(j["plugins"][0], "special-values");
    ASSERT_TRUE(c) << f.what << ": " << j.dump(2);
    EXPECT_NE(std::string::npos, (*c)["reason"].get<std::string>().find(f.reason))
        << f.what << ": " << (*c)["reason"];
  }
}

// The crash handler writes numbers without printf, which may allocate; what it writes reads as
// printf's %.9g does, so a value in a crash report is the value that was sent.
TEST(ValidateReports, WritesTheValuesOfACrashAsPrintfDoes) {
  const float values[] = {
      0.0f,           -0.0f,        0.1f,     1.0f,   -1.0f,           100.0f,
      -2.5f,          0.0001f,      0.00001f, 1e-45f, 1.17549435e-38f, 3.40282347e38f,
      123456789.0f,   999999999.0f, 1e9f,     0.5f,   44100.0f,        1e-5f,
      6.02214076e23f, 0.333333343f};
  for (float v : values) {
    char buf[64], expected[64];
    validate::FixedText t(buf, sizeof buf);
    t.real(v);
    std::snprintf(expected, sizeof expected, "%.9g", static_cast<double>(v));
    EXPECT_EQ(std::string(expected), std::string(t.data(), t.size())) << v;
  }
  for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    char buf[16];
    validate::FixedText t(buf, sizeof buf);
    t.real(v);
    EXPECT_EQ(std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf", std::string(t.data(), t.size()));
  }
  // Text as JSON: quotes and controls escaped, bytes that are no UTF-8 replaced, and a buffer
  // too small cut and said so.
  const std::pair<std::string, std::string> texts[] = {
      {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\""},
      {"tab\tend\n", "\"tab\\u0009end\\u000a\""},
      {"\xc3\xbc \xff \xe2\x82", "\"\xc3\xbc \\ufffd \\ufffd\\ufffd\""},
  };
  for (const auto& [text, json] : texts) {
    char buf[64];
    validate::FixedText t(buf, sizeof buf);
    t.json(text.data(), text.size());
    EXPECT_EQ(json, std::string(t.data(), t.size()));
    EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded()) << json;
  }
  char small[4];
  validate::FixedText t(small, sizeof small);
  t.add("hello");
  EXPECT_EQ("hell", std::string(t.data(), t.size()));
  EXPECT_TRUE(t.full());
}

} // namespace
