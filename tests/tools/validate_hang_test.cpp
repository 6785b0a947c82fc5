// `tessel validate` on plug-ins that hang and on ones that sleep wrong: a hang is told with the
// call that did not return, the plug-in then gets less time and, after a second hang, the checks
// left are skipped; sleeping with a streaming output and never sleeping are warnings whose reason
// is the same on every run.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <filesystem>

using namespace tessel;

namespace {

using test::fixtureArg;

const std::string hangs = "hangs: processBlock of ";

TEST(ValidateHangs, TellsTheCallThatDidNotReturnAndSkipsWhatIsLeftAfterTwoHangs) {
  // Short limits keep the run quick: a call may take half a check's limit when that is short.
  nlohmann::json j = test::validateJson(
      {"--seed", "5", "--strictness", "3", "--timeout", "4", "--only",
       "block-sizes|spans|random-events|streaming-state|special-values|determinism",
       fixtureArg("bad_hang_one"), fixtureArg("bad_hang")},
      1);
  ASSERT_EQ(2u, j["plugins"].size());

  // Blocks of one sample only: the first hang gets the full limit, the next one a second.
  const nlohmann::json& one = j["plugins"][0]["checks"];
  std::vector<std::string> hung, skipped;
  for (const auto& c : one) {
    std::string reason = c["reason"];
    if (c["status"] == "failed") {
      EXPECT_EQ(0u, reason.find(hangs + "1 sample did not return in ")) << reason;
      hung.push_back(c["name"]);
    }
    if (c["status"] == "skipped") skipped.push_back(c["name"]);
  }
  ASSERT_EQ(2u, hung.size()) << one.dump(2);
  EXPECT_EQ("block-sizes", hung[0]);
  EXPECT_EQ(hangs + "1 sample did not return in 2.0 s (seed 5)",
            test::checkNamed(j["plugins"][0], "block-sizes")->at("reason"));
  EXPECT_EQ(hangs + "1 sample did not return in 1.0 s (seed 5)",
            test::checkNamed(j["plugins"][0], hung[1])->at("reason"));
  // Every check after the second hang is skipped with the reason, none is left out.
  bool after = false;
  std::size_t left = 0;
  for (const auto& c : one) {
    if (after) {
      ++left;
      EXPECT_EQ("skipped", c["status"]) << c.dump();
      EXPECT_EQ("not run: the plug-in hung in \"block-sizes\" and \"" + hung[1] + "\"",
                c["reason"]);
    }
    after |= c["name"] == hung[1];
  }
  EXPECT_EQ(left, skipped.size());
  EXPECT_NE(nullptr, test::checkNamed(j["plugins"][0], "determinism")) << "the last is reported";
  EXPECT_EQ("passed", test::checkNamed(j["plugins"][0], "spans")->at("status"));

  // One hang: the checks after it run and pass.
  const nlohmann::json& inf = j["plugins"][1];
  EXPECT_EQ(hangs + "64 samples did not return in 2.0 s (seed 5)",
            test::checkNamed(inf, "special-values")->at("reason"));
  EXPECT_EQ("passed", test::checkNamed(inf, "determinism")->at("status"));
  EXPECT_EQ(1, inf["counts"]["failed"]);
  EXPECT_EQ(0, inf["counts"]["skipped"]);
}

TEST(ValidateSleep, WarnsOfSleepWithAStreamingOutputAndOfNeverSleepingTheSameOnEverySeed) {
  struct Case {
    const char* fixture;
    const char* check;
    const char* reason; // empty: it passes
  } cases[] = {
      {"bad_sleep_streaming", "sleep-streaming",
       "asks to sleep in block 0 of 64 samples while output pin 2 \"Out\" is declared "
       "streaming, with every audio input streaming, the other inputs at their defaults: the "
       "modules it feeds read a buffer nobody writes"},
      {"bad_never_sleeps", "never-sleeps",
       "never asks to sleep with every input static at its default, though no output has "
       "changed for 188 blocks of 64 samples: the host calls it for nothing"},
      {"tool_gain", "sleep-streaming", ""},
      {"tool_gain", "never-sleeps", ""},
  };
  for (const auto& c : cases)
    for (const char* seed : {"1", "987654321"}) {
      bool warns = *c.reason != '\0';
      nlohmann::json j =
          test::validateJson({"--seed", seed, "--only", c.check, fixtureArg(c.fixture)}, 0);
      const nlohmann::json* r = test::checkNamed(j["plugins"][0], c.check);
      ASSERT_TRUE(r) << c.fixture;
      EXPECT_EQ(warns ? "warning" : "passed", (*r)["status"]) << c.fixture << " " << c.check;
      if (warns) {
        EXPECT_EQ(c.reason, (*r)["reason"]) << c.fixture;
      }
    }
}

TEST(ValidateSleep, WarnsOnTheShippedModulesThatDoSoByDesignOnly) {
  // audio_osc4 at its default Sleep of 0 sleeps while its outputs stream; the streaming
  // indicator stays awake to watch its input.
  std::vector<std::string> args = {"--seed", "3", "--only", "sleep-streaming|never-sleeps"};
  for (const auto& p : test::builtPlugins())
    args.push_back(p.string());
  nlohmann::json j = test::validateJson(args, 0);
  std::vector<std::string> warned;
  for (const auto& p : j["plugins"])
    for (const auto& c : p["checks"])
      if (c["status"] == "warning")
        warned.push_back(std::filesystem::path(p["file"].get<std::string>()).stem().string() + " " +
                         c["name"].get<std::string>());
  EXPECT_EQ((std::vector<std::string>{"audio_osc4 sleep-streaming", "streaming never-sleeps"}),
            warned);
}

} // namespace
