// `tessel validate` on the sound fixtures, which pass, and on the mutants, each of which carries
// one planted fault that a named check must catch; a crash or a hang costs one check, not the run.
#include "tool_run.h"
#include "xml.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

using namespace tessel;
using test::runTessel;

namespace {

using test::fixtureArg;

// The arguments come by value and are moved on, so a test can run the same vector twice. The
// subcommand is left out here, while direct calls of runTessel name "validate" themselves.
nlohmann::json validate(std::vector<std::string> args, int expectedCode) {
  return test::validateJson(std::move(args), expectedCode);
}

// The answer is a pointer, so a test can assert that the check is in the report before it reads
// the status.
const nlohmann::json* check(const nlohmann::json& plugin, const std::string& name) {
  return test::checkNamed(plugin, name);
}

// Names come out in the order of the report. A check with status "warning", "skipped" or
// "expected" is not a failure here, so a test that cares about those reads the status itself.
std::vector<std::string> failures(const nlohmann::json& plugin) {
  std::vector<std::string> out;
  for (const auto& c : plugin["checks"])
    if (c["status"] == "failed") out.push_back(c["name"]);
  return out;
}

TEST(Validate, PassesTheSoundFixturesAtTheHighestStrictness) {
  nlohmann::json j =
      validate({"--strictness", "10", "--seed", "11", "--corpus", test::tuningCorpus().string(),
                fixtureArg("tool_gain"), fixtureArg("tool_lines")},
               0);
  // An assertion rather than an expectation, because the code below indexes both entries. Results
  // stand in the order of the arguments: 0 is tool_gain, 1 is tool_lines.
  ASSERT_EQ(2u, j["plugins"].size());
  for (const auto& p : j["plugins"]) {
    // Comparing with an empty list, instead of asking whether the list is empty, makes a failing
    // run print the names of the checks that failed.
    EXPECT_EQ(std::vector<std::string>{}, failures(p)) << p.dump(2);
    // Without a lower bound, a run that selected hardly any checks would have no failures either
    // and would look like a pass.
    EXPECT_GT(p["checks"].size(), 10u);
    for (const auto& c : p["checks"])
      EXPECT_EQ(11, c["seed"]);
  }
  // The loader ran on the published files where they are beside the repository (else the check
  // says it was skipped); the audio module's calls were watched, with nothing left unseen but,
  // in a Windows DLL, the system calls it would make past ntdll.
  EXPECT_EQ(std::filesystem::is_directory(test::tuningCorpus()) ? "passed" : "skipped",
            (*check(j["plugins"][1], "gui-files"))["status"]);
  const nlohmann::json& realtime = *check(j["plugins"][0], "real-time");
  EXPECT_EQ("passed", realtime["status"]);
#if defined(_WIN32)
  EXPECT_EQ("system calls the DLL makes itself, past ntdll, go unseen, and so does RtlFreeHeap "
            "reached but through the DLL's imports and GetProcAddress",
            realtime["reason"]);
#else
  EXPECT_EQ("", realtime["reason"]);
#endif
}

TEST(Validate, SkipsTheLoaderCheckWithoutRealTuningFiles) {
  // The directory exists but holds nothing, so the second pass covers a corpus that was named and
  // has no files, apart from the first, where none was named.
  test::TempDir empty;
  for (std::string corpus : {std::string(), empty.path.string()}) {
    std::vector<std::string> args = {"--seed", "3", "--only", "gui-files",
                                     fixtureArg("tool_lines")};
    // The option goes in only when there is a directory to name, so the first pass runs with no
    // --corpus at all.
    if (!corpus.empty()) args.insert(args.begin(), {"--corpus", corpus});
    // Exit code 0: a skipped check does not fail the run.
    nlohmann::json j = validate(args, 0);
    const nlohmann::json* c = check(j["plugins"][0], "gui-files");
    ASSERT_TRUE(c);
    EXPECT_EQ("skipped", (*c)["status"]) << corpus;
    std::string reason = (*c)["reason"];
    EXPECT_NE(std::string::npos, reason.find("garbage files only; give --corpus DIR")) << reason;
  }
}

TEST(Validate, CountsTheStopsOfACheckedBuildApartFromWarnings) {
  // float_adder ships with the framework's checks, tool_gain without.
  for (std::string plugin : {std::string("float_adder"), fixtureArg("tool_gain")}) {
    // The same exit code is asked of both plug-ins, so an expected stop must not count as a
    // failure.
    nlohmann::json j = validate({"--seed", "2", "--only", "rule-breaking", plugin}, 0);
    int expected = 0;
    for (const auto& c : j["plugins"][0]["checks"]) {
      EXPECT_NE("warning", c["status"]) << c.dump();
      if (c["status"] != "expected") continue;
      ++expected;
      // A result of 0 from find means that the reason starts with the text. Text found further in,
      // or not at all, fails the expectation too.
      EXPECT_EQ(0u, c["reason"].get<std::string>().find("expected stop, checked build: \""))
          << c.dump();
    }
    // Two truths are compared, so both directions are tested: float_adder must have at least one
    // expected stop, and tool_gain must have none. With a count of 0, tool_gain gives false on
    // both sides.
    EXPECT_EQ(plugin == "float_adder", expected > 0) << j.dump(2);
    EXPECT_EQ("passed", j["plugins"][0]["status"]);
  }
}

TEST(Validate, FailsTheWarningsWhenAskedTo) {
  // gui_probe's factory also makes the audio side it does not declare: a warning.
  std::vector<std::string> args = {"--seed", "1", "--only", "^factory-other-side$",
                                   fixtureArg("gui_probe")};
  // The warning is reported and the run still exits with 0. This is the baseline for the second
  // run, whose arguments differ by one flag.
  nlohmann::json j = validate(args, 0);
  EXPECT_EQ("warning", (*check(j["plugins"][0], "factory-other-side"))["status"]);
  args.insert(args.begin(), "--warnings-as-errors");
  j = validate(args, 1);
  const nlohmann::json& c = *check(j["plugins"][0], "factory-other-side");
  EXPECT_EQ("failed", c["status"]);
  // The check's own words follow the prefix, so the reader still learns what the warning was
  // about.
  EXPECT_EQ(0u, c["reason"].get<std::string>().find("a warning, taken as an error: the factory"));
  // The finding moves from one count to the other. If it were counted in both, the warnings below
  // would be 1.
  EXPECT_EQ(1, j["counts"]["failed"]);
  EXPECT_EQ(0, j["counts"]["warnings"]);
}

TEST(Validate, CatchesEveryPlantedFault) {
  // Each row names a fixture, the check that must fail on it and a fragment that the reason must
  // contain somewhere.
  struct Mutant {
    const char* fixture;
    const char* check;
    const char* reason;
  } mutants[] = {
      {"bad_pin_id", "pins-bound", "which is no audio output"},
      {"bad_write_past", "spans", "past the block"},
      {"bad_streaming", "streaming-state", "declared not streaming"},
      {"bad_alloc", "real-time", "processBlock called "},
      {"bad_crash", "special-values", "crashed"},
  };
  for (const auto& m : mutants) {
    // Each mutant has a run of its own, so the exit code of 1 is down to that fixture alone.
    nlohmann::json j =
        validate({"--strictness", "3", "--seed", "5", "--timeout", "30", fixtureArg(m.fixture)}, 1);
    const nlohmann::json& p = j["plugins"][0];
    EXPECT_EQ("failed", p["status"]) << m.fixture;
    // Only the named check is looked at. Other checks may fail on the same mutant without failing
    // this test.
    const nlohmann::json* c = check(p, m.check);
    // An assertion in the loop ends the whole test, so the mutants after a missing check are not
    // tried in that run.
    ASSERT_TRUE(c) << m.fixture;
    EXPECT_EQ("failed", (*c)["status"]) << m.fixture;
    EXPECT_NE(std::string::npos, (*c)["reason"].get<std::string>().find(m.reason))
        << m.fixture << ": " << (*c)["reason"];
  }
}

// A factory of the fixture's own breaks one rule at a time; the check of that rule alone reports
// it, in its words, and the other rules' checks pass.
TEST(Validate, CatchesEachBrokenFactoryRuleInTheCheckOfThatRule) {
  struct Broken {
    const char* fault; // what the fixture does wrong, by TESSEL_FACTORY_FAULT
    const char* check;
    const char* status;
    const char* reason; // how the reason starts
  } broken[] = {
      {"get-fails", "factory-singleton", "failed", "MP_GetFactory does not answer MP_RESULT_OK"},
      {"two-factories", "factory-singleton", "failed",
       "two calls of MP_GetFactory hand out different objects"},
      {"answers-all", "factory-interfaces", "failed",
       "the factory answers IMpPlugin: MP_RESULT_OK"},
      {"counted", "factory-refcount", "failed", "the factory's addRef and release return "},
      {"version", "factory-build-info", "failed",
       "describeBuild gives MP_RESULT_OK and version 30001"},
      {"text", "factory-build-info", "failed",
       "describeBuild writes another text than \"GCC Compiler V1002\""},
      {"write-past", "factory-build-info", "failed", "describeBuild writes past its 19 characters"},
      {"any-case", "factory-refuses", "failed",
       "makeInstance with its identifier in capitals gives MP_RESULT_OK and an object"},
      {"any-sub-type", "factory-refuses", "failed",
       "makeInstance with sub-type 2 gives MP_RESULT_OK and an object"},
      {"both-sides", "factory-other-side", "warning",
       "the factory also makes a GUI-side instance, which the description does not offer"},
      {"out-set", "factory-other-side", "failed",
       "makeInstance for the other side leaves its out-parameter set"},
      {"bare-host", "factory-bare-host", "failed",
       "makeInstance with a host that offers no services gives MP_RESULT_OK"},
      {"extra-reference", "factory-new-instance", "failed",
       "a new instance has 2 references, not 1"},
      {"", "", "", ""}, // no fault: every rule kept
  };
  for (const auto& b : broken) {
    // The fault reaches the fixture through an environment variable, so one library serves all
    // rows. The exit code follows the row's status: 1 for "failed", 0 for the warning row and for
    // the row without a fault.
    nlohmann::json j = test::validateJson(
        {"--seed", "1", "--only", "factory", fixtureArg("bad_factory")},
        std::string(b.status) == "failed" ? 1 : 0, {{"TESSEL_FACTORY_FAULT", b.fault}});
    const nlohmann::json& p = j["plugins"][0];
    int factoryChecks = 0;
    for (const auto& c : p["checks"]) {
      std::string name = c["name"];
      // rfind with position 0 can match at the start only, which makes it a test for the prefix.
      // The "load" check, which is reported whatever the filter, is thus not counted.
      if (name.rfind("factory-", 0) == 0) ++factoryChecks;
      // Any check other than the row's own must pass, "load" included. A fault that spilled over
      // into a second rule's check would show here.
      if (name != b.check) {
        EXPECT_EQ("passed", c["status"]) << b.fault << ": " << c.dump();
        continue;
      }
      EXPECT_EQ(b.status, c["status"]) << b.fault;
      EXPECT_EQ(0u, c["reason"].get<std::string>().find(b.reason))
          << b.fault << ": " << c["reason"];
    }
    // The loop above judges only the checks that it meets, so a check missing from the report
    // would go unnoticed without this count. A new check with the factory- prefix needs the number
    // raised.
    EXPECT_EQ(8, factoryChecks) << "--only factory runs every rule of the factory: " << p.dump(2);
  }
}

TEST(Validate, ReportsACrashAndAHangAndGoesOn) {
  // The crash, the hang and a sound plug-in share one run, in that order, so the last one shows
  // whether the run outlives the first two. The timeout bounds what the hang can cost.
  nlohmann::json j =
      validate({"--seed", "5", "--timeout", "10", "--only", "special-values|determinism",
                fixtureArg("bad_crash"), fixtureArg("bad_hang"), fixtureArg("tool_gain")},
               1);
  ASSERT_EQ(3u, j["plugins"].size());
  for (int i : {0, 1}) {
    const nlohmann::json& p = j["plugins"][i];
    // The list must hold exactly this one name: the fault is charged to the check that was running
    // and to no other.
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
  // The sound plug-in comes out as if it had been checked alone, and the exit code is still 1
  // because of the other two.
  EXPECT_EQ("passed", j["plugins"][2]["status"]);
}

TEST(Validate, RepeatsARunFromItsSeedAndFilters) {
  // The anchor belongs to the first alternative only: "streaming" must start the name, while
  // "random" may stand anywhere in it.
  std::vector<std::string> args = {"--seed", "77", "--only", "^streaming|random",
                                   fixtureArg("bad_streaming")};
  nlohmann::json a = validate(args, 1), b = validate(args, 1);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < a["plugins"][0]["checks"].size(); ++i) {
    // The two reports are paired by position, so the checks must also come in the same order in
    // both runs.
    const auto &x = a["plugins"][0]["checks"][i], &y = b["plugins"][0]["checks"][i];
    names.push_back(x["name"]);
    EXPECT_EQ(x["status"], y["status"]);
    EXPECT_EQ(x["reason"], y["reason"]) << "the same seed finds the same fault at the same sample";
  }
  // "load" is in the list though neither alternative matches it. The other two stand in the tool's
  // order, not in that of the filter, which names streaming first.
  EXPECT_EQ((std::vector<std::string>{"load", "random-events", "streaming-state"}), names);

  nlohmann::json skipped =
      validate({"--seed", "1", "--skip", "rule-breaking|^s", fixtureArg("tool_gain")}, 0);
  for (const auto& c : skipped["plugins"][0]["checks"]) {
    std::string n = c["name"];
    // The condition restates the filter by hand: no "rule-breaking" anywhere in a name and no
    // leading "s". "load" passes both parts.
    EXPECT_TRUE(n.find("rule-breaking") == std::string::npos && n[0] != 's') << n;
  }
}

TEST(Validate, TellsUsageAndLoadErrorsByExitCode2) {
  test::TempDir dir;
  // The file exists and has the right extension, so it gets past the "no such plug-in" error and
  // fails at loading instead.
  auto junk = dir.file(std::string("junk") + test::libraryExtension(), "not a plug-in");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"validate"}, "name at least one plug-in"},
      {{"validate", "--strictness", "11", fixtureArg("tool_gain")}, "strictness"},
      {{"validate", "--only", "(", fixtureArg("tool_gain")}, "--only takes a regular expression"},
      {{"validate", "--skip", "a{", fixtureArg("tool_gain")}, "--skip takes a regular expression"},
      // Filters that leave nothing but "load" are a typo, not a pass.
      {{"validate", "--only", "slep", fixtureArg("tool_gain")},
       "--only \"slep\" selects no check; the checks are: exports, "},
      {{"validate", "--only", "load", "--skip", "load", fixtureArg("tool_gain")},
       "selects no check"},
      {{"validate", "--skip", ".*", fixtureArg("tool_gain")}, "selects no check; the checks are: "},
      {{"validate", "--only", "spans", "--skip", "s", fixtureArg("tool_gain")},
       "--only \"spans\" with --skip \"s\" selects no check"},
      {{"validate", "--seed", "x", fixtureArg("tool_gain")}, "seed"},
      {{"validate", (dir.path / "missing.so").string()}, "no such plug-in"}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.says;
    // Both streams are searched together, so the test does not settle which of them carries the
    // message.
    EXPECT_NE(std::string::npos, (r.err + r.out).find(c.says)) << r.err;
  }
  // A file that does not load: the checks that need no loading still report, and the exit is 2.
  // The denormals check times the module: its verdict is the processor's, not the module's.
  nlohmann::json j =
      validate({"--seed", "1", "--skip", "^denormals$", junk.string(), fixtureArg("tool_gain")}, 2);
  // The sound plug-in beside the junk file does not bring the exit code down: one file that fails
  // to load makes it 2 for the whole run.
  EXPECT_EQ(true, j["plugins"][0]["loadError"]);
  EXPECT_EQ("failed", (*check(j["plugins"][0], "load"))["status"]);
  EXPECT_EQ("failed", (*check(j["plugins"][0], "exports"))["status"]);
  EXPECT_EQ("passed", j["plugins"][1]["status"]);
}

