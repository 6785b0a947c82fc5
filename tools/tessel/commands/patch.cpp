// `tessel patch`: a small patch of audio-side modules from a JSON file, run with the host's rules.
// The format is docs/patch-format.md's; examples/ has patches of it.
#include "audio/output.h"
#include "audio/patch_file.h"
#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/names.h"
#include "core/plugins.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// Turns a JSON patch into a rack of loaded modules and has it rendered to a WAV file, with a plot
// and an analysis on request. The parser fills one PatchArgs, and patch() reads the file into a
// plan and carries the plan over to the rack: modules first, then connections, set values, timed
// changes and outputs. Modules must come first because pinRef() looks their names up in the rack.
// Failures along the way are thrown and end as one message in patch(), with EXIT_USAGE.
struct PatchArgs {
  std::string file, out, png, plugins;
  std::optional<double> seconds;
  RenderReport report;
};

// Splits at the first colon, so a pin's name may hold colons but a module's may not: "osc:a:b" is
// pin "a:b" of module "osc". The pin's text is not checked here but handed on to the rack.
std::pair<int, std::string> pinRef(const Rack& rack, const std::string& s) {
  std::size_t colon = s.find(':');
  if (colon == std::string::npos) throw UserError("\"" + s + "\" is not \"module:pin\"");
  int m = rack.find(s.substr(0, colon));
  if (m < 0)
    throw UserError("\"" + s + "\": there is no module " + s.substr(0, colon) +
                    suggestion(s.substr(0, colon), rack.names()));
  return {m, s.substr(colon + 1)};
}

// A name with a slash or a plug-in's file name is a path, taken from the patch's folder rather
// than the current one, so a patch can move together with its plug-ins. A bare name such as
// scala_load gets the platform's extension and is looked for in dir.
fs::path pluginPath(const std::string& name, const fs::path& patchDir, const fs::path& dir) {
  fs::path p = pathOf(name);
  if (name.find('/') != std::string::npos || isPluginFile(p))
    return p.is_absolute() ? p : patchDir / p;
  return dir / pathOf(name + pluginExtension());
}

// A patch is a few KiB; anything much larger is not one.
constexpr std::uintmax_t MAX_PATCH_BYTES = 16u << 20;

int patch(const PatchArgs& a) {
  try {
    fs::path file = pathOf(a.file);
    requireInputFile(file, "the patch", MAX_PATCH_BYTES);
    // Checked before the rack is built, with the patch passed along as a file that is being read.
    requireOutputFiles({a.out, a.png}, {{file, "the patch"}});
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The test is on the file, not on text: copying an empty file marks only text as failed, and
    // what is empty is left to readPatch.
    if (!in) throw UserError(a.file + ": cannot read the file");
    PatchPlan plan = readPatch(text.str(), a.seconds);

    const RenderSettings& s = plan.settings;
    // With plug-ins in neither default folder, names are looked for (and not found) in the
    // build's.
    fs::path dir =
        a.plugins.empty() ? defaultPluginDir().value_or(pluginDirs().back()) : pathOf(a.plugins);
    fs::path patchDir = file.parent_path();
    Rack rack(s.rate, s.block, s.seed, s.seconds);
    for (const auto& m : plan.modules) {
      fs::path p = pluginPath(m.plugin, patchDir, dir);
      std::error_code ec;
      if (!fs::is_regular_file(p, ec))
        throw UserError(m.name + ": plug-in " + textOf(p) + " not found");
      // Made absolute because a patch in the current folder can give a bare "x.so", which a system
      // loader may search for elsewhere.
      rack.add(m.name, fs::absolute(p, ec));
    }
    for (const auto& [fromText, toText] : plan.connections) {
      auto from = pinRef(rack, fromText), to = pinRef(rack, toText);
      rack.connect(from.first, from.second, to.first, to.second);
    }
    // These names were added to the rack above, so the index needs no check for a negative result
    // as in pinRef().
    for (const auto& m : plan.modules)
      for (const auto& [pin, v] : m.sets)
        rack.set(rack.find(m.name), pin, v);
    for (const auto& c : plan.changes) {
      auto to = pinRef(rack, c.pin);
      rack.setAt(c.at, to.first, to.second, c.value);
    }
    // The channels keep the order in which the patch lists its outputs.
    std::vector<std::string> channels;
    for (const auto& o : plan.outputs) {
      auto ref = pinRef(rack, o);
      channels.push_back(rack.output(ref.first, ref.second));
    }
    std::string title = plan.title.empty() ? textOf(file.stem()) : plan.title;
    // A copy, since the arguments are const here; the patch joins the report's inputs.
    RenderReport report = a.report;
    report.inputs.push_back({file, "the patch"});
    return renderRack(rack, s, channels, a.out, a.png, title, "patch", report);
  } catch (const std::exception& e) {
    std::cerr << "tessel patch: " << a.file << ": " << terminalText(e.what()) << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

void addPatch(CLI::App& app, int& exitCode) {
  static PatchArgs a;
  auto* cmd = app.add_subcommand(
      "patch", "Run a patch of audio-side modules and write its outputs to a WAV file");
  cmd->add_option("PATCH", a.file, "The patch, a JSON file")->required();
  cmd->add_option("-o,--output", a.out, "The WAV file to write")->type_name("FILE")->required();
  cmd->add_option("--plot", a.png, "Also draw waveform and spectrum to this PNG")
      ->type_name("FILE");
  cmd->add_option("--plugins", a.plugins, "Folder of the plug-ins named in the patch")
      ->type_name("DIR");
  cmd->add_flag("--linear", a.report.linear, "The plot's frequency axis linear, not log");
  auto* analyze = cmd->add_flag("--analyze", a.report.analyze,
                                "Print the analysis of every channel, per steady segment where "
                                "the patch's changes reach it");
  cmd->add_flag("--json", a.report.json, "With --analyze: the files and the analysis as JSON")
      ->needs(analyze);
  // Left out, the optional stays empty and the patch's own length holds.
  cmd->add_option("--seconds", a.seconds,
                  "Length in seconds, " + number(MIN_SECONDS) + " to " + number(MAX_SECONDS) +
                      ", instead of the patch's own")
      ->type_name("S")
      ->check(finiteRange(MIN_SECONDS, MAX_SECONDS));
  cmd->callback([&exitCode] { exitCode = patch(a); });
}

} // namespace tessel::cli
