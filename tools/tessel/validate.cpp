// `tessel validate`: every check on every plug-in given, each plug-in in child processes of its
// own, so a crash or a hang is reported as such and the run goes on.
#include "child_process.h"
#include "commands.h"
#include "inputs.h"
#include "progress.h"
#include "stop_signals.h"
#include "validate/baseline.h"
#include "validate/child.h"
#include "validate/config.h"
#include "validate/foreign.h"
#include "validate/options.h"
#include "validate/parent.h"
#include "validate/report.h"
#include "validate/validator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace tessel::cli {

namespace fs = std::filesystem;
using validate::PluginReport;
using validate::Status;

namespace {

// Filters that match no check are a typo, not a pass, even though "load" always runs; naming
// "load" itself selects it.
void requireSomeCheck(const validate::Options& o) {
  if (o.only.empty() && o.skip.empty()) return;
  std::regex only = validate::compilePattern(o.only.empty() ? "" : o.only);
  std::regex skip = validate::compilePattern(o.skip.empty() ? "$^" : o.skip);
  std::vector<std::string> seen; // audio and GUI checks may share a name
  std::string higher;            // the selected checks of a higher level
  for (const auto& c : validate::allChecks()) {
    bool selected =
        std::regex_search(c.name, only) && (o.skip.empty() || !std::regex_search(c.name, skip));
    if (selected && c.level <= o.strictness) return;
    if (selected && higher.empty())
      higher = std::string(c.name) + " runs from strictness " + std::to_string(c.level);
    if (std::find(seen.begin(), seen.end(), c.name) == seen.end()) seen.push_back(c.name);
  }
  std::string names;
  for (const auto& n : seen)
    names += (names.empty() ? "" : ", ") + n;
  std::string given = o.only.empty() ? "" : "--only \"" + o.only + "\"";
  if (!o.skip.empty())
    given += (given.empty() ? "" : " with ") + std::string("--skip \"") + o.skip + "\"";
  if (!higher.empty())
    throw validate::UsageError(given + " selects no check at strictness " +
                               std::to_string(o.strictness) + " (" + higher + ")");
  throw validate::UsageError(given + " selects no check; the checks are: " + names);
}

struct ValidateArgs {
  std::vector<std::string> plugins;
  validate::Options options;
  std::string strictness = "5", seed, timeout = "60", repeat = "1", rates, blocks;
  bool json = false, quiet = false, warningsAsErrors = false, inProcess = false;
  bool list = false;
  std::string junit, corpus, logDir, config;
  std::vector<std::string> known;
  // Where each option's value came from when the config file gave it: "FILE, line N".
  std::map<std::string, std::string> fromConfig;
  std::string configFile; // the one read, if any
  // The option's name in a message: as typed, or the key and its place in the config file.
  std::string name(const std::string& option) const {
    auto at = fromConfig.find(option);
    return at == fromConfig.end() ? option : option.substr(2) + " (" + at->second + ")";
  }
};

// The config file's keys: every option that a project may want to fix, under its name.
const std::vector<validate::ConfigKey>& configKeys() {
  using K = validate::ConfigKey;
  static const std::vector<K> keys = {{"plugins", K::Texts},
                                      {"strictness", K::Whole},
                                      {"seed", K::WholeOrText},
                                      {"only", K::Text},
                                      {"skip", K::Text},
                                      {"timeout", K::Number},
                                      {"corpus", K::Text},
                                      {"json", K::Flag},
                                      {"junit", K::Text},
                                      {"quiet", K::Flag},
                                      {"warnings-as-errors", K::Flag},
                                      {"repeat", K::Whole},
                                      {"random-order", K::Flag},
                                      {"rates", K::Wholes},
                                      {"blocks", K::Wholes},
                                      {"log-dir", K::Text},
                                      {"in-process", K::Flag},
                                      {"known", K::Texts}};
  return keys;
}

// The config file given with --config, else tessel.toml in the current folder if there is one;
// its values go to the options the command line left unset.
void applyConfig(CLI::App& cmd, ValidateArgs& a) {
  fs::path file = a.config.empty() ? fs::path("tessel.toml") : cli::pathOf(a.config);
  std::error_code ec;
  if (a.config.empty() && !fs::exists(fs::symlink_status(file, ec))) return;
  if (!a.config.empty() && !fs::exists(file, ec))
    throw validate::UsageError("--config " + a.config + ": no such file");
  a.configFile = cli::textOf(file);
  for (const auto& v : validate::readConfig(file, configKeys())) {
    std::string option = v.key == "plugins" ? "PLUGIN" : "--" + v.key;
    CLI::Option* opt = cmd.get_option_no_throw(option);
    // The command line decides; an empty list leaves the option as it is.
    if (!opt || opt->count() > 0 || v.words.empty()) continue;
    std::vector<std::string> words = v.words;
    if (v.key == "rates" || v.key == "blocks") {
      std::string joined;
      for (const auto& w : words)
        joined += (joined.empty() ? "" : ",") + w;
      words = {joined};
    }
    opt->add_result(words);
    opt->run_callback();
    a.fromConfig[option] = validate::placeIn(file, v.line);
  }
}

// The command line and its surroundings, before any work starts: the options, the plug-ins named
// and a temporary folder to write in. Empty when a plug-in name fits nothing, which is told.
std::vector<fs::path> checkArguments(ValidateArgs& a) {
  validate::Options& o = a.options;
  o.strictness =
      static_cast<int>(validate::wholeNumber(a.name("--strictness"), a.strictness, 1, 10));
  o.timeoutSeconds = validate::timeLimit(a.name("--timeout"), a.timeout, 86400);
  validate::checkPattern(a.name("--only"), o.only);
  validate::checkPattern(a.name("--skip"), o.skip);
  requireSomeCheck(o);
  if (a.seed.empty()) {
    std::random_device rd;
    o.seed = (static_cast<std::uint64_t>(rd()) << 8 ^ rd()) % 1000000000u;
  } else {
    o.seed = validate::wholeNumber(a.name("--seed"), a.seed, 0, UINT64_MAX, true);
  }
  validate::wholeNumber(a.name("--repeat"), a.repeat, 1, 1000);
  if (!a.rates.empty()) o.rates = validate::wholeList(a.name("--rates"), a.rates, 1000, 768000);
  if (!a.blocks.empty()) o.blocks = validate::wholeList(a.name("--blocks"), a.blocks, 1, 65536);
  if (!a.logDir.empty()) {
    fs::path dir = cli::pathOf(a.logDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
      throw validate::UsageError(a.name("--log-dir") + " " + a.logDir +
                                 ": not a folder that can be made");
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
  // The folder's lifetime is that of this object. Its removal takes an error code instead of
  // throwing, since the destructor may run while an exception unwinds the stack.
  fs::path folder = cli::temporaryFile("tessel-validate");
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// A seed of its own for each repeat after the first, from the first.
std::uint64_t repeatSeed(std::uint64_t first, int repeat) {
  if (repeat == 0) return first;
  return validate::checkSeed(first, "repeat " + std::to_string(repeat)) % 1000000000u;
}

// One log per plug-in in --log-dir, named after its file; a second plug-in of the same file
// name in another folder gets a number.
class Logs {
public:
  explicit Logs(const std::string& dir) : dir_(dir.empty() ? fs::path() : cli::pathOf(dir)) {}
  bool on() const { return !dir_.empty(); }
  void write(const PluginReport& r, const std::string& text) {
    auto at = names_.find(r.file);
    if (at == names_.end()) {
      std::string stem = cli::textOf(r.file.filename()), name = stem + ".log";
      for (int k = 2; taken_.count(name); ++k)
        name = stem + "-" + std::to_string(k) + ".log";
      taken_.insert(name);
      at = names_.emplace(r.file, dir_ / cli::pathOf(name)).first;
      std::ofstream(at->second, std::ios::binary | std::ios::trunc);
    }
    std::ofstream out(at->second, std::ios::binary | std::ios::app);
    out << text;
    if (!out) throw validate::UsageError("--log-dir: cannot write " + cli::textOf(at->second));
  }

private:
  fs::path dir_;
  std::map<fs::path, fs::path> names_;
  std::set<std::string> taken_;
};

int run(CLI::App& cmd, ValidateArgs& a) {
  validate::Options& o = a.options;
  applyConfig(cmd, a);
  if (a.list) {
    if (a.json)
      std::cout << validate::checksJson().dump(2) << "\n";
    else
      std::cout << validate::checksText();
    return EXIT_OK;
  }
  if (a.plugins.empty()) throw validate::UsageError("name at least one plug-in");
  cli::StopSignals stopSignals;
  std::vector<fs::path> files = checkArguments(a);
  if (files.empty()) return EXIT_USAGE;
  validate::Baseline baseline(a.known, a.name("--known"));
  const int repeats = static_cast<int>(validate::wholeNumber("--repeat", a.repeat, 1, 1000));
  if (!a.json && !a.quiet && !a.configFile.empty())
    std::cout << "options from " << a.configFile << " where the command line gives none\n";
  Scratch scratch;
  // In this process the checks' files go to the children's folder too, to go with it.
  if (a.inProcess) cli::useTemporaryFolder(scratch.folder);
  Progress progress;
  Logs logs(a.logDir);
  validate::Running running;
  running.inProcess = a.inProcess;
  running.keepOutput = logs.on();
  std::vector<PluginReport> reports;
  std::vector<std::uint64_t> seeds;
  int status = EXIT_OK;
  const std::uint64_t first = o.seed;
  for (int rep = 0; rep < repeats; ++rep) {
    validate::Options ro = o;
    ro.seed = repeatSeed(first, rep);
    seeds.push_back(ro.seed);
    if (repeats > 1 && !a.json && !a.quiet)
      std::cout << "repeat " << rep + 1 << " of " << repeats << ", seed " << ro.seed << "\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string counter = "[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] ";
      if (repeats > 1) counter = "(" + std::to_string(rep + 1) + ") " + counter;
      reports.push_back(
          validate::validateOne(files[i], ro, scratch.folder, progress, counter, running));
      progress.clear();
      PluginReport& r = reports.back();
      r.repeat = repeats > 1 ? rep + 1 : 0;
      baseline.apply(r);
      if (a.warningsAsErrors)
        for (auto& c : r.checks)
          if (c.status == Status::Warning) {
            c.status = Status::Failed;
            c.reason = "a warning, taken as an error: " + c.reason;
          }
      if (r.loadError)
        status = EXIT_USAGE;
      else if (r.overall() == Status::Failed && status == EXIT_OK)
        status = EXIT_FAILED;
      if (logs.on())
        logs.write(r, (r.output.empty() ? "== in this process: what the plug-in printed went "
                                          "to the terminal\n"
                                        : r.output) +
                          validate::reportText(r, ro, false) + "\n");
      if (!a.json) std::cout << validate::reportText(r, ro, a.quiet) << std::flush;
    }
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
  std::vector<std::string> stale = baseline.stale();
  if (a.json) {
    nlohmann::json out = {
        {"strictness", o.strictness},   {"seed", first},      {"seeds", seeds},
        {"randomOrder", o.randomOrder}, {"exitCode", status}, {"counts", total.json()},
        {"staleKnown", stale}};
    if (!a.configFile.empty()) out["config"] = a.configFile;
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
          std::cout << "to repeat the first failure: " << validate::repeatCommand(o, r, c)
                    << (o.randomOrder ? " (it failed in a random order: add --random-order "
                                        "and drop --only to repeat that)"
                                      : "")
                    << "\n";
          return;
        }
  }();
  for (const auto& line : stale)
    std::cout << line << "\n";
  // Alone on the last line, for whatever reads the end of the output.
  std::cout << total.text() << "\n";
  return status;
}

// The command's edge: whatever stops the run ends here as one line and the usage code, and a
// stop signal, after the clean-up on the way, as that signal.
int runGuarded(CLI::App& cmd, ValidateArgs& a) {
  try {
    return run(cmd, a);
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
  static ValidateArgs a;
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
  cmd->add_flag("--list-checks", a.list, "List the checks with their kind and level, and stop");
  cmd->add_option("--repeat", a.repeat,
                  "Run the checks N times, each with a new seed from the first")
      ->type_name("N");
  cmd->add_flag("--random-order", a.options.randomOrder,
                "Run the checks after load in an order shuffled by the seed");
  cmd->add_option("--rates", a.rates, "Sample rates for the rate checks, as 44100,48000")
      ->type_name("HZ,...");
  cmd->add_option("--blocks", a.blocks, "Block sizes for the block checks, as 1,64,4096")
      ->type_name("N,...");
  cmd->add_option("--log-dir", a.logDir, "Write one log per plug-in here: its output and report")
      ->type_name("DIR");
  cmd->add_flag("--in-process", a.inProcess,
                "Run the checks in this process, for a debugger; a crash ends the run");
  cmd->add_option("--known", a.known, "A known warning, PLUGIN:CHECK, counted apart (repeatable)")
      ->type_name("PLUGIN:CHECK");
  cmd->add_option("--config", a.config, "Options from this TOML file; default ./tessel.toml")
      ->type_name("FILE");
  cmd->callback([cmd, &exitCode] { exitCode = runGuarded(*cmd, a); });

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
  static std::string rates, blocks;
  sub->add_option("--rates", rates);
  sub->add_option("--blocks", blocks);
  sub->add_flag("--random-order", child.randomOrder);
  sub->add_option("--temp", temp)->required();
  sub->add_option("--channel", channel)->required();
  sub->callback([&exitCode] {
    child.corpus = cli::pathOf(corpus);
    if (!rates.empty()) child.rates = validate::wholeList("--rates", rates, 1000, 768000);
    if (!blocks.empty()) child.blocks = validate::wholeList("--blocks", blocks, 1, 65536);
    cli::useTemporaryFolder(cli::pathOf(temp));
    cli::ChannelWriter writer(channel);
    exitCode = validate::runChild(cli::pathOf(file), child, resume, writer);
  });
}

} // namespace tessel::cli
