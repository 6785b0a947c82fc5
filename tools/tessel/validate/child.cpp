#include "child.h"

#include "binary_file.h"
#include "pin_value.h"
#include "validator.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <regex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessel::validate {

namespace {

void emit(const nlohmann::json& j) {
  std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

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

bool selected(const std::string& name, const Options& options) {
  if (!options.only.empty() && !std::regex_search(name, std::regex(options.only))) return false;
  if (!options.skip.empty() && std::regex_search(name, std::regex(options.skip))) return false;
  return true;
}

bool validPattern(const std::string& pattern) {
  try {
    (void)std::regex(pattern);
    return true;
  } catch (const std::regex_error&) {
    return false;
  }
}

int runChild(const std::filesystem::path& plugin, const Options& options, int resume) {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(endOnCrash);
#endif
  Target t;
  t.file = plugin;
  try {
    t.binary = host::inspectBinary(plugin.string());
    t.descriptionBytes = t.binary->description;
  } catch (const std::exception&) {
  }
  if (t.descriptionBytes) {
    try {
      t.description = host::parseDescription(*t.descriptionBytes);
    } catch (const std::exception&) {
    }
  }
  if (t.description) emit({{"event", "described"}, {"id", t.description->id}});

  const auto& checks = allChecks();
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    bool loadStep = std::string(check.name) == "load";
    if (static_cast<int>(i) < resume) {
      // A child that takes over after a crash loads the library again without reporting it.
      if (loadStep) {
        Outcome ignored;
        Context c{t, options.strictness, options.seed, Rng(0), options.corpus};
        check.run(c, ignored);
      }
      continue;
    }
    if (!applies(check, t) || (!loadStep && !selected(check.name, options))) continue;
    Outcome outcome;
    bool needsLibrary = check.needs != Check::File && check.needs != Check::Description;
    if (needsLibrary && !t.library) continue;
    emit({{"event", "begin"}, {"index", i}, {"name", check.name}});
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
    emit({{"event", "result"},
          {"index", i},
          {"name", check.name},
          {"status", statusWord(outcome.status())},
          {"reason", outcome.reason()},
          {"milliseconds", ms}});
  }
  emit({{"event", "end"}});
  return 0;
}

} // namespace tessel::validate
