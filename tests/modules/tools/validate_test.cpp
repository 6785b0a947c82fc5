// `tessel validate` on the sound fixtures, which pass, and on the mutants, each of which carries
// one planted fault that a named check must catch; a crash or a hang costs one check, not the run.
#include "alloc_counter.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::runTessel;

namespace {

std::string path(const std::string& fixture) { return test::fixture(fixture).string(); }

nlohmann::json validate(std::vector<std::string> args, int expectedCode) {
  return test::validateJson(std::move(args), expectedCode);
}

const nlohmann::json* check(const nlohmann::json& plugin, const std::string& name) {
  return test::checkNamed(plugin, name);
}

// Only the status "failed" counts, so a skipped check does not appear. The names keep the order of
// the report, which lets tests compare the whole list.
std::vector<std::string> failures(const nlohmann::json& plugin) {
  std::vector<std::string> out;
  for (const auto& c : plugin["checks"])
    if (c["status"] == "failed") out.push_back(c["name"]);
  return out;
}

TEST(Validate, PassesTheSoundFixturesAtTheHighestStrictness) {
  nlohmann::json j =
      validate({"--strictness", "10", "--seed", "11", "--corpus", test::tuningCorpus().string(),
                path("tool_gain"), path("tool_lines")},
               0);
  ASSERT_EQ(2u, j["plugins"].size());
  for (const auto& p : j["plugins"]) {
    EXPECT_EQ(std::vector<std::string>{}, failures(p)) << p.dump(2);
    // An empty list of failures would also come from a run that checked nothing, so the number of
    // checks is tested too.
    EXPECT_GT(p["checks"].size(), 10u);
    for (const auto& c : p["checks"])
      EXPECT_EQ(11, c["seed"]);
  }
  // The loader ran on files; the audio module had its allocations counted where that is possible.
  EXPECT_EQ("passed", (*check(j["plugins"][1], "gui-files"))["status"]);
  // Where allocations cannot be counted the check must say "skipped", not claim a pass.
  EXPECT_EQ(host::AllocationCounter::available() ? "passed" : "skipped",
            (*check(j["plugins"][0], "no-allocation"))["status"]);
}

TEST(Validate, CatchesEveryPlantedFault) {
  struct Mutant {
    const char* fixture;
    const char* check;
    const char* reason;
  } mutants[] = {
      {"bad_pin_id", "pins-bound", "which is no audio output"},
      {"bad_write_past", "spans", "past the block"},
      {"bad_streaming", "streaming-state", "declared not streaming"},
      {"bad_alloc", "no-allocation", "allocated"},
      {"bad_crash", "special-values", "crashed"},
  };
  for (const auto& m : mutants) {
    // Without an allocation counter the no-allocation check is skipped, so this mutant's fault
    // would go unseen and the expected failure would not come.
    if (std::string(m.fixture) == "bad_alloc" && !host::AllocationCounter::available()) continue;
    // One plug-in with a failed check makes the exit code 1; 2 is kept for usage and load errors.
    nlohmann::json j =
        validate({"--strictness", "3", "--seed", "5", "--timeout", "30", path(m.fixture)}, 1);
    const nlohmann::json& p = j["plugins"][0];
    EXPECT_EQ("failed", p["status"]) << m.fixture;
    const nlohmann::json* c = check(p, m.check);
    // The pointer must be tested before the lines below dereference it, so a check absent from the
    // report ends the test here.
    ASSERT_TRUE(c) << m.fixture;
    EXPECT_EQ("failed", (*c)["status"]) << m.fixture;
    // The reason is matched as well as the status, so a mutant that fails the right check for some
    // other cause does not count as caught.
    EXPECT_NE(std::string::npos, (*c)["reason"].get<std::string>().find(m.reason))
        << m.fixture << ": " << (*c)["reason"];
  }
}

TEST(Validate, ReportsACrashAndAHangAndGoesOn) {
  // All three plug-ins share one run, with the sound one last, so its result shows that neither
  // the crash nor the hang before it stopped the run. The short timeout bounds how long bad_hang
  // can hold things up.
  nlohmann::json j =
      validate({"--seed", "5", "--timeout", "10", "--only", "special-values|determinism",
                path("bad_crash"), path("bad_hang"), path("tool_gain")},
               1);
  ASSERT_EQ(3u, j["plugins"].size());
  for (int i : {0, 1}) {
    const nlohmann::json& p = j["plugins"][i];
    // The list must match exactly: the crash or hang is charged to special-values alone.
    EXPECT_EQ(std::vector<std::string>{"special-values"}, failures(p)) << p.dump(2);
    // The child that takes over after the crash or the hang runs the checks after it.
    const nlohmann::json* after = check(p, "determinism");
    ASSERT_TRUE(after);
    EXPECT_EQ("passed", (*after)["status"]);
  }
  EXPECT_NE(
      std::string::npos,
      (*check(j["plugins"][0], "special-values"))["reason"].get<std::string>().find("crashed"));
  EXPECT_NE(std::string::npos,
            (*check(j["plugins"][1], "special-values"))["reason"].get<std::string>().find("hangs"));
  EXPECT_EQ("passed", j["plugins"][2]["status"]);
}

TEST(Validate, RepeatsARunFromItsSeedAndFilters) {
  std::vector<std::string> args = {"--seed", "77", "--only", "streaming|random",
                                   path("bad_streaming")};
  // Two separate runs with the same arguments are compared check by check, by status and by the
  // full text of the reason.
  nlohmann::json a = validate(args, 1), b = validate(args, 1);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < a["plugins"][0]["checks"].size(); ++i) {
    const auto &x = a["plugins"][0]["checks"][i], &y = b["plugins"][0]["checks"][i];
    names.push_back(x["name"]);
    EXPECT_EQ(x["status"], y["status"]);
    EXPECT_EQ(x["reason"], y["reason"]) << "the same seed finds the same fault at the same sample";
  }
  // "load" is reported although the filter does not name it. The other two match "random" and
  // "streaming" as parts of their names, and they come in the order of the checks, not that of the
  // pattern.
  EXPECT_EQ((std::vector<std::string>{"load", "random-events", "streaming-state"}), names);

