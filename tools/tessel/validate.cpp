// `tessel validate`: every check on every plug-in given, each plug-in in child processes of its
// own, so a crash or a hang is reported as such and the run goes on.
#include "child_process.h"
#include "commands.h"
#include "progress.h"
#include "validate/child.h"
#include "validate/validator.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>

namespace tessel::cli {

namespace fs = std::filesystem;
using validate::Status;

namespace {

struct CheckResult {
  std::string name;
  Status status;
  std::string reason;
  double ms = 0;
};

struct PluginReport {
  fs::path file;
  std::string id;
  std::vector<CheckResult> checks;
  bool loadError = false;
  Status overall() const {
    Status s = Status::Passed;
    for (const auto& c : checks)
      if (c.status == Status::Failed)
        s = Status::Failed;
      else if (c.status == Status::Warning && s != Status::Failed)
        s = Status::Warning;
    return s;
  }
};

Status statusOf(const std::string& w) {
  return w == "failed"    ? Status::Failed
         : w == "warning" ? Status::Warning
         : w == "skipped" ? Status::Skipped
                          : Status::Passed;
}

// The framework's own stop in a build with checks: "file:line: Assertion `text' failed."
std::string assertionIn(const std::string& err) {
  std::size_t a = err.find("Assertion `");
  if (a == std::string::npos) return {};
  std::size_t e = err.find("' failed", a);
  return err.substr(a + 11, e == std::string::npos ? std::string::npos : e - a - 11);
}

std::string lastLine(const std::string& s) {
  std::size_t end = s.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  std::size_t start = s.find_last_of('\n', end);
  return s.substr(start == std::string::npos ? 0 : start + 1,
                  end - (start == std::string::npos ? 0 : start + 1) + 1);
}

PluginReport validateOne(const fs::path& file, const validate::Options& options, Progress& progress,
                         const std::string& counter) {
  PluginReport report;
  report.file = file;
  const auto& checks = validate::allChecks();
  int resume = 0;
  for (int restarts = 0; restarts < 64; ++restarts) {
    fs::path out = temporaryFile("tessel-validate"), err = temporaryFile("tessel-validate");
    std::vector<std::string> args = {"validate-child", file.string(),
                                     "--strictness",   std::to_string(options.strictness),
                                     "--seed",         std::to_string(options.seed),
                                     "--resume",       std::to_string(resume),
                                     "--corpus",       options.corpus.string()};
    if (!options.only.empty()) args.insert(args.end(), {"--only", options.only});
    if (!options.skip.empty()) args.insert(args.end(), {"--skip", options.skip});
    std::unique_ptr<Child> child;
    try {
      child = std::make_unique<Child>(selfPath(), args, out, err);
    } catch (const std::exception& e) {
      report.checks.push_back({"load", Status::Failed, e.what()});
      report.loadError = true;
      return report;
    }
    std::uintmax_t offset = 0;
    std::string pending;
    int current = -1;
    std::string currentName;
    auto started = std::chrono::steady_clock::now();
    bool ended = false, hung = false;
    for (;;) {
      bool running = child->running();
      pending += readFrom(out, offset);
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.contains("event")) continue;
        std::string ev = j["event"];
        if (ev == "described") report.id = j["id"];
        if (ev == "begin") {
          current = j["index"];
          currentName = j["name"];
          started = std::chrono::steady_clock::now();
          progress.show(counter + file.filename().string() + ": " + currentName);
        }
        if (ev == "result") {
          CheckResult r{j["name"], statusOf(j["status"]), j["reason"], j["milliseconds"]};
          if (r.name == "load" && r.status == Status::Failed) report.loadError = true;
          report.checks.push_back(r);
          current = -1;
          started = std::chrono::steady_clock::now();
        }
        if (ev == "end") ended = true;
      }
      if (!running) break;
      // The time limit holds for every check, and for the start of a child that loads the
      // library again before it resumes.
      if (std::chrono::steady_clock::now() - started >
          std::chrono::duration<double>(options.timeoutSeconds)) {
        child->kill();
        hung = true;
        break;
      }
      child->waitFor(std::chrono::milliseconds(5));
    }
    std::uintmax_t errOffset = 0;
    std::string errText = readFrom(err, errOffset);
    std::string ending = child->ending();
    child.reset();
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    if (ended) break;
    if (current < 0) {
      std::string why = hung ? "the library hangs while it loads"
                             : "the library stopped the process while it loaded (" + ending + ")";
      if (!lastLine(errText).empty()) why += ": " + lastLine(errText);
      report.checks.push_back({"load", Status::Failed, why});
      break;
    }
    const validate::Check& check = checks[static_cast<std::size_t>(current)];
    CheckResult r{currentName, Status::Failed, ""};
    std::string assertion = assertionIn(errText);
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", options.timeoutSeconds);
    if (hung) {
      r.reason = std::string("no answer after ") + secs + " s: it hangs (the process was stopped)";
    } else if (check.checkedBuildMayStop && !assertion.empty()) {
      r.status = Status::Warning;
      r.reason = "stopped by the framework's check \"" + assertion +
                 "\": a build with checks stops on input that breaks the host's rules";
    } else {
      std::string detail =
          assertion.empty() ? lastLine(errText) : "assertion \"" + assertion + "\"";
      r.reason = "crashed (" + ending + ")" + (detail.empty() ? "" : ": " + detail);
    }
    report.checks.push_back(r);
    if (currentName == "load") break;
    resume = current + 1;
  }
  return report;
}

std::string pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s + " " : s + std::string(n - s.size(), ' ');
}

