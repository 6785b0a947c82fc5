// `tessel validate`: every check on every plug-in given, each plug-in in child processes of its
// own, so a crash or a hang is reported as such and the run goes on.
#include "child_process.h"
#include "commands.h"
#include "inputs.h"
#include "progress.h"
#include "stop_signals.h"
#include "validate/child.h"
#include "validate/foreign.h"
#include "validate/options.h"
#include "validate/parent.h"
#include "validate/report.h"
#include "validate/validator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>

namespace tessel::cli {

namespace fs = std::filesystem;
using validate::PluginReport;
using validate::Status;

namespace {

std::string pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s + " " : s + std::string(n - s.size(), ' ');
}

// Filters that match no check are a typo, not a pass, even though "load" always runs; naming
// "load" itself selects it.
void requireSomeCheck(const validate::Options& o) {
  if (o.only.empty() && o.skip.empty()) return;
  std::regex only = validate::compilePattern(o.only.empty() ? "" : o.only);
  std::regex skip = validate::compilePattern(o.skip.empty() ? "$^" : o.skip);
  std::vector<std::string> seen; // audio and GUI checks may share a name
  for (const auto& c : validate::allChecks()) {
    if (std::regex_search(c.name, only) && (o.skip.empty() || !std::regex_search(c.name, skip)))
      return;
    if (std::find(seen.begin(), seen.end(), c.name) == seen.end()) seen.push_back(c.name);
  }
  std::string names;
  for (const auto& n : seen)
    names += (names.empty() ? "" : ", ") + n;
  std::string given = o.only.empty() ? "" : "--only \"" + o.only + "\"";
  if (!o.skip.empty())
    given += (given.empty() ? "" : " with ") + std::string("--skip \"") + o.skip + "\"";
  throw validate::UsageError(given + " selects no check; the checks are: " + names);
}

struct Args {
  std::vector<std::string> plugins;
  validate::Options options;
  std::string strictness = "5", seed, timeout = "60";
  bool json = false, quiet = false, warningsAsErrors = false;
  bool list = false;
  std::string junit;
  std::string corpus;
};

// The command line and its surroundings, before any work starts: the options, the plug-ins named
// and a temporary folder to write in. Empty when a plug-in name fits nothing, which is told.
std::vector<fs::path> checkArguments(Args& a) {
  validate::Options& o = a.options;
  o.strictness = static_cast<int>(validate::wholeNumber("--strictness", a.strictness, 1, 10));
  o.timeoutSeconds = validate::timeLimit("--timeout", a.timeout, 86400);
  validate::checkPattern("--only", o.only);
  validate::checkPattern("--skip", o.skip);
  requireSomeCheck(o);
  if (a.seed.empty()) {
    std::random_device rd;
    o.seed = (static_cast<std::uint64_t>(rd()) << 8 ^ rd()) % 1000000000u;
  } else {
    o.seed = validate::wholeNumber("--seed", a.seed, 0, UINT64_MAX, true);
  }
  o.corpus = cli::pathOf(a.corpus);
  std::vector<fs::path> files;
  for (const auto& p : a.plugins) {
    auto found = resolvePlugins(p, "validate");
    if (found.empty()) return {};
    files.insert(files.end(), found.begin(), found.end());
  }
  validate::requireNativeFiles(files);
  cli::requireOutputFiles({a.junit});
  cli::useTemporaryFolder(validate::writableTemporaryFolder());
  return files;
}

// The children's temporary files, in one folder that goes with the run however it ends.
struct Scratch {
  fs::path folder = cli::temporaryFile("tessel-validate");
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

int run(Args& a) {
  validate::Options& o = a.options;
  if (a.list) {
    if (a.json)
      std::cout << validate::checksJson().dump(2) << "\n";
    else
      for (const auto& c : validate::allChecks())
        std::cout << pad(c.name, 22) << c.summary << "\n";
    return EXIT_OK;
  }
  cli::StopSignals stopSignals;
  std::vector<fs::path> files = checkArguments(a);
  if (files.empty()) return EXIT_USAGE;
  Scratch scratch;
  Progress progress;
  std::vector<PluginReport> reports;
  int status = EXIT_OK;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string counter = "[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] ";
    reports.push_back(validate::validateOne(files[i], o, scratch.folder, progress, counter));
    progress.clear();
    if (a.warningsAsErrors)
      for (auto& c : reports.back().checks)
        if (c.status == Status::Warning) {
          c.status = Status::Failed;
          c.reason = "a warning, taken as an error: " + c.reason;
        }
    const PluginReport& r = reports.back();
    if (r.loadError)
      status = EXIT_USAGE;
    else if (r.overall() == Status::Failed && status == EXIT_OK)
      status = EXIT_FAILED;
    if (!a.json) std::cout << validate::reportText(r, o, a.quiet) << std::flush;
  }
  validate::Counts total;
  for (const auto& r : reports)
    total.add(r);
  if (!a.junit.empty()) {
    cli::OutputFile out(a.junit);
    std::ofstream(out.temporary(), std::ios::binary) << validate::junitXml(reports, o);
    std::string error;
    if (!out.commit(error)) throw validate::UsageError("--junit " + a.junit + ": " + error);
  }
  if (a.json) {
    nlohmann::json out = {{"strictness", o.strictness},
                          {"seed", o.seed},
                          {"exitCode", status},
                          {"counts", total.json()}};
    out["plugins"] = nlohmann::json::array();
    for (const auto& r : reports)
      out["plugins"].push_back(validate::reportJson(r, o));
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return status;
  }
  [&] {
    for (const auto& r : reports)
      for (const auto& c : r.checks)
        if (c.status == Status::Failed && c.name != "load") {
          std::cout << "to repeat the first failure: tessel validate --strictness " << o.strictness
                    << " --seed " << o.seed << " --only '^" << c.name << "$' "
                    << cli::textOf(r.file) << "\n";
          return;
        }
  }();
  // Alone on the last line, for whatever reads the end of the output.
  std::cout << total.text() << "\n";
  return status;
}

// The command's edge: whatever stops the run ends here as one line and the usage code, and a
// stop signal, after the clean-up on the way, as that signal.
int runGuarded(Args& a) {
  try {
    return run(a);
  } catch (const cli::Stopped& s) {
    std::cout.flush();
    cli::endBySignal(s.signal);
  } catch (const std::exception& e) {
    std::cerr << "tessel validate: " << e.what() << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

void addValidate(CLI::App& app, int& exitCode) {
  static Args a;
  auto* cmd =
      app.add_subcommand("validate", "Check plug-ins the way a careful and a careless host would");
  cmd->add_option("PLUGIN", a.plugins, "Plug-in files, folders of them, or deliverable names");
  cmd->add_option("--strictness", a.strictness, "1 (quick) to 10 (thorough); default 5")
      ->type_name("1..10");
  cmd->add_option("--seed", a.seed, "Seed of the random input, to repeat a run (0x for hex)")
      ->type_name("N");
  cmd->add_option("--only", a.options.only, "Run only the checks whose names match this regex");
  cmd->add_option("--skip", a.options.skip, "Leave out the checks whose names match this regex");
  cmd->add_option("--timeout", a.timeout,
                  "Seconds a check may take, up to 86400, 0 for no limit; default 60")
      ->type_name("S");
  cmd->add_option("--corpus", a.corpus, "Folder of .scl and .kbm files for the loaders");
  cmd->add_flag("--json", a.json, "Machine-readable results; with --list-checks, the checks");
  cmd->add_option("--junit", a.junit, "Also write the results as JUnit XML to this file")
      ->type_name("FILE");
  cmd->add_flag("--warnings-as-errors", a.warningsAsErrors, "Fail the checks that warn");
  cmd->add_flag("--quiet", a.quiet, "Print the failures and the summary only");
  cmd->add_flag("--list-checks", a.list, "List the checks and stop");
  cmd->callback([&exitCode] {
    if (a.plugins.empty() && !a.list) {
      std::cerr << "tessel validate: name at least one plug-in\n";
      exitCode = EXIT_USAGE;
      return;
    }
    exitCode = runGuarded(a);
  });

  // The child half: one plug-in, checks from an index on, a message per step on its channel.
  static std::string file, corpus, temp, channel;
  static std::size_t resume = 0;
  static validate::Options child;
  auto* sub = app.add_subcommand("validate-child", "")->group("");
  sub->add_option("PLUGIN", file)->required();
  sub->add_option("--strictness", child.strictness);
  sub->add_option("--seed", child.seed);
  sub->add_option("--only", child.only);
  sub->add_option("--skip", child.skip);
  sub->add_option("--resume", resume);
  sub->add_option("--call-limit", child.callLimitSeconds);
  sub->add_option("--skip-all", child.skipAll);
  sub->add_option("--corpus", corpus);
  sub->add_option("--temp", temp)->required();
  sub->add_option("--channel", channel)->required();
  sub->callback([&exitCode] {
    child.corpus = cli::pathOf(corpus);
    cli::useTemporaryFolder(cli::pathOf(temp));
    cli::ChannelWriter writer(channel);
    exitCode = validate::runChild(cli::pathOf(file), child, resume, writer);
  });
}

} // namespace tessel::cli
