// `tessel patch`: a small patch of audio-side modules from a JSON file, run with the host's rules.
//
//   {"rate": 48000, "block": 64, "seconds": 2,
//    "modules": {"osc": {"plugin": "osc_ctrl", "set": {"Freq": 0.044, "Waveform": "Saw"}},
//                "hold": {"plugin": "sample_selector", "set": {"Sample Step": 6000}}},
//    "connections": [["osc:Out", "hold:Signal In"]],
//    "changes": [{"at": 1.0, "pin": "osc:Waveform", "value": "Square"}],
//    "outputs": ["hold:Signal Out"]}
#include "commands.h"
#include "output.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace tessel::cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

struct Args {
  std::string file, out, png, plugins;
  // 0 stands for "not given": the patch's own length then applies.
  double seconds = 0;
};

// Gives a JSON value the text form that Rack::set and setAt take: 0.044 becomes "0.044", true
// becomes "true", and a string comes without its quotes. Null, arrays and objects are refused.
std::string valueText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  throw RackError("the value " + v.dump() + " is not a number, a bool or a text");
}

// Splits at the first colon, so a pin name may hold colons but a module name used in a reference
// may not. Only the module is looked up here; the pin part is handed on as text.
std::pair<int, std::string> pinRef(const Rack& rack, const json& ref) {
  if (!ref.is_string()) throw RackError("a pin is named as \"module:pin\", not " + ref.dump());
  std::string s = ref.get<std::string>();
  std::size_t colon = s.find(':');
  if (colon == std::string::npos) throw RackError("\"" + s + "\" is not \"module:pin\"");
  int m = rack.find(s.substr(0, colon));
  if (m < 0) throw RackError("\"" + s + "\": there is no module " + s.substr(0, colon));
  return {m, s.substr(colon + 1)};
}

// A name with a slash, or one that isPluginFile accepts, is a path, taken from the patch file's
// folder and not the working directory. A bare name such as osc_ctrl gets the platform's extension
// and is sought in the plug-in folder.
fs::path pluginPath(const std::string& name, const fs::path& patchDir, const fs::path& dir) {
  fs::path p(name);
  if (name.find('/') != std::string::npos || isPluginFile(p))
    return p.is_absolute() ? p : patchDir / p;
  return dir / (name + pluginExtension());
}

int patch(const Args& a) {
  std::ifstream in(a.file);
  if (!in) {
    std::cerr << "tessel patch: cannot read " << a.file << "\n";
    return EXIT_USAGE;
  }
  // The two flags turn exceptions off and allow comments in the file; a syntax error then shows as
  // a discarded value, tested next.
  json j = json::parse(in, nullptr, false, true);
  if (j.is_discarded() || !j.is_object()) {
    std::cerr << "tessel patch: " << a.file << " is not a JSON object\n";
    return EXIT_USAGE;
  }
  try {
    RenderSettings s;
    s.rate = j.value("rate", 48000.0);
    s.block = j.value("block", 64);
    s.seconds = a.seconds > 0 ? a.seconds : j.value("seconds", 2.0);
    s.seed = j.value("seed", 1u);
    if (s.rate < 1000 || s.block < 1 || s.block > 4096 || !(s.seconds > 0))
      throw RackError("rate, block or seconds out of range");
    fs::path dir = a.plugins.empty() ? defaultPluginDir() : fs::path(a.plugins);
    fs::path patchDir = fs::path(a.file).parent_path();
    Rack rack(s.rate, s.block, s.seed);
    // contains comes first because operator[] on a non-const object would insert a null "modules".
    if (!j.contains("modules") || !j["modules"].is_object() || j["modules"].empty())
      throw RackError("no \"modules\"");
    // All modules are added before any reference is resolved, since pinRef can find only those
    // already in the rack. The ordered JSON type keeps them in file order.
    for (const auto& [name, m] : j["modules"].items()) {
      if (!m.contains("plugin")) throw RackError(name + ": no \"plugin\"");
      fs::path p = pluginPath(m["plugin"].get<std::string>(), patchDir, dir);
      // With an error code, a path that cannot be examined is reported as not found under the
      // module's name instead of throwing a filesystem error.
      std::error_code ec;
      if (!fs::is_regular_file(p, ec))
        throw RackError(name + ": plug-in " + p.string() + " not found");
      rack.add(name, p);
    }
    for (const auto& c : j.value("connections", json::array())) {
      if (!c.is_array() || c.size() != 2)
        throw RackError("a connection is [\"from:pin\", \"to:pin\"]");
      auto from = pinRef(rack, c[0]), to = pinRef(rack, c[1]);
      rack.connect(from.first, from.second, to.first, to.second);
    }
    for (const auto& [name, m] : j["modules"].items()) {
      // The copy needs a name: items() only refers to its object, and a temporary could be gone
      // before the loop runs.
      json sets = m.value("set", json::object());
      for (const auto& [pin, v] : sets.items())
        rack.set(rack.find(name), pin, valueText(v));
    }
    for (const auto& c : j.value("changes", json::array())) {
      // at() throws when "pin", "at" or "value" is missing, and the handlers below turn that into
      // a message.
      auto to = pinRef(rack, c.at("pin"));
      rack.setAt(c.at("at").get<double>(), to.first, to.second, valueText(c.at("value")));
    }
    std::vector<std::string> channels;
    for (const auto& o : j.value("outputs", json::array())) {
      auto ref = pinRef(rack, o);
      channels.push_back(rack.output(ref.first, ref.second));
    }
    // Without a "title" the plot is headed by the patch's file name, less its extension.
    std::string title = j.value("title", fs::path(a.file).stem().string());
    return renderRack(rack, s, channels, a.out, a.png, title, "patch");
  } catch (const json::exception& e) {
    std::cerr << "tessel patch: " << a.file << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "tessel patch: " << a.file << ": " << e.what() << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

void addPatch(CLI::App& app, int& exitCode) {
  // Static because the options and the callback refer to it when the command line is parsed, after
  // this function has returned. exitCode is captured by reference and must likewise outlive the
  // parse.
  static Args a;
  auto* cmd = app.add_subcommand(
      "patch", "Run a patch of audio-side modules and write its outputs to a WAV file");
  cmd->add_option("PATCH", a.file, "The patch, a JSON file")->required();
  cmd->add_option("-o,--output", a.out, "The WAV file to write")->required();
  cmd->add_option("--plot", a.png, "Also draw waveform and spectrum to this PNG");
  cmd->add_option("--plugins", a.plugins, "Folder of the plug-ins named in the patch");
  cmd->add_option("--seconds", a.seconds, "Length, instead of the patch's own");
  cmd->callback([&exitCode] { exitCode = patch(a); });
}

} // namespace tessel::cli
