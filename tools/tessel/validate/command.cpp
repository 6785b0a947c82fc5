// `tessel validate`: every check on every plug-in given, each plug-in in child processes of its
// own, so a crash or a hang is reported as such and the run goes on.
#include "command.h"
#include "core/child_process.h"

#include "baseline.h"
#include "child.h"
#include "config.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/json_out.h"
#include "core/plugins.h"
#include "core/progress.h"
#include "core/stop_signals.h"
#include "foreign.h"
#include "options.h"
#include "parent.h"
#include "report.h"
#include "schedule.h"
#include "validator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace tessel::validate {

namespace fs = std::filesystem;
using cli::EXIT_FAILED;
using cli::EXIT_OK;
using cli::EXIT_USAGE;
using cli::Progress;
using cli::resolvePlugins;

namespace {

// Filters that match no check are a typo, not a pass, even though loading always runs; naming
// its check itself selects it.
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
    throw cli::UserError(given + " selects no check at strictness " + std::to_string(o.strictness) +
                         " (" + higher + ")");
  throw cli::UserError(given + " selects no check; the checks are: " + names);
}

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
                                      {"jobs", K::Whole},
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
    throw cli::UserError("--config " + a.config + ": no such file");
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

// One log per plug-in in --log-dir, named after its file; a second plug-in of the same file
// name in another folder gets a number. Each is written whole, as the outputs are, each time its
// plug-in's report grows.
class Logs {
public:
  Logs(const std::string& dir, const std::vector<fs::path>& files) {
    if (dir.empty()) return;
    std::set<std::string> taken;
    for (const auto& f : files) {
      if (names_.count(f)) continue;
      std::string stem = cli::textOf(f.filename()), name = stem + ".log";
      for (int k = 2; taken.count(name); ++k)
        name = stem + "-" + std::to_string(k) + ".log";
      taken.insert(name);
      names_.emplace(f, cli::textOf(cli::pathOf(dir) / cli::pathOf(name)));
    }
  }
  bool on() const { return !names_.empty(); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& [file, path] : names_)
      out.push_back(path);
    return out;
  }
  void write(const PluginReport& r, const std::string& text) {
    const std::string& path = names_.at(r.file);
    std::string& all = texts_[path];
    all += text;
    std::string error;
    cli::OutputFile out(path);
    if (!out.write(all, error)) throw cli::UserError("--log-dir: " + error);
  }

