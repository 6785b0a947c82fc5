// `tessel validate`: every check on every plug-in given, each plug-in in child processes of its
// own, so a crash or a hang is reported as such and the run goes on.
#include "child_process.h"
#include "commands.h"
#include "inputs.h"
#include "progress.h"
#include "stop_signals.h"
#include "validate/child.h"
#include "validate/options.h"
#include "validate/parent.h"
#include "validate/validator.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <random>

namespace tessel::cli {

namespace fs = std::filesystem;
using validate::PluginReport;
using validate::Status;

namespace {

// At least one space follows the text even when it fills or exceeds the width, so that columns
// never run together.
std::string pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s + " " : s + std::string(n - s.size(), ' ');
}

void printText(const PluginReport& r, const validate::Options& o) {
  std::cout << cli::textOf(r.file.filename());
  if (!r.id.empty()) std::cout << " (" << r.id << ")";
  std::cout << ", strictness " << o.strictness << ", seed " << o.seed << "\n";
  // Indexed by the numeric value of Status, which must run passed, warning, failed, skipped from
  // 0, as the summary below reads it.
  int counts[4] = {0, 0, 0, 0};
  for (const auto& c : r.checks) {
    ++counts[static_cast<int>(c.status)];
    std::string line = "  " + pad(validate::statusWord(c.status), 9) + pad(c.name, 22) + c.reason;
    // A check without a reason would otherwise end in the padding of its name.
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << "\n";
  }
  std::cout << "  => " << validate::statusWord(r.overall()) << ": " << counts[2] << " failed, "
            << counts[1] << " warnings, " << counts[0] << " passed";
  if (counts[3]) std::cout << ", " << counts[3] << " skipped";
  std::cout << "\n";
}

nlohmann::json toJson(const PluginReport& r, const validate::Options& o) {
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& c : r.checks)
    checks.push_back({{"name", c.name},
                      {"status", validate::statusWord(c.status)},
                      {"reason", c.reason},
                      {"seed", o.seed},
                      {"milliseconds", c.ms}});
  return {{"file", cli::textOf(r.file)},
          {"id", r.id},
          {"status", validate::statusWord(r.overall())},
          {"loadError", r.loadError},
          {"checks", checks}};
}

// Strictness, seed and timeout stay text until checkArguments parses them, which lets an empty
// seed mean that none was given.
struct Args {
  std::vector<std::string> plugins;
  validate::Options options;
  std::string strictness = "5", seed, timeout = "60";
  bool json = false;
  bool list = false;
  std::string corpus;
};

// The command line and its surroundings, before any work starts: the options, the plug-ins named
// and a temporary folder to write in. Empty when a plug-in name fits nothing, which is told.
std::vector<fs::path> checkArguments(Args& a) {
  validate::Options& o = a.options;
  o.strictness = static_cast<int>(validate::wholeNumber("--strictness", a.strictness, 1, 10));
  o.timeoutSeconds = validate::seconds("--timeout", a.timeout, 86400);
  validate::checkPattern("--only", o.only);
  validate::checkPattern("--skip", o.skip);
  if (a.seed.empty()) {
    std::random_device rd;
    // The shift binds tighter than the exclusive or. The remainder keeps a drawn seed to nine
    // digits at most, short enough to type again; printText and the JSON output show it.
    o.seed = (static_cast<std::uint64_t>(rd()) << 8 ^ rd()) % 1000000000u;
  } else {
    o.seed = validate::wholeNumber("--seed", a.seed, 0, UINT64_MAX, true);
  }
  o.corpus = cli::pathOf(a.corpus);
  std::vector<fs::path> files;
  for (const auto& p : a.plugins) {
    auto found = resolvePlugins(p, "validate");
    // One name that fits nothing drops the whole list, including plug-ins already found, and run()
    // turns the empty list into the usage code.
    if (found.empty()) return {};
    files.insert(files.end(), found.begin(), found.end());
  }
  cli::useTemporaryFolder(validate::writableTemporaryFolder());
  return files;
}

