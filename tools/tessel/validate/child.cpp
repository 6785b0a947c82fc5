/*
 * Runs the checks on one plug-in inside the child process and reports each step over the channel.
 * runChild reads the file and its description into one Target, which the checks share, then walks
 * allChecks() in order. A check that applies and is selected gets a begin line before it runs and
 * a result line after it, so when the process dies the parent knows which check was running. The
 * load check puts the library into the Target, and later checks depend on that.
 */
#include "child.h"
#include "inputs.h"

#include "binary_file.h"
#include "messages.h"
#include "options.h"
#include "pin_value.h"
#include "validator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessel::validate {

namespace {

// A parent that no longer listens has nothing to learn from the rest.
void send(cli::ChannelWriter& channel, const std::string& line) {
  // _Exit does not unwind, so neither the loop in runChild nor the destructors of its locals run
  // after this.
  if (!channel.write(line)) std::_Exit(EXIT_FAILURE);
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

#if defined(_WIN32)
// A crash ends the child at once with the exception's code, without a debugger or dialog.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* e) {
  // TerminateProcess does not flush the C streams, so text still in their buffers would be lost
  // without these two calls.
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
  // Without these flags Windows can open an error dialog and wait for a click, which the parent
  // would take for a hang.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(endOnCrash);
#endif
  Target t;
  t.file = plugin;
  try {
    // A failure here leaves the fields empty instead of ending the run: the exports check then
    // reports the unreadable file, and checks that need a description do not apply.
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
  // This must go out before the first begin line, because Transcript refuses a description after
  // one. A child that resumes sends it again, to a new Transcript.
  if (t.description) send(channel, describedLine(t.description->id));

  const auto& checks = allChecks();
  std::size_t results = 0;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    bool loadStep = std::string(check.name) == "load";
    if (i < resume) {
      // A child that takes over after a crash loads the library again without reporting it.
      if (loadStep) {
        Outcome ignored;
        Context c{t, options.strictness, options.seed, Rng(0), options.corpus};
        check.run(c, ignored);
      }
      continue;
    }
    // The load check ignores the filters, since the selected checks after it may need the library.
    if (!applies(check, t) || (!loadStep && !filter.selected(check.name))) continue;
    Outcome outcome;
    bool needsLibrary = check.needs != Check::File && check.needs != Check::Description;
    // No line is sent for these checks; the failed load has its own result.
    if (needsLibrary && !t.library) continue;
    send(channel, beginLine(i));
    auto t0 = std::chrono::steady_clock::now();
    try {
      // The generator is seeded from the run's seed and the check's name, so neither the filters
      // nor a restart changes what a check draws.
      Context c{t, options.strictness, options.seed, Rng(checkSeed(options.seed, check.name)),
                options.corpus};
      check.run(c, outcome);
    } catch (const std::exception& e) {
      // An exception counts as an answer: the result is still sent and the next check runs in the
      // same process.
      outcome.fail(std::string("the check met an exception: ") + e.what());
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    send(channel, resultLine(i, outcome.status(), outcome.reason(), ms));
    ++results;
  }
  // The library goes before the end, so a crash as it unloads is not hidden behind it.
  t.library.reset();
  send(channel, endLine(results));
  return 0;
}

} // namespace tessel::validate