private:
  std::map<fs::path, std::string> names_;
  std::map<std::string, std::string> texts_;
};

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
  a.jobCount = a.jobs.empty()
                   ? validate::defaultJobs()
                   : static_cast<int>(validate::wholeNumber(a.name("--jobs"), a.jobs, 1, 256));
  if (!a.rates.empty()) o.rates = validate::rateList(a.name("--rates"), a.rates);
  if (!a.blocks.empty()) o.blocks = validate::blockList(a.name("--blocks"), a.blocks);
  if (!a.logDir.empty()) {
    fs::path dir = cli::pathOf(a.logDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
      throw cli::UserError(a.name("--log-dir") + " " + a.logDir +
                           ": not a folder that can be made");
  }
  o.corpus = cli::pathOf(a.corpus);
  validate::corpusFiles(o.corpus);
  std::vector<fs::path> files;
  for (const auto& p : a.plugins) {
    auto found = resolvePlugins(p, "validate");
    if (found.empty()) return {};
    files.insert(files.end(), found.begin(), found.end());
  }
  validate::requireNativeFiles(files);
  validate::requirePluginFiles(files);
  if (a.junit == "-")
    throw cli::UserError(a.name("--junit") + " - would write the XML to standard output, where " +
                         (a.json ? "--json writes the JSON report" : "the report goes") +
                         ": give --junit a file");
  // No output may take the place of what the run reads.
  std::vector<cli::InputFile> inputs;
  for (const auto& f : files)
    inputs.push_back({f, "a plug-in checked"});
  if (!a.configFile.empty()) inputs.push_back({cli::pathOf(a.configFile), "the config file"});
  std::vector<std::string> outputs = Logs(a.logDir, files).paths();
  outputs.insert(outputs.begin(), a.junit);
  cli::requireOutputFiles(outputs, inputs);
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

// A seed of its own for each repeat after the first, from the first.
std::uint64_t repeatSeed(std::uint64_t first, int repeat) {
  if (repeat == 0) return first;
  return validate::checkSeed(first, "repeat " + std::to_string(repeat)) % 1000000000u;
}

int run(CLI::App& cmd, ValidateArgs& a) {
  validate::Options& o = a.options;
  applyConfig(cmd, a);
  if (a.list) {
    if (a.json)
      std::cout << cli::documentText(validate::checksJson()) << "\n";
    else
      std::cout << validate::checksText();
    return EXIT_OK;
  }
  if (a.plugins.empty()) throw cli::UserError("name at least one plug-in");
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
  // Every child of this process runs checks: whatever one leaves behind is the plug-in's.
  if (!a.inProcess) cli::endWhatChildrenLeave();
  Progress progress;
  Logs logs(a.logDir, files);
  validate::Running running;
  running.inProcess = a.inProcess;
  running.keepOutput = logs.on();
  std::vector<PluginReport> reports;
  std::vector<std::uint64_t> seeds;
  int status = EXIT_OK;
  const std::uint64_t first = o.seed;
  std::vector<validate::Options> repeatOptions;
  for (int rep = 0; rep < repeats; ++rep) {
    repeatOptions.push_back(o);
    repeatOptions.back().seed = repeatSeed(first, rep);
    seeds.push_back(repeatOptions.back().seed);
  }
  // Every plug-in of every repeat is a job of its own; the jobs run side by side (in this process
  // one after another) and their reports are taken in order, so the output is the same whatever
  // the number run at once.
  const std::size_t perRepeat = files.size();
  auto validateJob = [&](std::size_t job) {
    const std::size_t rep = job / perRepeat, i = job % perRepeat;
    std::string counter = "[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] ";
    if (repeats > 1) counter = "(" + std::to_string(rep + 1) + ") " + counter;
    return validate::validateOne(files[i], repeatOptions[rep], scratch.folder, progress, counter,
                                 running);
  };
  auto takeReport = [&](std::size_t job, PluginReport& report) {
    const std::size_t rep = job / perRepeat;
    const validate::Options& ro = repeatOptions[rep];
    progress.clear();
    if (job % perRepeat == 0 && repeats > 1 && !a.json && !a.quiet)
      std::cout << "repeat " << rep + 1 << " of " << repeats << ", seed " << ro.seed << "\n";
    reports.push_back(std::move(report));
    PluginReport& r = reports.back();
    r.repeat = repeats > 1 ? static_cast<int>(rep) + 1 : 0;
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
  };
  validate::runInOrder(std::size_t(repeats) * perRepeat, a.inProcess ? 1 : a.jobCount, validateJob,
                       takeReport);
  validate::Counts total;
  for (const auto& r : reports)
    total.add(r);
  if (!a.junit.empty()) {
    // A report cut short (a full disk) must not take the place of the earlier one.
    cli::OutputFile out(a.junit);
    std::string error;
    if (!out.write(validate::junitXml(reports, o), error))
      throw cli::UserError("--junit: " + error);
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
    std::cout << cli::documentText(out) << "\n";
    return status;
  }
  [&] {
    for (const auto& r : reports)
      for (const auto& c : r.checks)
        if (c.status == Status::Failed && !isLoadCheck(c.name)) {
          std::cout << "to repeat the first failure: "
                    << cli::terminalText(validate::repeatCommand(o, r, c), true)
                    << (o.randomOrder ? " (it failed in a random order: add --random-order "
                                        "and drop --only to repeat that)"
                                      : "")
                    << "\n";
          return;
        }
  }();
  for (const auto& line : stale)
    std::cout << cli::terminalText(line, true) << "\n";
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
    std::cerr << "tessel validate: " << cli::terminalText(e.what()) << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

int runCommand(CLI::App& cmd, ValidateArgs& a) { return runGuarded(cmd, a); }

} // namespace tessel::validate
