#include "child.h"
#include "inputs.h"

#include "binary_file.h"
#include "call_watch.h"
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

// A parent that no longer listens has nothing to learn from the rest.
void send(cli::ChannelWriter& channel, const std::string& line) {
  std::unique_lock<std::mutex> lock(channelLock);
  while (hangTold)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!channel.write(line)) std::_Exit(EXIT_FAILURE);
}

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
    if (only_ && !std::regex_search(name, *only_)) return false;
    return !(skip_ && std::regex_search(name, *skip_));
  }

private:
  std::optional<std::regex> only_, skip_;
};

#if defined(_WIN32)
// A crash ends the child at once with the exception's code, without a debugger or dialog.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* e) {
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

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
  Filter filter(options);
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(endOnCrash);
#endif
  if (options.callLimitSeconds > 0)
    watchCalls(options.callLimitSeconds, [&channel, &options](Call call, std::int32_t argument) {
      tellHang(channel, options, call, argument);
    });
  Target t;
  t.file = plugin;
  try {
    t.binary = host::inspectBinary(cli::textOf(plugin));
    t.descriptionBytes = t.binary->description;
  } catch (const std::exception&) {
  }
  if (t.descriptionBytes) {
    try {
      t.description = host::parseDescription(*t.descriptionBytes);
    } catch (const std::exception&) {
    }
  }
  if (t.description) send(channel, describedLine(t.description->id));

  const auto& checks = allChecks();
  std::size_t results = 0;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    bool loadStep = std::string(check.name) == "load";
    if (i < resume) {
      // A child that takes over after a crash loads the library again without reporting it.
      if (loadStep && options.skipAll.empty()) {
        Outcome ignored;
        Context c{t, options.strictness, options.seed, Rng(0), options.corpus};
        check.run(c, ignored);
      }
      continue;
    }
    if (!applies(check, t) || (!loadStep && !filter.selected(check.name))) continue;
    Outcome outcome;
    bool needsLibrary = check.needs != Check::File && check.needs != Check::Description;
    if (!options.skipAll.empty()) {
      // The library is not loaded again: what it would do is not worth the wait.
      send(channel, beginLine(i));
      send(channel, resultLine(i, Status::Skipped, options.skipAll, 0));
      ++results;
      continue;
    }
    if (needsLibrary && !t.library) continue;
    send(channel, beginLine(i));
    runningCheck = static_cast<long>(i);
    auto t0 = std::chrono::steady_clock::now();
    try {
      Context c{t, options.strictness, options.seed, Rng(checkSeed(options.seed, check.name)),
                options.corpus};
      check.run(c, outcome);
    } catch (const std::exception& e) {
      outcome.fail(std::string("the check met an exception: ") + e.what());
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    runningCheck = -1;
    send(channel, resultLine(i, outcome.status(), outcome.reason(), ms));
    ++results;
  }
  // The library goes before the end, so a crash as it unloads is not hidden behind it.
  t.library.reset();
  send(channel, endLine(results));
  return 0;
}

} // namespace tessel::validate