// The children's temporary files, in one folder that goes with the run however it ends.
struct Scratch {
  // The folder's lifetime is that of this object. Its removal takes an error code instead of
  // throwing, since the destructor may run while an exception unwinds the stack.
  fs::path folder = cli::temporaryFile("tessel-validate");
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Checks the plug-ins one after another and returns the exit code. Text reports appear as each
// plug-in finishes, while JSON waits for the end so that the output is a single document.
int run(Args& a) {
  validate::Options& o = a.options;
  if (a.list) {
    for (const auto& c : validate::allChecks())
      std::cout << pad(c.name, 22) << c.summary << "\n";
    return EXIT_OK;
  }
  // Declared before Scratch and so destroyed after it: the stop signals are still held back while
  // the temporary folder is being removed.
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
    const PluginReport& r = reports.back();
    // A load error outranks a failed check whatever the order: it overwrites an earlier failure,
    // and a later failure only replaces EXIT_OK.
    if (r.loadError)
      status = EXIT_USAGE;
    else if (r.overall() == Status::Failed && status == EXIT_OK)
      status = EXIT_FAILED;
    if (!a.json) printText(r, o);
  }
  int failed = 0;
  // The test adds 0 or 1, so a plug-in that both failed and did not load counts once.
  for (const auto& r : reports)
    failed += r.overall() == Status::Failed || r.loadError;
  if (a.json) {
    nlohmann::json out = {{"strictness", o.strictness}, {"seed", o.seed}, {"exitCode", status}};
    out["plugins"] = nlohmann::json::array();
    for (const auto& r : reports)
      out["plugins"].push_back(toJson(r, o));
    // With the replace handler, a byte sequence that is not valid UTF-8 becomes a replacement
    // character; the default handler would throw and lose the whole report.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return status;
  }
  if (reports.size() > 1)
    std::cout << reports.size() << " plug-ins: " << reports.size() - failed << " passed, " << failed
              << " failed\n";
  // Only the first failed check is offered for repeating, with the strictness and seed of this
  // run. The pattern is anchored so that a check whose name merely contains this one is not run
  // too. Failures of "load" are passed over.
  for (const auto& r : reports)
    for (const auto& c : r.checks)
      if (c.status == Status::Failed && c.name != "load") {
        std::cout << "to repeat the first failure: tessel validate --strictness " << o.strictness
                  << " --seed " << o.seed << " --only '^" << c.name << "$' " << cli::textOf(r.file)
                  << "\n";
        return status;
      }
  return status;
}

// The command's edge: whatever stops the run ends here as one line and the usage code, and a
// stop signal, after the clean-up on the way, as that signal.
int runGuarded(Args& a) {
  try {
    return run(a);
  } catch (const cli::Stopped& s) {
    // Ending by a signal or by _Exit does not flush the stream, so finished reports still in the
    // buffer would be lost. Stopped needs its own handler, as it does not derive from
    // std::exception.
    std::cout.flush();
    cli::endBySignal(s.signal);
  } catch (const std::exception& e) {
    std::cerr << "tessel validate: " << e.what() << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

void addValidate(CLI::App& app, int& exitCode) {
  // Static because the parser fills it and the callback reads it after this function has returned.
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
  cmd->add_option("--timeout", a.timeout, "Seconds a check may take, up to 86400; default 60")
      ->type_name("S");
  cmd->add_option("--corpus", a.corpus, "Folder of .scl and .kbm files for the loaders");
  cmd->add_flag("--json", a.json, "Machine-readable results");
  cmd->add_flag("--list-checks", a.list, "List the checks and stop");
  cmd->callback([&exitCode] {
    // The plug-in list cannot be marked as required, since --list-checks works without one.
    if (a.plugins.empty() && !a.list) {
      std::cerr << "tessel validate: name at least one plug-in\n";
      exitCode = EXIT_USAGE;
      return;
    }
    exitCode = runGuarded(a);
  });

  // The child half: one plug-in, checks from an index on, a message per step on its channel.
  static std::string file, corpus, temp, channel;
  // A start at 0 runs the checks from the first. These variables are static for the same reason as
  // the arguments above.
  static std::size_t resume = 0;
  static validate::Options child;
  // The empty group name keeps this subcommand out of the help text.
  auto* sub = app.add_subcommand("validate-child", "")->group("");
  sub->add_option("PLUGIN", file)->required();
  sub->add_option("--strictness", child.strictness);
  sub->add_option("--seed", child.seed);
  sub->add_option("--only", child.only);
  sub->add_option("--skip", child.skip);
  sub->add_option("--resume", resume);
  sub->add_option("--corpus", corpus);
  sub->add_option("--temp", temp)->required();
  sub->add_option("--channel", channel)->required();
  sub->callback([&exitCode] {
    child.corpus = cli::pathOf(corpus);
    // The folder is set before runChild, so temporary files made by the checks go where the caller
    // asked. The writer lives until runChild has returned.
    cli::useTemporaryFolder(cli::pathOf(temp));
    cli::ChannelWriter writer(channel);
    exitCode = validate::runChild(cli::pathOf(file), child, resume, writer);
  });
}

} // namespace tessel::cli