  // The "^" ties the second alternative to the start of a name: "spans" and "special-values" are
  // dropped, while "pins-bound", which merely contains an s, is not.
  nlohmann::json skipped =
      validate({"--seed", "1", "--skip", "rule-breaking|^s", path("tool_gain")}, 0);
  for (const auto& c : skipped["plugins"][0]["checks"]) {
    std::string n = c["name"];
    EXPECT_TRUE(n.find("rule-breaking") == std::string::npos && n[0] != 's') << n;
  }
}

TEST(Validate, TellsUsageAndLoadErrorsByExitCode2) {
  test::TempDir dir;
  auto junk = dir.file(std::string("junk") + test::libraryExtension(), "not a plug-in");
  // Each case stops at exit code 2 for its own reason: no plug-in named, a strictness above the 10
  // that the first test uses, an unclosed group as the expression, a seed that is no number, and a
  // missing file.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"validate"}, "name at least one plug-in"},
      {{"validate", "--strictness", "11", path("tool_gain")}, "strictness"},
      {{"validate", "--only", "(", path("tool_gain")}, "--only takes a regular expression"},
      {{"validate", "--seed", "x", path("tool_gain")}, "seed"},
      {{"validate", (dir.path / "missing.so").string()}, "no such plug-in"}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.says;
    // Both streams are searched, so the test does not depend on which of them carries the message.
    EXPECT_NE(std::string::npos, (r.err + r.out).find(c.says)) << r.err;
  }
  // A file that does not load: the checks that need no loading still report, and the exit is 2.
  nlohmann::json j = validate({"--seed", "1", junk.string(), path("tool_gain")}, 2);
  EXPECT_EQ(true, j["plugins"][0]["loadError"]);
  EXPECT_EQ("failed", (*check(j["plugins"][0], "load"))["status"]);
  EXPECT_EQ("failed", (*check(j["plugins"][0], "exports"))["status"]);
  EXPECT_EQ("passed", j["plugins"][1]["status"]);
}

TEST(Validate, PrintsEveryCheckAndHowToRepeatAFailure) {
  // No strictness is given, so the 5 in the repeat command below is the default. The command also
  // anchors the check's name, as '^pins-bound$', so that the filter matches no longer name that
  // contains it.
  test::Ran r = runTessel({"validate", "--seed", "9", "--only", "pins-bound", path("bad_pin_id")});
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.out.find("  passed   load\n"));
  EXPECT_NE(std::string::npos,
            r.out.find("  failed   pins-bound            declared streaming for pin 2 \"Level\""))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("to repeat the first failure: tessel validate --strictness 5 --seed 9 "
                       "--only '^pins-bound$' "))
      << r.out;
}

} // namespace
