// `tessel list`: the plug-ins of a folder, each read from its file without loading it.
#include "binary_file.h"
#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/json_out.h"
#include "core/plugins.h"
#include "pin_value.h"
#include "utf16.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// Gathers the plug-in files directly inside one folder, reads each description and prints the
// result as a JSON document or as columns. Both forms are fed from one JSON array, so a value
// added for one is at hand for the other. A file that cannot be read is told on standard error and
// gets no row, while the rest are still listed and the exit code becomes EXIT_USAGE. The command's
// callback picks the folder, the named one or through listDefault() a default one, and stores the
// outcome in main's exit code.
int list(const fs::path& dir, bool json) {
  std::error_code ec;
  // With the error code passed, a missing path counts as no folder instead of throwing.
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "tessel list: " << textOf(dir) << " is not a folder\n";
    return EXIT_USAGE;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (isPluginFile(e.path())) files.push_back(e.path());
  // A directory is walked in no particular order; sorting keeps the listing the same from run to
  // run.
  std::sort(files.begin(), files.end());
  nlohmann::json out = nlohmann::json::array();
  int status = EXIT_OK;
  for (const auto& f : files) {
    // The try sits inside the loop so that one bad file costs only its own row.
    try {
      host::BinaryInfo b = host::inspectBinary(textOf(f));
      std::string bytes = host::descriptionBytes(b, textOf(f));
      host::Description d = host::parseDescription(bytes);
      // A description that validUtf8 gives back changed still gets its row below, but the run no
      // longer ends in EXIT_OK.
      if (host::validUtf8(bytes) != bytes) {
        std::cerr << "tessel list: " << terminalText(textOf(f.filename()), true)
                  << ": the description is not valid UTF-8; its broken bytes show as U+FFFD\n";
        status = EXIT_USAGE;
      }
      out.push_back({{"file", textOf(f.filename())},
                     {"format", host::formatName(b)},
                     {"architecture", host::machineName(b)},
                     {"id", d.id},
                     {"name", d.name},
                     {"side", d.hasGui ? "GUI" : "audio"},
                     {"pins", d.pins.size()}});
    } catch (const std::exception& e) {
      std::cerr << "tessel list: " << terminalText(textOf(f.filename()), true) << ": "
                << terminalText(e.what()) << "\n";
      status = EXIT_USAGE;
    }
  }
  // JSON leaves before the terminal escaping below, so it carries the texts as read.
  if (json) {
    std::cout << documentText(nlohmann::json{{"plugins", out}}) << "\n";
    return status;
  }
  // What the files and descriptions say, as a terminal may show it.
  for (auto& p : out)
    for (const char* key : {"file", "id", "name"})
      p[key] = terminalText(p[key].get<std::string>(), true);
  // The longest value plus a gap of two, but at least the given width: "IDENTIFIER" needs 10 + 2 =
  // 12. It has to run after the escaping, which can lengthen a text.
  auto width = [&](const char* key, std::size_t least) {
    std::size_t w = least;
    for (const auto& p : out)
      w = std::max(w, p[key].get<std::string>().size() + 2);
    return static_cast<int>(w);
  };
  int wf = width("file", 6), wi = width("id", 12), wn = width("name", 14);
  std::cout << std::left << std::setw(wf) << "FILE" << std::setw(wi) << "IDENTIFIER"
            << std::setw(wn) << "NAME" << std::setw(7) << "SIDE" << std::setw(6) << "PINS"
            << "FORMAT\n";
  for (const auto& p : out)
    std::cout << std::left << std::setw(wf) << p["file"].get<std::string>() << std::setw(wi)
              << p["id"].get<std::string>() << std::setw(wn) << p["name"].get<std::string>()
              << std::setw(7) << p["side"].get<std::string>() << std::setw(6)
              << p["pins"].get<int>() << p["format"].get<std::string>() << " "
              << p["architecture"].get<std::string>() << "\n";
  return status;
}

// Without a folder named: the plug-ins beside the program, or else the installed or the build's.
int listDefault(bool json) {
  if (auto dir = defaultPluginDir()) return list(*dir, json);
  auto dirs = pluginDirs();
  std::cerr << "tessel list: no plug-ins beside the program in " << textOf(dirs.front());
  for (std::size_t i = 1; i < dirs.size(); ++i)
    std::cerr << ", nor in " << textOf(dirs[i]);
  std::cerr << "; name their folder: tessel list DIR\n";
  return EXIT_USAGE;
}

} // namespace

void addList(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("list", "The plug-ins in a folder, read from their files");
  // Static, because the parser fills these after addList has returned.
  static std::string dir;
  static bool json = false;
  cmd->add_option(
      "DIR", dir,
      "Folder of plug-ins (default: this program's, else the installed, else the build's)");
  cmd->add_flag("--json", json, "Machine-readable output");
  cmd->callback(
      [&exitCode] { exitCode = dir.empty() ? listDefault(json) : list(pathOf(dir), json); });
}

} // namespace tessel::cli
