#include "parent.h"
#include "core/inputs.h"

#include "child_args.h"
#include "core/child_process.h"
#include "core/stop_signals.h"
#include "crash_stack.h"
#include "messages.h"
#include "stops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace tessel::validate {

namespace fs = std::filesystem;

// A failure is final and a warning gives way to it, whatever their order. Skipped checks change
// nothing, so a report with only those has Passed.
Status PluginReport::overall() const {
  Status s = Status::Passed;
  for (const auto& c : checks)
    if (c.status == Status::Failed)
      s = Status::Failed;
    else if (c.status == Status::Warning && s != Status::Failed)
      s = Status::Warning;
  return s;
}

namespace {

// How much of a child's standard error is kept for the reasons: its end.
constexpr std::size_t KEPT_ERRORS = 65536;
// How much of what the children print a log keeps: its start.
constexpr std::size_t KEPT_OUTPUT = std::size_t(16) << 20;

// A call into the plug-in open this long hangs; once it has hung, its calls and checks get less.
constexpr double CALL_LIMIT = 5, CALL_LIMIT_AFTER_HANG = 1, CHECK_LIMIT_AFTER_HANG = 10;
// After this many hangs the checks left are not run.
constexpr std::size_t HANGS_TO_GIVE_UP = 2;

std::string lastLine(const std::string& s) {
  // Line ends at the close are passed over first, so "a\nb\n" gives "b" and not an empty line.
  // Text made up only of line ends gives nothing.
  std::size_t end = s.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  std::size_t start = s.find_last_of('\n', end);
  return s.substr(start == std::string::npos ? 0 : start + 1,
                  end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The end is kept because the words about a crash come last; the limit keeps endless output from
// filling the parent's memory.
void keepEnd(std::string& s) {
  if (s.size() > KEPT_ERRORS) s.erase(0, s.size() - KEPT_ERRORS);
}

void keepStart(std::string& log, const std::string& more) {
  if (log.size() >= KEPT_OUTPUT) return;
  log += more.substr(0, KEPT_OUTPUT - log.size());
  if (log.size() >= KEPT_OUTPUT)
    log += "\n[cut at " + std::to_string(KEPT_OUTPUT >> 20) + " MiB]\n";
}

// What one child did.
struct Watch {
  Watch(std::size_t resume, const std::vector<std::size_t>& order) : transcript(resume, order) {}
  Transcript transcript;
  bool hung = false;
  std::string hang;             // the call that did not return, as the child told it
  std::optional<Message> crash; // what the child told of its crash
  std::string broken;           // why its messages were refused, when they were
  std::string errors;           // the end of its standard error
  std::string out, err;         // with Running::keepOutput, what it printed
  std::string ending;
  bool clean = false;
};

// Takes one message into the report; false when it breaks the transcript, with the reason in
// w.broken.
bool hear(const std::string& line, Watch& w, PluginReport& report, cli::Progress& progress,
          const std::string& label) {
  const auto& checks = allChecks();
  std::optional<Message> m = parseMessage(line, w.broken);
  if (!m || !w.transcript.take(*m, w.broken)) return false;
  const char* name = m->kind == Message::Kind::Begin || m->kind == Message::Kind::Result
                         ? checks[m->index].name
                         : "";
  if (m->kind == Message::Kind::Hung) w.hang = m->reason;
  if (m->kind == Message::Kind::Crashed) w.crash = *m;
  if (m->kind == Message::Kind::Described) report.id = m->id;
  if (m->kind == Message::Kind::Begin) progress.show(label + name);
  if (m->kind == Message::Kind::Result) {
    report.checks.push_back({name, m->status, m->reason, m->milliseconds});
    if (isLoadCheck(name) && m->status == Status::Failed) report.loadError = true;
  }
  return true;
}

// Follows one child to its end, taking its results into `report`. The time limit (0: none) holds
// for every check, and for the start of a child that loads the library again before it resumes.
Watch watch(cli::Child& child, std::size_t resume, const std::vector<std::size_t>& order,
            double limitSeconds, bool keepOutput, PluginReport& report, cli::Progress& progress,
            const std::string& label) {
  Watch w(resume, order);
  std::string pending;
  auto heard = std::chrono::steady_clock::now();
  const std::chrono::duration<double> limit(limitSeconds);
  for (;;) {
    cli::throwIfStopped();
    bool running = child.running();
    // What the plug-in prints is not the validator's to read, only to keep for a log.
    std::string out = child.readOut(), err = child.readErr();
    if (keepOutput) {
      keepStart(w.out, out);
      keepStart(w.err, err);
    }
    w.errors += err;
    keepEnd(w.errors);
    pending += child.readChannel();
    for (std::size_t nl; w.broken.empty() && (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!hear(line, w, report, progress, label)) break;
      heard = std::chrono::steady_clock::now();
    }
    if (w.broken.empty() && pending.size() > MAX_MESSAGE)
      w.broken = "a line too long to be a message";
    if (w.broken.empty() && !running && !pending.empty()) w.broken = "a message cut short";
    if (!w.broken.empty()) {
      child.kill();
      break;
    }
    if (w.transcript.hung()) {
      child.kill();
      w.hung = true;
      break;
    }
    if (!running) break;
    const auto quiet = std::chrono::steady_clock::now() - heard;
    if (limitSeconds > 0 && quiet > limit) {
      child.kill();
      w.hung = true;
      break;
    }
    // Until the child writes, ends or runs out of time; a stop is seen within a tenth of a second.
    std::chrono::milliseconds wait(100);
    if (limitSeconds > 0)
      wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(limit - quiet) +
                            std::chrono::milliseconds(1),
                        std::chrono::milliseconds(1), wait);
    child.awaitActivity(wait);
  }
  std::string out = child.readOut(), err = child.readErr();
  if (keepOutput) {
    keepStart(w.out, out);
    keepStart(w.err, err);
  }
  w.errors += err;
  keepEnd(w.errors);
  w.ending = child.ending();
  w.clean = child.exitedCleanly();
  return w;
}

// Why a check that began never answered.
std::string unanswered(const Check& check, const Watch& w, double limitSeconds, std::uint64_t seed,
                       Status& status) {
  status = Status::Failed;
  if (!w.hang.empty()) return w.hang;
  if (w.hung) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", limitSeconds);
    return std::string("no answer after ") + secs + " s: it hangs (the process was stopped)";
  }
  if (!w.broken.empty())
    return "broke the validator's channel (" + w.broken + "); the process was stopped";
  // Whatever printed it: the framework, or the C library's assert in a developer's checked build.
  std::string assertion = assertionIn(w.errors);
  if (check.checkedBuildMayStop && isFrameworkText(assertion)) {
    status = Status::ExpectedStop;
    return "expected stop, checked build: \"" + assertion +
           "\" stops input that breaks the host's rules";
  }
  std::string detail = assertion.empty() ? lastLine(w.errors) : "assertion \"" + assertion + "\"";
  std::string in = w.crash && !w.crash->sent.empty()
                       ? " in " + w.crash->sent + " (seed " + std::to_string(seed) + ")"
                       : "";
  return "crashed (" + w.ending + ")" + in + (detail.empty() ? "" : ": " + detail);
}

// Why a child broke down with no check running: before its first one or after one.
std::string betweenChecks(const Watch& w) {
  std::string why;
  // This also covers a child that resumes: it loads the library again without a begin line, so a
  // crash there is reported as one while loading.
  if (!w.transcript.begun())
    why = w.hung ? "the library hangs while it loads"
          : w.broken.empty()
              ? "the library stopped the process while it loaded (" + w.ending + ")"
              : "the library broke the validator's channel while it loaded (" + w.broken + ")";
  else
    why = std::string(w.hung ? "the process did not end"
                      : w.broken.empty()
                          ? "the process stopped (" + w.ending + ")"
                          : "the process broke the validator's channel (" + w.broken + ")") +
          " after the check \"" + allChecks()[w.transcript.last()].name + "\"";
  std::string detail = lastLine(w.errors);
  return detail.empty() || !w.broken.empty() ? why : why + ": " + detail;
}

// The checks run here, each message taken as it is sent.
class InProcess : public MessageSink {
public:
  InProcess(const std::vector<std::size_t>& order, PluginReport& report, cli::Progress& progress,
            const std::string& label)
      : w_(0, order), report_(report), progress_(progress), label_(label) {}
  void send(const std::string& line) override {
    std::string text = line.substr(0, line.find('\n'));
    if (w_.broken.empty() && !hear(text, w_, report_, progress_, label_))
      report_.checks.push_back(
          {LOAD_CHECK, Status::Failed, "the checks broke their own messages (" + w_.broken + ")"});
  }

private:
  Watch w_;
  PluginReport& report_;
  cli::Progress& progress_;
  const std::string& label_;
};

} // namespace