// The headers alone, which is all it reads of a file built for the other platform.
std::string peHeader(const char machine[2]) {
  // 64 bytes is the size of the DOS header. Its field at 0x3c holds the offset of the PE
  // signature, here 0x40, which is 64, so the signature follows directly.
  std::string s(64, '\0');
  s[0] = 'M', s[1] = 'Z', s[0x3c] = 0x40;
  // The lengths are given because the bytes include zeros: without the 4, the string would end
  // after "PE". The machine field is two bytes with no terminator and lands at offset 64 + 4 = 68.
  return s + std::string("PE\0\0", 4) + std::string(machine, 2) + std::string(64, '\0');
}

TEST(Validate, SendsFilesOfTheOtherPlatformToTheBuildThatChecksThem) {
  test::TempDir dir;
  // The machine field is little-endian: 0x4c 0x01 reads as 0x014c, the 32-bit x86 type, and "d"
  // (0x64) with 0x86 reads as 0x8664, the x64 type.
  auto pe32 = dir.file("a.dll", peHeader("\x4c\x01")), pe64 = dir.file("b.dll", peHeader("d\x86"));
  // The literal is split after \x7f because E is a hexadecimal digit: written in one piece, the
  // escape would take it in and the magic would be wrong. The 4 bytes of magic and 60 zeros make
  // 64.
  auto elf = dir.file("c.so", "\x7f"
                              "ELF" +
                                  std::string(60, '\0'));
  // Each row lists the files of one run and how the message on standard error must start, after
  // the tool's own prefix. With several foreign files, the first is named and the rest are
  // counted.
  struct Case {
    std::vector<std::string> files;
    const char* says;
  } cases[] = {
#if defined(_WIN32)
    {{elf.string(), fixtureArg("tool_gain")},
     "c.so is a Linux shared object: check it with tessel validate under Linux"},
    {{elf.string(), elf.string()}, "c.so and 1 more files are Linux shared objects: check them"},
#else
    {{fixtureArg("tool_gain"), pe32.string()},
     "a.dll is a 32-bit Windows DLL: check it with tessel.exe validate under Windows or Wine"},
    {{pe64.string()}, "b.dll is a 64-bit Windows DLL: check it with the x64 tessel.exe validate"},
    {{pe32.string(), pe64.string()},
     "a.dll and 1 more files are 32-bit Windows DLLs: check them with tessel.exe validate"},
#endif
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"validate", "--seed", "1"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    test::Ran r = runTessel(args);
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_EQ(0u, r.err.find(std::string("tessel validate: ") + c.says)) << r.err;
    // One newline means one line of message, however many files were refused.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    // This holds for the rows with tool_gain as well: one foreign file among the arguments stops
    // the run before the sound plug-in is checked.
    EXPECT_EQ("", r.out) << "no check runs";
  }
#if defined(_WIN32)
  // The commands of the Linux build only are known here, to say where they are.
  for (const char* command : {"render", "patch"}) {
    test::Ran r = runTessel({command, elf.string(), "--output", "x.wav"});
    EXPECT_EQ(2, r.code) << command;
    EXPECT_NE(std::string::npos,
              r.err.find(std::string("run tessel ") + command + " from the Linux build"))
        << r.err;
  }
#endif
}

