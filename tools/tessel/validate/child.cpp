#include "child.h"
#include "core/inputs.h"
#include "core/process_tree.h"

#include "binary_file.h"
#include "call_watch.h"
#include "crash_report.h"
#include "messages.h"
#include "options.h"
#include "pin_value.h"
#include "validator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessel::validate {

namespace {

// The checks' thread and the call watcher share the channel. Once a hang is told, nothing more
// is: the parent stops the process.
std::mutex channelLock;
bool hangTold = false;
std::atomic<long> runningCheck{-1};

// A parent that no longer listens has nothing to learn from the rest. Once a hang is told, the
// checks' thread waits here for the parent to stop the process.
class ChannelSink : public MessageSink {
public:
  explicit ChannelSink(cli::ChannelWriter& channel) : channel_(channel) {}
  void send(const std::string& line) override {
    std::unique_lock<std::mutex> lock(channelLock);
    while (hangTold)
      std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!channel_.write(line)) std::_Exit(EXIT_FAILURE);
  }

private:
  cli::ChannelWriter& channel_;
};

void tellHang(cli::ChannelWriter& channel, const Options& options, Call call,
              std::int32_t argument) {
  std::lock_guard<std::mutex> lock(channelLock);
  // With no check running, the library is loading again before a resume: the parent's own time
  // limit covers that.
  long check = runningCheck.load();
  if (check < 0 || hangTold) return;
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", options.callLimitSeconds);
  std::string reason = "hangs: " + callText(call, argument) + " did not return in " + secs +
                       " s (seed " + std::to_string(options.seed) + ")";
  if (!channel.write(hungLine(static_cast<std::size_t>(check), reason))) std::_Exit(EXIT_FAILURE);
  hangTold = true;
}

// The filters, compiled once.
class Filter {
public:
  explicit Filter(const Options& o) {
    if (!o.only.empty()) only_ = compilePattern(o.only);
    if (!o.skip.empty()) skip_ = compilePattern(o.skip);
  }
  bool selected(const std::string& name) const {
    // The pattern may match anywhere in the name, so "load" selects each name that contains it. A
    // name that matches both filters is left out.
    if (only_ && !std::regex_search(name, *only_)) return false;
    return !(skip_ && std::regex_search(name, *skip_));
  }

private:
  std::optional<std::regex> only_, skip_;
};

// What runs in this process, for a plug-in that ends it with exit() in the middle.
std::atomic<bool> checking{false};
std::string checkedFile;

void endedUnfinished() {
  if (!checking.load()) return;
  long check = runningCheck.load();
  std::string in = check < 0 ? "between the checks"
                             : std::string("in the check \"") +
                                   allChecks()[static_cast<std::size_t>(check)].name + "\"";
  std::string said = "tessel validate: " + checkedFile + " ended the process (exit()) " + in +
                     "; the run did not finish\n";
  std::fputs(said.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(check >= 0 && isLoadCheck(allChecks()[static_cast<std::size_t>(check)].name)
                 ? cli::EXIT_USAGE
                 : cli::EXIT_FAILED);
}

// A check leaves no process behind: whatever the plug-in started in it and still runs fails the
// check, and is ended so that it outlives neither the check nor the run.
void endWhatWasLeft(Outcome* outcome) {
  std::vector<cli::Descendant> left = cli::descendants();
  if (left.empty()) return;
  cli::endDescendants();
  if (outcome)
    outcome->fail("left " + std::to_string(left.size()) +
                  (left.size() == 1 ? " process" : " processes") + " running (" +
                  cli::descendantsText(left) + "); ended by the validator");
}

bool applies(const Check& check, const Target& t) {
  switch (check.needs) {
  case Check::File:
    return true;
  case Check::Description:
    return t.description.has_value();
  case Check::Library:
    return t.description.has_value();
  case Check::AudioSide:
    return t.audio();
  case Check::GuiSide:
    return t.gui();
  }
  return false;
}

} // namespace

