// What a plug-in's library does to the validator's processes as it loads: a helper it starts is
// found, fails the check it was started in and is ended, however it was started and whether the
// checks run in children or in the validator's own process; a load that hangs or crashes is a
// load error like any other; and a run the plug-in ends with exit() never ends as a success.
#include "tool_run.h"

#include <fstream>
#include <sstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::vector<long> idsIn(const fs::path& file) {
  std::ifstream in(file);
  std::vector<long> out;
  for (long id; in >> id;)
    out.push_back(id);
  return out;
}

struct Ran {
  test::Ran ran;
  nlohmann::json report; // of --json, when it printed one
  std::vector<long> helpers;
};

// With `timeout`, a call into the plug-in hangs after half of it.
Ran validateAtLoad(const std::string& what, bool inProcess, const std::string& timeout = "4") {
  test::TempDir dir;
  const fs::path ids = dir.path / "ids";
  std::vector<std::string> args = {"validate",
                                   "--json",
                                   "--timeout",
                                   timeout,
                                   "--only",
                                   "^load$",
                                   test::fixtureArg("bad_at_load")};
  if (inProcess) args.insert(args.begin() + 1, "--in-process");
  Ran r;
  r.ran = runTessel(args, {{"TESSEL_AT_LOAD", what}, {"TESSEL_AT_LOAD_IDS", ids.string()}});
  r.report = nlohmann::json::parse(r.ran.out, nullptr, false);
  r.helpers = idsIn(ids);
  return r;
}

TEST(ValidateProcesses, EndsWhatAPluginStartsAndFailsTheCheckThatStartedIt) {
  struct Case {
    const char* what;
    bool inProcess;
    const char* reason; // of the load check
  } cases[] = {
#if defined(_WIN32)
    {"spawn", false, "left 1 process running (pid "},
    {"spawn", true, "left 1 process running (pid "},
    {"crash", false, "crashed (exit code 3 (abort))"},
#else
    {"fork", false, "left 1 process running (pid "},
    {"fork", true, "left 1 process running (pid "},
    // Out of the process group and away from its parent.
    {"daemon", false, "left 1 process running (pid "},
    {"daemon", true, "left 1 process running (pid "},
    {"crash", false, "crashed (killed by signal 6 (Aborted))"},
    // What is left when the process that started it has gone, away from its group too.
    {"daemon-crash", false, "crashed (killed by signal 6 (Aborted))"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.inProcess ? " in-process" : ""));
    Ran r = validateAtLoad(c.what, c.inProcess);
    EXPECT_EQ(2, r.ran.code) << r.ran.ending << "\n" << r.ran.err;
    ASSERT_EQ(1u, r.helpers.size()) << "the plug-in started its helper";
    ASSERT_FALSE(r.report.is_discarded()) << r.ran.out;
    const nlohmann::json* load = test::failedCheck(r.report["plugins"][0], "load");
    ASSERT_TRUE(load) << r.report.dump(2);
    std::string reason = (*load)["reason"];
    EXPECT_EQ(0u, reason.find(c.reason)) << reason;
    const bool crashed = std::string(c.what).find("crash") != std::string::npos;
    if (!crashed) {
      EXPECT_EQ(0u, reason.find(std::string(c.reason) + std::to_string(r.helpers[0]) + " ("))
          << reason;
    }
    EXPECT_EQ(!crashed, reason.find("); ended by the validator") != std::string::npos) << reason;
    EXPECT_EQ(2, r.report["exitCode"]) << "a load error";
    // Ended by the time validate has: nothing outlives the run.
    for (long id : r.helpers)
      EXPECT_TRUE(test::endsWithin(id, std::chrono::milliseconds(0))) << "pid " << id;
  }
}

TEST(ValidateProcesses, EndsALoadThatHangsOrEndsTheRunAsALoadError) {
  // Half the time limit, well before the limit of the whole check, on a busy machine too.
  Ran hang = validateAtLoad("hang", false, "8");
  EXPECT_EQ(2, hang.ran.code) << hang.ran.err;
  ASSERT_FALSE(hang.report.is_discarded()) << hang.ran.out;
  const nlohmann::json* load = test::failedCheck(hang.report["plugins"][0], "load");
  ASSERT_TRUE(load) << hang.report.dump(2);
  EXPECT_EQ(0u, (*load)["reason"].get<std::string>().find(
                    "hangs: loading the library did not return in 4.0 s"))
      << (*load)["reason"];
  EXPECT_EQ(2, hang.report["exitCode"]);

  // The library's exit(0) ends this process before any report: the run says so and fails.
  Ran ended = validateAtLoad("exit", true);
  EXPECT_EQ(2, ended.ran.code) << ended.ran.ending;
  EXPECT_EQ("tessel validate: " + test::fixture("bad_at_load").filename().string() +
                " ended the process (exit()) in the check \"load\"; the run did not finish\n",
            ended.ran.err);
  EXPECT_EQ("", ended.ran.out);
  // In a child, the same is the child's crash.
  Ran child = validateAtLoad("exit", false);
  EXPECT_EQ(2, child.ran.code) << child.ran.err;
  ASSERT_FALSE(child.report.is_discarded()) << child.ran.out;
  load = test::failedCheck(child.report["plugins"][0], "load");
  ASSERT_TRUE(load) << child.report.dump(2);
  EXPECT_EQ("crashed (exit code 0)", (*load)["reason"]);
}

} // namespace
