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
class ChannelSink : public MessageSink {
public:
  explicit ChannelSink(cli::ChannelWriter& channel) : channel_(channel) {}
  void send(const std::string& line) override {
    if (!channel_.write(line)) std::_Exit(EXIT_FAILURE);
  }

private:
  cli::ChannelWriter& channel_;
};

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
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(endOnCrash);
#endif
  ChannelSink sink(channel);
  return runChecks(plugin, options, resume, sink);
}

int runChecks(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
              MessageSink& sink) {
  Filter filter(options);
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
    bool loadStep = std::string(check.name) == "load";
    if (place < resume) {
      // A child that takes over after a crash loads the library again without reporting it.
      if (loadStep) {
        Outcome ignored;
        Context c = context(0);
        check.run(c, ignored);
      }
      continue;
    }
    if (!applies(check, t)) continue;
    if (!loadStep && (check.level > options.strictness || !filter.selected(check.name))) continue;
    Outcome outcome;
    bool needsLibrary = check.needs != Check::File && check.needs != Check::Description;
    if (needsLibrary && !t.library) continue;
    sink.send(beginLine(i));
    auto t0 = std::chrono::steady_clock::now();
    try {
      Context c = context(checkSeed(options.seed, check.name));
      check.run(c, outcome);
    } catch (const std::exception& e) {
      outcome.fail(std::string("the check met an exception: ") + e.what());
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    sink.send(resultLine(i, outcome.status(), outcome.reason(), ms));
    ++results;
  }
  // The library goes before the end, so a crash as it unloads is not hidden behind it.
  t.library.reset();
  sink.send(endLine(results));
  return 0;
}

} // namespace tessel::validate