int runChild(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
             cli::ChannelWriter& channel) {
  channel.endWithParent();
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
  reportCrashes(channel, runningCheck);
  if (options.callLimitSeconds > 0)
    watchCalls(options.callLimitSeconds, [&channel, &options](Call call, std::int32_t argument) {
      tellHang(channel, options, call, argument);
    });
  ChannelSink sink(channel);
  return runChecks(plugin, options, resume, sink);
}

void endRunOnExit(const std::filesystem::path& plugin) {
  checkedFile = cli::textOf(plugin.filename());
  static const bool registered = std::atexit(endedUnfinished) == 0;
  (void)registered;
}

int runChecks(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
              MessageSink& sink) {
  cli::adoptOrphans();
  checking = true;
  Filter filter(options);
  Target t;
  t.file = plugin;
  const std::string path = cli::textOf(plugin);
  try {
    t.binary = host::inspectBinary(path);
    t.descriptionBytes = t.binary->description;
  } catch (const std::exception& e) {
    // The reader's words without the path, which the report names already.
    t.unreadable = e.what();
    if (t.unreadable.compare(0, path.size() + 2, path + ": ") == 0)
      t.unreadable.erase(0, path.size() + 2);
  }
  if (t.descriptionBytes) {
    try {
      t.description = host::parseDescription(*t.descriptionBytes);
    } catch (const std::exception&) {
    }
  }
  if (t.description) sink.send(describedLine(t.description->id));

  const auto& checks = allChecks();
  const std::vector<std::size_t> order = runOrder(options.seed, options.randomOrder);
  auto context = [&](std::uint64_t seed) {
    Context c{t, options.strictness, options.seed, Rng(seed), options.corpus, {}, {}};
    c.rates = defaultRates(options.strictness);
    c.blocks = defaultBlocks(options.strictness);
    if (!options.rates.empty()) c.rates.assign(options.rates.begin(), options.rates.end());
    if (!options.blocks.empty()) c.blocks = options.blocks;
    c.blocksChosen = !options.blocks.empty();
    return c;
  };
  std::size_t results = 0;
  for (std::size_t place = 0; place < order.size(); ++place) {
    const std::size_t i = order[place];
    const Check& check = checks[i];
    bool loadStep = isLoadCheck(check.name);
    if (place < resume) {
      // A child that takes over after a crash loads the library again without reporting it.
      if (loadStep && options.skipAll.empty()) {
        Outcome ignored;
        Context c = context(0);
        check.run(c, ignored);
        endWhatWasLeft(nullptr); // told when it was reported
      }
      continue;
    }
    if (!applies(check, t)) continue;
    if (!loadStep && (check.level > options.strictness || !filter.selected(check.name))) continue;
    Outcome outcome;
    bool needsLibrary = check.needs != Check::File && check.needs != Check::Description;
    if (!options.skipAll.empty()) {
      // The library is not loaded again: what it would do is not worth the wait.
      sink.send(beginLine(i));
      sink.send(resultLine(i, Status::Skipped, options.skipAll, 0));
      ++results;
      continue;
    }
    if (needsLibrary && !t.library) continue;
    sink.send(beginLine(i));
    runningCheck = static_cast<long>(i);
    auto t0 = std::chrono::steady_clock::now();
    try {
      Context c = context(checkSeed(options.seed, check.name));
      check.run(c, outcome);
    } catch (const std::exception& e) {
      outcome.fail(std::string("the check met an exception: ") + e.what());
    }
    endWhatWasLeft(&outcome);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    runningCheck = -1;
    sink.send(resultLine(i, outcome.status(), outcome.reason(), ms));
    ++results;
  }
  // The library goes before the end, so a crash as it unloads is not hidden behind it.
  t.library.reset();
  endWhatWasLeft(nullptr);
  checking = false;
  sink.send(endLine(results));
  return 0;
}

} // namespace tessel::validate
