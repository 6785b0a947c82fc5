/*
 * Carries a ChildArgs across a process boundary as text and back. childArguments writes fixed
 * options first and then those that differ from "not set", so an option left out must mean the
 * same as its default in Options. addChildCommand has CLI11 fill a shared Read with raw strings
 * and numbers, and the subcommand's callback turns paths and lists into their real types before it
 * calls run.
 */
#include "child_args.h"
#include "core/inputs.h"

#include "options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace tessel::validate {

namespace {

// The comma goes before each number but the first: {44100, 48000} gives "44100,48000", one
// argument that the child splits again with rateList or blockList.
std::string joined(const std::vector<std::int32_t>& v) {
  std::string s;
  for (std::int32_t n : v)
    s += (s.empty() ? "" : ",") + std::to_string(n);
  return s;
}

// Every digit a double needs to be read back the same.
std::string exactly(double v) {
  // 0.1 becomes "0.10000000000000001". The longest result, a negative number with a three-digit
  // exponent, has 24 characters, so 40 leaves room.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

} // namespace

std::vector<std::string> childArguments(const ChildArgs& a) {
  const Options& o = a.options;
  std::vector<std::string> args = {CHILD_COMMAND, cli::textOf(a.plugin)};
  auto add = [&args](const char* option, const std::string& value) {
    args.insert(args.end(), {option, value});
  };
  add("--strictness", std::to_string(o.strictness));
  add("--seed", std::to_string(o.seed));
  add("--resume", std::to_string(a.resume));
  add("--corpus", cli::textOf(o.corpus));
  add("--temp", cli::textOf(a.scratch));
  if (!o.only.empty()) add("--only", o.only);
  if (!o.skip.empty()) add("--skip", o.skip);
  if (o.callLimitSeconds > 0) add("--call-limit", exactly(o.callLimitSeconds));
  if (!o.skipAll.empty()) add("--skip-all", o.skipAll);
  if (!o.rates.empty()) add("--rates", joined(o.rates));
  if (!o.blocks.empty()) add("--blocks", joined(o.blocks));
  if (o.randomOrder) args.push_back("--random-order");
  return args;
}

void addChildCommand(CLI::App& app, ChildRun run) {
  // What the options are read into, kept as long as the subcommand.
  struct Read {
    ChildArgs args;
    std::string plugin, corpus, temp, rates, blocks, channel;
  };
  auto r = std::make_shared<Read>();
  Options& o = r->args.options;
  // Hidden from the help; the options in the order childArguments writes them, then the channel.
  auto* sub = app.add_subcommand(CHILD_COMMAND, "")->group("");
  sub->add_option("PLUGIN", r->plugin)->required();
  sub->add_option("--strictness", o.strictness);
  sub->add_option("--seed", o.seed);
  sub->add_option("--resume", r->args.resume);
  sub->add_option("--corpus", r->corpus);
  sub->add_option("--temp", r->temp)->required();
  sub->add_option("--only", o.only);
  sub->add_option("--skip", o.skip);
  sub->add_option("--call-limit", o.callLimitSeconds);
  sub->add_option("--skip-all", o.skipAll);
  sub->add_option("--rates", r->rates);
  sub->add_option("--blocks", r->blocks);
  sub->add_flag("--random-order", o.randomOrder);
  sub->add_option("--channel", r->channel)->required();
  // The options hold only references into Read, so the callback's copy of the pointer keeps it
  // alive after this function returns. Lists not given stay empty, which leaves the choice to the
  // level.
  sub->callback([r, run] {
    ChildArgs a = r->args;
    a.plugin = cli::pathOf(r->plugin);
    a.options.corpus = cli::pathOf(r->corpus);
    a.scratch = cli::pathOf(r->temp);
    if (!r->rates.empty()) a.options.rates = rateList("--rates", r->rates);
    if (!r->blocks.empty()) a.options.blocks = blockList("--blocks", r->blocks);
    run(a, r->channel);
  });
}

} // namespace tessel::validate
