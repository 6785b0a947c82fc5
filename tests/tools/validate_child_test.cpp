// The command line between the validator and its children: what the parent writes the child
// reads back whole, and the child refuses what the user would be refused.
#include "tool_run.h"

#include "core/inputs.h"
#include "validate/child_args.h"
#include "validate/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>

using namespace tessel;

namespace {

// The arguments as the program's main hands them to the subcommand, channel included.
validate::ChildArgs readBack(const validate::ChildArgs& written, std::string& channel) {
  CLI::App app;
  validate::ChildArgs read;
  bool ran = false;
  validate::addChildCommand(app, [&](const validate::ChildArgs& a, const std::string& c) {
    read = a;
    channel = c;
    ran = true;
  });
  std::vector<std::string> args = validate::childArguments(written);
  args.insert(args.end(), {"--channel", "7"});
  std::reverse(args.begin(), args.end()); // CLI11 takes them last first
  app.parse(args);
  EXPECT_TRUE(ran);
  return read;
}

TEST(ValidateChild, ReadsBackEveryArgumentItsParentWrites) {
  validate::ChildArgs plain;
  plain.plugin = "a.so";
  plain.scratch = "scratch";

  // Every option set, with values that look like options, quotes, blanks and UTF-8.
  validate::ChildArgs full;
  full.plugin = test::fixtureArg("tool_gain");
  full.scratch = cli::pathOf("scratch \xc3\xbc");
  full.resume = 17;
  validate::Options& o = full.options;
  o.strictness = 10;
  o.seed = UINT64_MAX;
  o.only = "--skip";
  o.skip = "--random-order|-s";
  o.corpus = cli::pathOf("tuning files \xc3\xa9");
  o.callLimitSeconds = 2.0 / 3; // read back to the last bit
  o.skipAll = "not run: the plug-in hung in \"spans\" and \"sleep\"";
  o.rates = {validate::MIN_RATE, 44100, validate::MAX_RATE};
  o.blocks = {validate::MIN_BLOCK, validate::MAX_BLOCK};
  o.randomOrder = true;

  for (const validate::ChildArgs* w : {&plain, &full}) {
    std::string channel;
    validate::ChildArgs r = readBack(*w, channel);
    const validate::Options &wo = w->options, &ro = r.options;
    EXPECT_EQ("7", channel);
    EXPECT_EQ(w->plugin, r.plugin);
    EXPECT_EQ(w->scratch, r.scratch);
    EXPECT_EQ(w->resume, r.resume);
    EXPECT_EQ(wo.strictness, ro.strictness);
    EXPECT_EQ(wo.seed, ro.seed);
    EXPECT_EQ(wo.only, ro.only);
    EXPECT_EQ(wo.skip, ro.skip);
    EXPECT_EQ(wo.corpus, ro.corpus);
    EXPECT_EQ(wo.callLimitSeconds, ro.callLimitSeconds);
    EXPECT_EQ(wo.skipAll, ro.skipAll);
    EXPECT_EQ(wo.rates, ro.rates);
    EXPECT_EQ(wo.blocks, ro.blocks);
    EXPECT_EQ(wo.randomOrder, ro.randomOrder);
  }
}

// A child given rates or block sizes out of bounds stops before it loads anything, with the
// user's message and exit code.
TEST(ValidateChild, RefusesRatesAndBlocksOutOfBoundsAsTheUserIsRefused) {
  struct Case {
    const char* option;
    const char* value;
    const char* says;
  } cases[] = {
      {"--rates", "999", "--rates takes whole numbers from 1000 to 768000 separated by commas"},
      {"--rates", "768001", "--rates takes whole numbers from 1000 to 768000"},
      {"--blocks", "0", "--blocks takes whole numbers from 1 to 65536 separated by commas"},
      {"--blocks", "65537", "--blocks takes whole numbers from 1 to 65536"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::Ran r = test::runTessel({validate::CHILD_COMMAND, test::fixtureArg("tool_gain"), "--temp",
                                   dir.path.string(), c.option, c.value, "--channel", "7"});
    EXPECT_EQ(2, r.code) << c.value;
    EXPECT_EQ(0u, r.err.find(std::string("tessel: ") + c.says)) << r.err;
    EXPECT_EQ("", r.out);
  }
}

} // namespace