TEST(Validate, PrintsEveryCheckAndHowToRepeatAFailure) {
  test::Ran r =
      runTessel({"validate", "--seed", "9", "--only", "pins-bound", fixtureArg("bad_pin_id")});
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.out.find("  passed   load\n"));
  EXPECT_NE(std::string::npos,
            r.out.find("  failed   pins-bound            declared streaming for pin 2 \"Level\""))
      << r.out;
  // The command names strictness 5 though the test passed none: the default is written out, so the
  // repeat does not depend on it. The trailing space requires something to follow the filter.
  EXPECT_NE(std::string::npos,
            r.out.find("to repeat the first failure: tessel validate --strictness 5 --seed 9 " +
                       test::onlyCheck("pins-bound") + " "))
      << r.out;
}

TEST(Validate, EndsWithOneSummaryLineAndTheSameCountsInJson) {
  std::vector<std::string> args = {"--seed",
                                   "4",
                                   "--only",
                                   "pins-bound|gui-files|rule-breaking-sizes",
                                   fixtureArg("bad_pin_id"),
                                   fixtureArg("tool_lines"),
                                   "float_adder"};
  nlohmann::json j = validate(args, 1);
  // A status that never occurs reads as 0 from the map, so the comparisons below hold for it too.
  std::map<std::string, int> tally;
  for (const auto& p : j["plugins"])
    for (const auto& c : p["checks"])
      ++tally[c["status"]];
  EXPECT_LE(1, tally["failed"]);
  // Exactly one, because the summary line further down has "1 skipped, 1 expected stop" written
  // into it. No --corpus is given, which is what makes gui-files skip on tool_lines.
  EXPECT_EQ(1, tally["skipped"]);
  EXPECT_EQ(1, tally["expected"]);
  EXPECT_EQ(tally["passed"], j["counts"]["passed"]);
  EXPECT_EQ(tally["failed"], j["counts"]["failed"]);
  EXPECT_EQ(tally["skipped"], j["counts"]["skipped"]);
  EXPECT_EQ(tally["expected"], j["counts"]["expectedStops"]);
  EXPECT_EQ(0, j["counts"]["warnings"]);

  // The same arguments now go to the tool directly, which needs the subcommand in front. The fixed
  // seed is what lets the text of this run be held against the JSON of the other.
  args.insert(args.begin(), "validate");
  test::Ran r = runTessel(args);
  EXPECT_EQ(1, r.code);
  std::string last = std::to_string(tally["passed"]) + " passed, " +
                     std::to_string(tally["failed"]) + " failed, 1 skipped, 1 expected stop\n";
  // If the output were shorter than the expected line, the subtraction below would wrap round to a
  // huge position, so the test stops here first.
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(last, r.out.substr(r.out.size() - last.size())) << r.out;
  EXPECT_EQ('\n', r.out[r.out.size() - last.size() - 1]) << "alone on its line";
  EXPECT_NE(std::string::npos, r.out.find("to repeat the first failure: "));
}

