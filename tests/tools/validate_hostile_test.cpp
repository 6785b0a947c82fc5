// `tessel validate` against what a hostile plug-in, a careless command line or a careless setup
// throws at it: forged messages, numbers and filters out of bounds, a temporary folder it cannot
// use, and being stopped in the middle of a hanging check.
#include "core/child_process.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace tessel;
namespace fs = std::filesystem;

namespace {

using test::fixtureArg;

// The checks in the order --list-checks --json gives them, which is the order they run in.
std::vector<std::string> checkNames() {
  // Asking the program itself keeps the forged indexes right when checks are added or moved.
  nlohmann::json j =
      nlohmann::json::parse(test::runTessel({"validate", "--list-checks", "--json"}).out);
  std::vector<std::string> names;
  for (const auto& c : j["checks"])
    names.push_back(c["name"]);
  return names;
}

// Gives the position as text, ready to be pasted into a JSON message. A name not in the list gives
// the list's size, one past the last valid index, so a renamed check must be renamed in the cases
// too.
std::string indexOf(const std::vector<std::string>& names, const std::string& name) {
  return std::to_string(std::find(names.begin(), names.end(), name) - names.begin());
}

// The line is passed on as it is; a caller that wants a complete message adds the newline itself.
test::Environment toChannel(const std::string& line) { return {{"TESSEL_FORGE_CHANNEL", line}}; }

// The variables that name the temporary folder, all pointing at `folder`; the first is the one
// the messages name.
test::Environment temporaryFolder(const fs::path& folder) {
#if defined(_WIN32)
  // Both variables are set so that no lookup falls through to the real temporary folder. TMP comes
  // first because Windows asks for it before TEMP.
  return {{"TMP", folder.string()}, {"TEMP", folder.string()}};
#else
  return {{"TMPDIR", folder.string()}};
#endif
}

// Each forgery is tried in a run of its own, and each run must end with a failed check and a
// reason that tells what was wrong with the message. Indexes count in the full list of checks,
// even when `--only` picks a single one.
TEST(Validate, BelievesNoMessageButItsOwnAndAnswersForEveryCheckBegun) {
  const std::vector<std::string> names = checkNames();
  const std::string special = indexOf(names, "special-values");
  // Left open after the last comma on purpose: the cases close it with a valid time, a negative
  // one or an additional key, so each differs from a good message in one point.
  const std::string result = R"({"event":"result","index":)" + special +
                             R"(,"name":"special-values","status":"passed","reason":"",)";
  const std::string passed = result + R"("milliseconds":1})" + "\n";
  // `check` is the one the failure must be filed under, and `reason` a part of its text. That is
  // "special-values" while the check is unfinished, but "load" in the last case, where its passing
  // result was already accepted and the crash needs another place.
  struct Forgery {
    const char* what;
    test::Environment environment;
    const char* check; // the one that fails
    std::string reason;
  } forgeries[] = {
      // Printed, where a plug-in's output and the validator's messages once met.
      {"a passing result and the end, printed", {}, "special-values", "crashed"},
      {"a check that does not exist, printed",
       {{"TESSEL_FORGE_OUT", R"({"event":"begin","index":100000,"name":"x"})"
                             "\n"}},
       "special-values",
       "crashed"},
      // Written into the channel itself.
      {"a check that does not exist",
       toChannel(R"({"event":"begin","index":100000,"name":"x"})"
                 "\n"),
       "special-values", "no check has the index 100000"},
      {"the name of another check",
       toChannel(R"({"event":"begin","index":)" + special + R"(,"name":"spans"})" + "\n"),
       "special-values", "is not called \"spans\""},
      {"a result for a check that never began",
       toChannel(R"({"event":"result","index":)" + indexOf(names, "denormals") +
                 R"(,"name":"denormals","status":"passed","reason":"","milliseconds":1})" + "\n"),
       "special-values", "which had not begun"},
      {"the end while a check runs",
       toChannel(R"({"event":"end","results":1})"
                 "\n"),
       "special-values", "the end while \"special-values\" ran"},
      {"a status of its own",
       toChannel(R"({"event":"result","index":)" + special +
                 R"(,"name":"special-values","status":"great","reason":"","milliseconds":1})" +
                 "\n"),
       "special-values", "a result whose status is \"great\""},
      {"a time below zero", toChannel(result + R"("milliseconds":-1})" + "\n"), "special-values",
       "took -1 ms"},
      {"a key too many", toChannel(result + R"("milliseconds":1,"more":1})" + "\n"),
       "special-values", "other keys"},
      {"a second description",
       toChannel(R"({"event":"described","id":"x"})"
                 "\n"),
       "special-values", "a second description"},
      {"a line that is no message", toChannel("hello\n"), "special-values",
       "a line that is no message"},
      {"a line without an end",
       {{"TESSEL_FORGE_CHANNEL", std::string(1000, '{')}, {"TESSEL_FORGE_TIMES", "100"}},
       "special-values",
       "a line too long"},
      // A message in its place is believed; the crash after it is still caught.
      {"a passing result in its place", toChannel(passed), "load",
       "after the check \"special-values\""},
  };
  for (const auto& f : forgeries) {
    nlohmann::json j = test::validateJson(
        {"--seed", "5", "--timeout", "30", "--only", "special-values", fixtureArg("bad_forge")}, 1,
        f.environment);
    const nlohmann::json& p = j["plugins"][0];
    EXPECT_EQ("failed", p["status"]) << f.what;
    // Null when no failed check has that name. The expectation records it and the `continue` below
    // avoids reading through it, so the forgeries left are still tried.
    const nlohmann::json* c = test::failedCheck(p, f.check);
    EXPECT_TRUE(c) << f.what << ": " << p.dump(2);
    if (!c) continue;
    EXPECT_NE(std::string::npos, (*c)["reason"].get<std::string>().find(f.reason))
        << f.what << ": " << (*c)["reason"];
    // Whatever a forged message claimed, the report may hold only checks that exist; the made-up
    // "x" at index 100000 must not turn up as an entry.
    for (const auto& each : p["checks"])
      EXPECT_NE(names.end(), std::find(names.begin(), names.end(), each["name"])) << f.what;
  }
}

TEST(Validate, RefusesWhatItCannotWorkWithInOneLineThatSaysWhatToChange) {
  test::TempDir dir;
  // `nowhere` is only a path and is never created, while `file` exists but is no folder, which
  // gives the two different complaints about the temporary folder.
  const fs::path nowhere = dir.path / "nowhere", file = dir.file("plain", "not a folder");
#if defined(_WIN32)
  const std::string var = "TMP";
  // The pattern below has twice this many parentheses and one letter: 30001 characters here, under
  // the 32767 Windows allows for a command line, and 40001 elsewhere.
  const std::size_t nesting = 15000; // within the longest command line Windows takes
#else
  const std::string var = "TMPDIR";
  const std::size_t nesting = 20000;
#endif
  // The parentheses balance, so depth is the complaint and not a broken expression. The pattern is
  // also far over 1000 characters, so these cases hold the order too: nesting is told ahead of
  // length.
  const std::string deep = std::string(nesting, '(') + "a" + std::string(nesting, ')');
  // The opening words shared by the cases of each option; only the first case also checks that the
  // refused value is quoted. Several values lie just past a bound: 86401 for the timeout, and
  // 18446744073709551616, one more than 64 bits hold, for the seed.
  const std::string timeout = "--timeout takes a number of seconds from 0 (no limit) to 86400",
                    seed = "--seed takes a whole number from 0 to 18446744073709551615",
                    strictness = "--strictness takes a whole number from 1 to 10";
  struct Case {
    std::vector<std::string> args;
    test::Environment environment;
    std::string says;
  } cases[] = {
      {{"--timeout", "nan"}, {}, timeout + ", not \"nan\""},
      {{"--timeout", "inf"}, {}, timeout},
      {{"--timeout", "1e999"}, {}, timeout},
      {{"--timeout", "-5"}, {}, timeout},
      {{"--timeout", "86401"}, {}, timeout},
      {{"--timeout", "5s"}, {}, timeout},
      {{"--seed", "-1"}, {}, seed},
      {{"--seed", "18446744073709551616"}, {}, seed},
      {{"--seed", "0x"}, {}, seed},
      {{"--strictness", "nan"}, {}, strictness},
      {{"--strictness", "5.5"}, {}, strictness},
      {{"--strictness", "0"}, {}, strictness},
      {{"--only", deep}, {}, "--only nests parentheses more than 32 deep"},
      {{"--skip", deep}, {}, "--skip nests parentheses more than 32 deep"},
      {{"--only", "a{2000}"}, {}, "--only takes a pattern of at most 1000 characters"},
      {{"--only", std::string(1001, 'a')}, {}, "--only takes a pattern of at most 1000"},
      {{"--skip", "(a"}, {}, "--skip takes a regular expression on check names; \"(a\" is not"},
      {{"--only", "(a)\\1"}, {}, "back-references are not taken"},
      {{},
       temporaryFolder(nowhere),
       var + "=" + nowhere.string() + ": no such folder; set " + var + " to a writable folder"},
      {{},
       temporaryFolder(file),
       var + "=" + file.string() + ": not a folder; set " + var + " to a writable folder"},
  };
  // The plug-in added at the end is a sound fixture, so a refusal can come only from the option or
  // the environment of the case.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"validate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(fixtureArg("tool_gain"));
    test::Ran r = test::runTessel(args, c.environment);
    EXPECT_EQ(2, r.code) << c.says;
    // Searching backwards from position 0 finds the prefix only at the very start, so nothing may
    // be printed ahead of it.
    EXPECT_EQ(0, r.err.rfind("tessel validate: ", 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    // Exactly one newline: the message must neither wrap nor be followed by a second one, even
    // when the refused pattern has thousands of characters.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ("", r.out);
  }
#if !defined(_WIN32)
  // A folder it may not write in; permissions do not bind root, whom sysfs refuses all the same.
  fs::path locked = dir.path / "locked";
  fs::create_directory(locked);
  // Reading and entering stay allowed, so the folder passes as an existing folder and only the
  // attempt to write in it can fail.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() == 0) locked = "/sys";
  test::Ran r = test::runTessel({"validate", fixtureArg("tool_gain")}, temporaryFolder(locked));
  EXPECT_EQ(2, r.code);
  // The words between the parentheses come from the system and vary, so the message is checked in
  // two parts, before and after them.
  EXPECT_NE(std::string::npos, r.err.find("TMPDIR=" + locked.string() + ": cannot write there ("))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("); set TMPDIR to a writable folder\n")) << r.err;
  // The path is built anew because `locked` may by now be /sys, whose permissions this test must
  // not touch.
  fs::permissions(dir.path / "locked", fs::perms::owner_all);
#endif

  // What it took before it still takes; a filter that backtracks without end on a check's name
  // in a matcher that backtracks is matched in a time of its own size.
  nlohmann::json j = test::validateJson({"--seed", "0x10", "--timeout", "2.5", "--strictness", "1",
                                         "--only", "^load$|(.|.|.|.)*z", fixtureArg("tool_gain")},
                                        0);
  // The seed was given as 0x10, so hexadecimal is read and reported as 16. In the filter, four
  // equal branches under a star give a backtracking matcher 4 ways for each character: for the 14
  // of "special-values" that is 4^14, about 268 million.
  EXPECT_EQ(16, j["seed"]);
  EXPECT_EQ(1, j["strictness"]);
  EXPECT_EQ("passed", j["plugins"][0]["status"]) << j.dump(2);
  // No time limit at all.
  j = test::validateJson({"--seed", "1", "--timeout", "0", "--strictness", "3", "--only",
                          "special-values", fixtureArg("tool_gain")},
                         0);
  // A timeout of 0 has to mean no limit; taken as a limit of zero seconds, it would end the check
  // at once.
  EXPECT_EQ("passed", j["plugins"][0]["status"]) << j.dump(2);
}

// The validator is started as a child that this test can stop while a check hangs. Its worker is
// found first, then the validator is stopped, and after that both the worker and the files in the
// temporary folder must be gone.
TEST(Validate, LeavesNoProcessAndNoFileBehindWhenItIsStopped) {
  // SIGTERM and SIGINT can be caught, so the validator could tidy up on its way out. SIGKILL
  // cannot, so there the worker must end and the folder be empty without any help from the
  // validator.
  struct Stop {
    const char* how;
    int signal; // 0: killed outright
    const char* ending;
  } stops[] = {
#if defined(_WIN32)
    {"terminated", 0, "killed"},
#else
    {"SIGTERM", SIGTERM, "killed by signal 15"},
    {"SIGINT", SIGINT, "killed by signal 2"},
    {"SIGKILL", SIGKILL, "killed by signal 9"},
#endif
  };
  for (const auto& s : stops) {
    // Each way of stopping gets a fresh folder, so a file left in it belongs to that case alone.
    test::TempDir scratch;
    cli::ChildSetup setup;
    setup.environment = temporaryFolder(scratch.path);
    // With `--timeout 0` the validator does not end the hanging check itself, so what ends the
    // worker can only be the stop under test.
    cli::Child tessel(
        test::tesselProgram(),
        {"validate", "--timeout", "0", "--only", "special-values", fixtureArg("bad_hang")}, setup);
    std::vector<long> workers;
    // Starting the worker takes a varying time, so it is polled every 20 ms for at most 60 s. The
    // steady clock keeps that limit right if the system time is changed meanwhile.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (workers.empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      workers = test::childrenOf(tessel.id());
    }
    // Stops the test here if there is not exactly one worker, because `workers[0]` is read further
    // down.
    ASSERT_EQ(1u, workers.size()) << s.how;
    // Time to reach the check that never returns.
    std::this_thread::sleep_for(std::chrono::seconds(1));
#if defined(_WIN32)
    tessel.kill();
#else
    tessel.signal(s.signal);
#endif
    EXPECT_TRUE(tessel.waitFor(std::chrono::seconds(30))) << s.how;
    // Even where the signal is caught, the validator must end by that signal and not with an
    // ordinary exit code, so that whoever started it can tell it was stopped.
    EXPECT_NE(std::string::npos, tessel.ending().find(s.ending))
        << s.how << ": " << tessel.ending();
    // The worker's id had to be taken before the stop: once its parent is gone, it can no longer
    // be found as a child of the validator.
    EXPECT_TRUE(test::endsWithin(workers[0], std::chrono::seconds(10)))
        << s.how << ": the process of the hanging check outlived the validator";
    // Looked at only after the wait for the worker, which might still hold files until then. Names
    // are gathered instead of a count, so a failure shows what was left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(scratch.path))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left) << s.how;
  }
}

} // namespace
