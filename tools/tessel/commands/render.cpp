// `tessel render`: one audio-side module driven as the host drives it, its outputs to a WAV file.
#include "audio/output.h"
#include "audio/patch_file.h"
#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/names.h"
#include "core/plugins.h"
#include "validate/options.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tessel::cli {

namespace {

// What the parser fills in. render takes it as const and copies the report before adding to it.
struct RenderArgs {
  std::string plugin, out, png;
  std::vector<std::string> sets, signals;
  RenderSettings s;
  RenderReport report;
};

// A static number as the user wrote it; none for a signal, a file or a label.
std::optional<double> staticNumber(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole text has to be the number: "0.5" gives 0.5, while "sine:440" leaves text unread and
  // gives none. The empty text needs its own test, since strtod stops at its end too and would
  // pass it as 0. "inf" and "nan" parse but are not finite.
  if (text.empty() || !end || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool split(const std::string& a, std::string& pin, std::string& value) {
  // Cuts at the first '=', so "a=b=c" gives pin "a" and value "b=c". "a=" gives an empty value,
  // which render passes on; "=1" has no pin and is refused.
  std::size_t eq = a.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  pin = a.substr(0, eq);
  value = a.substr(eq + 1);
  return true;
}

int render(const RenderArgs& a) {
  auto files = resolvePlugins(a.plugin, "render");
  if (files.empty()) return EXIT_USAGE;
  // A deliverable name may resolve to several files, but the rack here gets just one module, so
  // the user has to choose.
  if (files.size() > 1) {
    std::cerr << "tessel render: " << a.plugin << " holds " << files.size()
              << " plug-ins; name one file\n";
    return EXIT_USAGE;
  }
  try {
    // Comes before the rack is built, so a refused output path ends the command before any
    // rendering.
    requireOutputFiles({a.out, a.png}, {{files.front(), "the plug-in"}});
    RenderReport report = a.report;
    report.given.known = true;
    Rack rack(a.s.rate, a.s.block, a.s.seed, a.s.seconds);
    int m = rack.add(files.front().stem().string(), files.front());
    const host::Description& d = rack.description(m);
    // All `--set` items go before all `--signal` items, whatever their order on the command line.
    // For a pin named in both, the report keeps the entry from `--signal`.
    for (const auto& list : {a.sets, a.signals})
      for (const auto& item : list) {
        std::string pin, value;
        if (!split(item, pin, value)) {
          std::cerr << "tessel render: \"" << item << "\" is not PIN=VALUE\n";
          return EXIT_USAGE;
        }
        // The rack gets every value as text, known pin or not; the report records just the pins
        // findPin knows. A signal is recorded as an empty optional, which tells a pin given
        // something other than a number from a pin not given at all.
        rack.set(m, pin, GivenValue{value, {}, {}});
        if (const host::PinInfo* p = host::findPin(d, pin))
          report.given.values[{m, p->id}] = staticNumber(value);
      }
    // Channels follow the order of the pins in the description. Pins are passed by id, as text, so
    // two pins of the same name stay apart.
    std::vector<std::string> channels;
    for (const auto& p : d.pins)
      if (isOutput(p) && isAudio(p)) channels.push_back(rack.output(m, std::to_string(p.id)));
    // A module without audio outputs shows its control outputs, held from value to value.
    if (channels.empty())
      for (const auto& p : d.pins)
        if (isOutput(p)) channels.push_back(rack.output(m, std::to_string(p.id)));
    return renderRack(rack, a.s, channels, a.out, a.png, d.name, "render", report);
  } catch (const std::exception& e) {
    std::cerr << "tessel render: " << terminalText(e.what()) << "\n";
    return EXIT_USAGE;
  }
}

} // namespace

void addRender(CLI::App& app, int& exitCode) {
  // Static because the options are bound to its members and the callback reads them once parsing
  // is done, after this function has returned.
  static RenderArgs a;
  auto* cmd =
      app.add_subcommand("render", "Run one audio-side module and write its outputs to a WAV file");
  cmd->add_option("PLUGIN", a.plugin, "The plug-in file or deliverable name")
      ->type_name("PLUGIN")
      ->required();
  cmd->add_option("--set", a.sets, "An input's value, the pin by name or id")
      ->type_name("PIN=VALUE");
  cmd->add_option("--signal", a.signals,
                  "An audio input's signal: sine:HZ[:AMP[:OFFSET]], square:HZ[:AMP[:OFFSET]], "
                  "noise[:AMP], ramp[:FROM:TO] or a .wav file")
      ->type_name("PIN=SIGNAL");
  cmd->add_option("--rate", a.s.rate,
                  "Sample rate in Hz, " + number(MIN_RATE) + " to " + number(MAX_RATE) +
                      "; default 48000")
      ->type_name("HZ")
      ->check(finiteRange(MIN_RATE, MAX_RATE));
  cmd->add_option("--block", a.s.block,
                  "Samples per block, 1 to " + std::to_string(MAX_BLOCK) + "; default 64")
      ->type_name("N")
      ->check(wholeRange(1, MAX_BLOCK));
  cmd->add_option("--seconds", a.s.seconds,
                  "Length in seconds, " + number(MIN_SECONDS) + " to " + number(MAX_SECONDS) +
                      "; default 2")
      ->type_name("S")
      ->check(finiteRange(MIN_SECONDS, MAX_SECONDS));
  // Taken as validate takes its seed; the parser gets the number in decimal.
  cmd->add_option("--seed", a.s.seed, "Seed of the noise signals (0x for hex); default 1")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            try {
              // The validator rewrites the text in place before CLI11 converts it: "0x10" becomes
              // "16". The range is that of a 64-bit unsigned number.
              text = std::to_string(validate::wholeNumber("--seed", text, 0, UINT64_MAX, true));
            } catch (const UserError& e) {
              // CLI11 takes a returned text as the reason for refusal and an empty one as
              // acceptance, so the error is returned here, not thrown on.
              return e.what();
            }
            return {};
          },
          ""));
  cmd->add_option("-o,--output", a.out, "The WAV file to write")->type_name("FILE")->required();
  cmd->add_option("--plot", a.png,
                  "Also draw waveform and spectrum (a spectrogram where the pitch changes) to "
                  "this PNG")
      ->type_name("FILE");
  cmd->add_flag("--linear", a.report.linear, "The plot's frequency axis linear, not log");
  // Kept in a variable so that `--json` can be tied to it: the parser refuses `--json` without
  // `--analyze`.
  auto* analyze = cmd->add_flag("--analyze", a.report.analyze,
                                "Print the analysis of every channel: levels, fundamental, "
                                "partials, alias level");
  cmd->add_flag("--json", a.report.json, "With --analyze: the files and the analysis as JSON")
      ->needs(analyze);
  cmd->callback([&exitCode] { exitCode = render(a); });
}

} // namespace tessel::cli