PluginReport validateOne(const fs::path& file, const Options& options, const fs::path& scratch,
                         cli::Progress& progress, const std::string& counter,
                         const Running& running) {
  PluginReport report;
  report.file = file;
  report.seed = options.seed;
  const auto& checks = allChecks();
  const std::vector<std::size_t> order = runOrder(options.seed, options.randomOrder);
  const std::string label = counter + cli::textOf(file.filename()) + ": ";
  if (running.inProcess) {
    InProcess sink(order, report, progress, label);
    endRunOnExit(file);
    runChecks(file, options, 0, sink);
    return report;
  }
  std::size_t resume = 0;
  std::vector<std::string> hungIn; // the checks that hung, in order
  for (int restarts = 0; restarts < 64; ++restarts) {
    // No limit stays no limit; a plug-in that hung gets less time for what is left.
    bool hungBefore = !hungIn.empty();
    double checkLimit = options.timeoutSeconds, callLimit = 0;
    if (checkLimit > 0) {
      if (hungBefore) checkLimit = std::min(checkLimit, CHECK_LIMIT_AFTER_HANG);
      // Within half the check's limit, so the call is told before the whole check runs out.
      callLimit = std::min(checkLimit / 2, hungBefore ? CALL_LIMIT_AFTER_HANG : CALL_LIMIT);
    }
    ChildArgs told{file, options, resume, scratch};
    told.options.callLimitSeconds = callLimit;
    if (hungIn.size() >= HANGS_TO_GIVE_UP) {
      std::string where;
      for (std::size_t k = 0; k < hungIn.size(); ++k)
        where += (k == 0 ? "\"" : k + 1 == hungIn.size() ? " and \"" : ", \"") + hungIn[k] + "\"";
      told.options.skipAll = "not run: the plug-in hung in " + where;
    }
    const std::vector<std::string> args = childArguments(told);
    std::unique_ptr<cli::Child> child;
    try {
      cli::ChildSetup setup;
      setup.channel = true;
      child = std::make_unique<cli::Child>(cli::selfPath(), args, setup);
    } catch (const std::exception& e) {
      report.checks.push_back({LOAD_CHECK, Status::Failed, e.what()});
      report.loadError = true;
      return report;
    }
    Watch w = watch(*child, resume, order, checkLimit, running.keepOutput, report, progress, label);
    child.reset();
    const std::string stack = w.crash ? stackText(w.crash->stack, {file, cli::selfPath()}) : "";
    if (running.keepOutput) {
      std::string command = "tessel";
      for (const auto& a : args)
        command += " " + a;
      report.output +=
          "== child " + std::to_string(restarts + 1) + ": " + command + "\n" +
          "-- its standard output\n" + w.out + (w.out.empty() || w.out.back() == '\n' ? "" : "\n") +
          "-- its standard error\n" + w.err + (w.err.empty() || w.err.back() == '\n' ? "" : "\n") +
          "-- it ended with " + w.ending + "\n" +
          (stack.empty() ? "" : "-- the stack of its crashing thread\n" + stack);
    }
    if (w.transcript.ended() && w.clean && w.broken.empty()) break;
    std::optional<std::size_t> open = w.transcript.open();
    if (!open) {
      report.checks.push_back({LOAD_CHECK, Status::Failed, betweenChecks(w), 0, stack});
      // Before its first check the library was loading: a load error, however it ended.
      if (!w.transcript.begun()) report.loadError = true;
      break;
    }
    const Check& check = checks[*open];
    CheckResult r{check.name, Status::Failed, ""};
    r.reason = unanswered(check, w, checkLimit, report.seed, r.status);
    if (r.status == Status::Failed) r.stack = stack;
    report.checks.push_back(r);
    if (w.hung) hungIn.push_back(r.name);
    if (isLoadCheck(r.name)) {
      report.loadError = true; // a crash or a hang as it loads, as a refusal to load
      break;
    }
    resume = w.transcript.placeOf(*open) + 1;
  }
  return report;
}

} // namespace tessel::validate
