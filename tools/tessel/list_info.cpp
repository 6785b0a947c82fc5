// `tessel list` and `tessel info`: what a deliverable is, read from its file without loading it.
#include "binary_file.h"
#include "commands.h"
#include "description.h"
#include "tessel_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace tessel::cli {

namespace fs = std::filesystem;

// The plugins folder sits beside the executable's own folder: from build/native/bin this gives
// build/native/plugins.
fs::path defaultPluginDir() { return host::executableDir().parent_path() / "plugins"; }

namespace {

// Goes by the extension alone and is case-sensitive, so "a.DLL" is passed over; the content is
// judged later, when the description is read.
bool isPluginFile(const fs::path& p) { return p.extension() == ".so" || p.extension() == ".dll"; }

// Reading and parsing share one try block per file, so a bad plug-in is reported and skipped while
// the others still appear. The exit code then stays EXIT_USAGE even if later files succeed.
int list(const fs::path& dir, bool json) {
  if (!fs::is_directory(dir)) {
    std::cerr << "tessel list: " << dir.string() << " is not a folder\n";
    return EXIT_USAGE;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (isPluginFile(e.path())) files.push_back(e.path());
  // Iteration order is unspecified, so sort by path for stable output.
  std::sort(files.begin(), files.end());
  nlohmann::json out = nlohmann::json::array();
  int status = EXIT_OK;
  for (const auto& f : files) {
    try {
      host::Description d = host::parseDescription(host::readDescriptionBytes(f.string()));
      out.push_back({{"file", f.filename().string()}, {"id", d.id}, {"name", d.name},
                     {"side", d.hasGui ? "GUI" : "audio"}, {"pins", d.pins.size()}});
    } catch (const std::exception& e) {
      std::cerr << "tessel list: " << e.what() << "\n";
      status = EXIT_USAGE;
    }
  }
  if (json) {
    std::cout << out.dump(2) << "\n";
    return status;
  }
  // setw sets a minimum, not a limit: longer text is printed whole and pushes the columns after it
  // to the right.
  for (const auto& p : out)
    std::cout << std::left << std::setw(26) << p["file"].get<std::string>() << std::setw(26)
              << p["id"].get<std::string>() << std::setw(34) << p["name"].get<std::string>()
              << std::setw(6) << p["side"].get<std::string>() << p["pins"].get<int>() << " pins\n";
  return status;
}

// Only a failed read is handled here. An exception from parseDescription leaves through the
// command's callback and ends in main's handler, which also returns EXIT_USAGE.
int info(const fs::path& file, bool xml) {
  std::string bytes;
  try {
    bytes = host::readDescriptionBytes(file.string());
  } catch (const std::exception& e) {
    std::cerr << "tessel info: " << e.what() << "\n";
    return EXIT_USAGE;
  }
  // Comes before parsing, so a description that does not parse can still be printed. The bytes go
  // out unchanged, with no newline added.
  if (xml) {
    std::cout << bytes;
    return EXIT_OK;
  }
  host::Description d = host::parseDescription(bytes);
  std::cout << d.name << "\n  identifier  " << d.id << "\n  category    " << d.category
            << "\n  side        " << (d.hasGui ? "GUI" : "audio") << "\n  file        "
            << file.filename().string() << "\n";
  for (const auto& p : d.parameters)
    std::cout << "  parameter " << p.id << "  \"" << p.name << "\" " << p.datatype
              << (p.isFilename ? " (file name)" : "") << "\n";
  std::cout << "  pins:\n";
  // Alignment persists on the stream while setw applies to one item only, so each row switches to
  // right for the id (3 prints as " 3") and back to left for the text columns.
  for (const auto& p : d.pins) {
    std::cout << "    " << std::right << std::setw(2) << p.id << "  " << std::left << std::setw(22)
              << ('"' + p.name + '"') << std::setw(4) << p.direction << std::setw(7) << p.datatype
              << std::setw(8) << (p.audioRate() ? "audio" : "control");
    if (p.hasDefault) std::cout << " default " << p.defaultValue;
    if (!p.metadata.empty()) std::cout << " choices " << p.metadata;
    if (p.isFilename) std::cout << " file-name";
    // Tests whether a parameter is bound, not its number, so parameter 0 is printed as well.
    if (p.parameterId) std::cout << " parameter " << *p.parameterId;
    if (p.isPrivate) std::cout << " private";
    std::cout << "\n";
  }
  return EXIT_OK;
}

} // namespace

void addList(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("list", "Every deliverable in a folder, from its description");
  // Static because the option bindings and the callback use them while main parses, long after
  // this function has returned.
  static std::string dir;
  static bool json = false;
  cmd->add_option("DIR", dir, "Folder of plug-ins (default: the build's plugins folder)");
  cmd->add_flag("--json", json, "Machine-readable output");
  cmd->callback([&exitCode] { exitCode = list(dir.empty() ? defaultPluginDir() : fs::path(dir), json); });
}

void addInfo(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "A deliverable's description, read without loading it");
  static std::string file;
  static bool xml = false;
  // A missing PLUGIN makes CLI11 throw during parsing, so info() does not run with an empty path.
  cmd->add_option("PLUGIN", file, "The .so or .dll file")->required();
  cmd->add_flag("--xml", xml, "Print the embedded description as it is");
  cmd->callback([&exitCode] { exitCode = info(file, xml); });
}

} // namespace tessel::cli