void printText(const PluginReport& r, const validate::Options& o) {
  std::cout << r.file.filename().string();
  if (!r.id.empty()) std::cout << " (" << r.id << ")";
  std::cout << ", strictness " << o.strictness << ", seed " << o.seed << "\n";
  int counts[4] = {0, 0, 0, 0};
  for (const auto& c : r.checks) {
    ++counts[static_cast<int>(c.status)];
    std::string line = "  " + pad(validate::statusWord(c.status), 9) + pad(c.name, 22) + c.reason;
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
  return {{"file", r.file.string()},
          {"id", r.id},
          {"status", validate::statusWord(r.overall())},
          {"loadError", r.loadError},
          {"checks", checks}};
}

struct Args {
  std::vector<std::string> plugins;
  validate::Options options;
  std::string seed;
  bool json = false;
  bool list = false;
  std::string corpus;
};

int run(Args& a) {
  validate::Options& o = a.options;
  if (a.list) {
    for (const auto& c : validate::allChecks())
      std::cout << pad(c.name, 22) << c.summary << "\n";
    return EXIT_OK;
  }
  if (!validate::validPattern(o.only) || !validate::validPattern(o.skip)) {
    std::cerr << "tessel validate: --only and --skip take regular expressions\n";
    return EXIT_USAGE;
  }
  if (a.seed.empty()) {
    std::random_device rd;
    o.seed = (static_cast<std::uint64_t>(rd()) << 8 ^ rd()) % 1000000000u;
  } else {
    try {
      std::size_t used = 0;
      o.seed = std::stoull(a.seed, &used);
      if (used != a.seed.size()) throw std::invalid_argument("seed");
    } catch (const std::exception&) {
      std::cerr << "tessel validate: --seed takes a whole number\n";
      return EXIT_USAGE;
    }
  }
  o.corpus = fs::path(a.corpus);
  std::vector<fs::path> files;
  for (const auto& p : a.plugins) {
    auto found = resolvePlugins(p, "validate");
    if (found.empty()) return EXIT_USAGE;
    files.insert(files.end(), found.begin(), found.end());
  }
  Progress progress;
  std::vector<PluginReport> reports;
  int status = EXIT_OK;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string counter = "[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] ";
    reports.push_back(validateOne(files[i], o, progress, counter));
    progress.clear();
    const PluginReport& r = reports.back();
    if (r.loadError)
      status = EXIT_USAGE;
    else if (r.overall() == Status::Failed && status == EXIT_OK)
      status = EXIT_FAILED;
    if (!a.json) printText(r, o);
  }
  int failed = 0;
  for (const auto& r : reports)
    failed += r.overall() == Status::Failed || r.loadError;
  if (a.json) {
    nlohmann::json out = {{"strictness", o.strictness}, {"seed", o.seed}, {"exitCode", status}};
    out["plugins"] = nlohmann::json::array();
    for (const auto& r : reports)
      out["plugins"].push_back(toJson(r, o));
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return status;
  }
  if (reports.size() > 1)
    std::cout << reports.size() << " plug-ins: " << reports.size() - failed << " passed, " << failed
              << " failed\n";
  for (const auto& r : reports)
    for (const auto& c : r.checks)
      if (c.status == Status::Failed && c.name != "load") {
        std::cout << "to repeat the first failure: tessel validate --strictness " << o.strictness
                  << " --seed " << o.seed << " --only '^" << c.name << "$' " << r.file.string()
                  << "\n";
        return status;
      }
  return status;
}

} // namespace

void addValidate(CLI::App& app, int& exitCode) {
  static Args a;
  auto* cmd =
      app.add_subcommand("validate", "Check plug-ins the way a careful and a careless host would");
  cmd->add_option("PLUGIN", a.plugins, "Plug-in files, folders of them, or deliverable names");
  cmd->add_option("--strictness", a.options.strictness, "1 (quick) to 10 (thorough); default 5")
      ->check(CLI::Range(1, 10));
  cmd->add_option("--seed", a.seed, "Seed of the random input, to repeat a run");
  cmd->add_option("--only", a.options.only, "Run only the checks whose names match this regex");
  cmd->add_option("--skip", a.options.skip, "Leave out the checks whose names match this regex");
  cmd->add_option("--timeout", a.options.timeoutSeconds, "Seconds a check may take; default 60")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--corpus", a.corpus, "Folder of .scl and .kbm files for the loaders");
  cmd->add_flag("--json", a.json, "Machine-readable results");
  cmd->add_flag("--list-checks", a.list, "List the checks and stop");
  cmd->callback([&exitCode] {
    if (a.plugins.empty() && !a.list) {
      std::cerr << "tessel validate: name at least one plug-in\n";
      exitCode = EXIT_USAGE;
      return;
    }
    exitCode = run(a);
  });

  // The child half: one plug-in, checks from an index on, a line of JSON per step.
  static std::string file;
  static int resume = 0;
  static validate::Options child;
  static std::string corpus;
  auto* sub = app.add_subcommand("validate-child", "")->group("");
  sub->add_option("PLUGIN", file)->required();
  sub->add_option("--strictness", child.strictness);
  sub->add_option("--seed", child.seed);
  sub->add_option("--only", child.only);
  sub->add_option("--skip", child.skip);
  sub->add_option("--resume", resume);
  sub->add_option("--corpus", corpus);
  sub->callback([&exitCode] {
    child.corpus = corpus;
    exitCode = validate::runChild(file, child, resume);
  });
}

} // namespace tessel::cli