// A count of one reads in the singular, on each plug-in's line and on the last.
TEST(Validate, CountsOneWarningAsOne) {
  const struct {
    const char* only;
    std::vector<std::string> fixtures;
    const char* each;
    const char* last;
  } cases[] = {
      {"^sleep-streaming$",
       {"bad_sleep_streaming"},
       "  => warning: 1 passed, 0 failed, 1 warning\n",
       "\n1 passed, 0 failed, 1 warning\n"},
      {"^sleep-streaming$|^never-sleeps$",
       {"bad_sleep_streaming", "bad_never_sleeps"},
       "  => warning: 2 passed, 0 failed, 1 warning\n",
       "\n4 passed, 0 failed, 2 warnings\n"},
  };
  // In the second row each plug-in has three checks: "load" and the two named ones. Two pass and
  // one warns on each, which adds up to 4 passed and 2 warnings, in the plural only on the last
  // line.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"validate", "--seed", "1", "--only", c.only};
    for (const auto& f : c.fixtures)
      args.push_back(fixtureArg(f));
    test::Ran r = runTessel(args);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.each)) << r.out;
    // The expected text begins with a newline, so one comparison shows both that it ends the
    // output and that it starts its own line.
    std::string last = c.last;
    ASSERT_GE(r.out.size(), last.size()) << r.out;
    EXPECT_EQ(last, r.out.substr(r.out.size() - last.size())) << r.out;
  }
}

TEST(Validate, WritesJUnitXmlForCI) {
  test::TempDir dir;
  const std::string file = (dir.path / "results.xml").string();
  // One run gives both the JSON and the XML file, so any difference found below lies in the
  // writing and not in the checking.
  nlohmann::json j = validate({"--seed", "4", "--junit", file, "--only", "pins-bound|gui-files",
                               fixtureArg("bad_pin_id"), fixtureArg("tool_lines")},
                              1);
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  xml::Document d = xml::parse(text); // well-formed, or it throws
  ASSERT_EQ("testsuites", d.root->name);
  ASSERT_EQ(j["plugins"].size(), d.root->children.size());
  for (std::size_t i = 0; i < j["plugins"].size(); ++i) {
    const nlohmann::json& p = j["plugins"][i];
    const xml::Element& suite = *d.root->children[i];
    EXPECT_EQ("testsuite", suite.name);
    EXPECT_EQ(std::to_string(p["checks"].size()), *suite.attribute("tests"));
    EXPECT_EQ(std::to_string(p["counts"]["failed"].get<int>()), *suite.attribute("failures"));
    // A suite may hold other children besides its test cases, so these are picked out by name. The
    // pointers stay owned by the document and must not outlive it.
    std::vector<const xml::Element*> cases;
    for (const auto& e : suite.children)
      if (e->name == "testcase") cases.push_back(e.get());
    ASSERT_EQ(p["checks"].size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const nlohmann::json& c = p["checks"][k];
      EXPECT_EQ(c["name"], *cases[k]->attribute("name"));
      const xml::Element* failure = cases[k]->child("failure");
      const xml::Element* skipped = cases[k]->child("skipped");
      // The equality works both ways: a failed check has the element, and a check of any other
      // status must not. A warning or an expected stop would therefore have neither element.
      EXPECT_EQ(c["status"] == "failed", failure != nullptr) << c.dump();
      EXPECT_EQ(c["status"] == "skipped", skipped != nullptr) << c.dump();
      if (failure) {
        const std::string& m = *failure->attribute("message");
        EXPECT_EQ(0u, m.find(c["reason"].get<std::string>() + "; seed 4; to repeat: tessel "
                                                              "validate --strictness 5 --seed 4 "))
            << m;
        if (c["name"] == "pins-bound") {
          EXPECT_NE(std::string::npos, m.find(test::onlyCheck("pins-bound") + " ")) << m;
        }
      }
    }
  }
}

TEST(Validate, PrintsTheFailuresOnlyWhenQuietAndListsTheChecksByKind) {
  test::Ran r = runTessel({"validate", "--quiet", "--seed", "9", "--only", "pins-bound",
                           fixtureArg("bad_pin_id"), fixtureArg("tool_gain")});
  EXPECT_EQ(1, r.code);
  // Two spaces follow the word in a check's row, while the summary has "passed,", so this finds
  // rows alone and lets the summary stand.
  EXPECT_EQ(std::string::npos, r.out.find("passed  ")) << r.out;
  // A plug-in with nothing failed is not even named.
  EXPECT_EQ(std::string::npos, r.out.find("tool_gain")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  failed   pins-bound ")) << r.out;
  // The hidden checks still count: "load" passes on both plug-ins and pins-bound on tool_gain,
  // which makes 3, and pins-bound fails on bad_pin_id.
  EXPECT_NE(std::string::npos, r.out.find("\n3 passed, 1 failed\n")) << r.out;

  // Every check once in the text, under the level it runs from, with its kind; the same in JSON.
  nlohmann::json list =
      nlohmann::json::parse(runTessel({"validate", "--list-checks", "--json"}).out);
  const nlohmann::json& checks = list["checks"];
  std::string text = runTessel({"validate", "--list-checks"}).out;
  std::map<std::string, std::string> kinds;
  std::map<std::string, int> levels;
  for (const auto& c : checks) {
    EXPECT_TRUE(c["summary"].is_string());
    std::string name = c["name"], kind = c["kind"], summary = c["summary"];
    int level = c["level"];
    kinds[name] = kind;
    levels[name] = level;
    // The name is padded to 22 columns, or followed by one space when it is that long already, and
    // the kind to 8. For "load" that is 18 spaces, and for "file" 4. A kind must not exceed 8
    // characters, or the unsigned subtraction wraps.
    std::string row = "  " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') +
                      kind + std::string(8 - kind.size(), ' ') + std::to_string(level);
    std::size_t at = text.find(row);
    ASSERT_NE(std::string::npos, at) << row << "\n" << text;
    // The heading above it is its level's.
    std::size_t h = text.rfind("\nlevel ", at);
    // The first heading opens the text with no newline before it, so a failed search means
    // position 0. Otherwise the newline that was matched is stepped over.
    h = h == std::string::npos ? 0 : h + 1;
    // 6 is the length of "level ", so level 10 compares 8 characters.
    EXPECT_EQ("level " + std::to_string(level), text.substr(h, 6 + std::to_string(level).size()))
        << name;
  }
  EXPECT_EQ("file", kinds["exports"]);
  for (const char* rule : {"singleton", "interfaces", "refcount", "build-info", "refuses",
                           "other-side", "bare-host", "new-instance"})
    EXPECT_EQ("library", kinds[std::string("factory-") + rule]) << rule;
  EXPECT_EQ("audio", kinds["spans"]);
  EXPECT_EQ("gui", kinds["gui-values"]);
  // A smoke run at 1, the host's rules broken from the default on, the long run at 10 alone.
  EXPECT_EQ(1, levels["load"]);
  EXPECT_EQ(5, levels["rule-breaking-order"]);
  EXPECT_EQ(10, levels["long-run"]);
  std::vector<int> listed;
  for (const auto& l : list["levels"]) {
    // The level is added before the heading is built, so a size of 1 below marks the first: "level
    // 1: " there, and "level 3 adds " for the next.
    listed.push_back(l["level"]);
    EXPECT_NE(std::string::npos, text.find("level " + std::to_string(listed.back()) +
                                           (listed.size() == 1 ? ": " : " adds ") +
                                           l["adds"].get<std::string>() + "\n"));
  }
  EXPECT_EQ((std::vector<int>{1, 3, 5, 10}), listed);
}

} // namespace
