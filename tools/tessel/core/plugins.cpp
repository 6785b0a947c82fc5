#include "core/plugins.h"
#include "inputs.h"
#include "tessel_host.h"

#include <algorithm>
#include <iostream>

namespace tessel::cli {

namespace fs = std::filesystem;

const char* pluginExtension() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

std::vector<fs::path> pluginDirs() {
  fs::path here = host::executableDir();
  return {here, here.parent_path() / "plugins"};
}

std::optional<fs::path> defaultPluginDir() {
  std::error_code ec;
  for (const auto& dir : pluginDirs())
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().extension() == pluginExtension()) return dir;
  return std::nullopt;
}

bool isPluginFile(const fs::path& p) { return p.extension() == ".so" || p.extension() == ".dll"; }

std::vector<fs::path> resolvePlugins(const std::string& arg, const char* command) {
  std::error_code ec;
  fs::path p = pathOf(arg);
  if (fs::is_directory(p, ec)) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(p, ec))
      if (isPluginFile(e.path())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    if (out.empty()) std::cerr << "tessel " << command << ": no plug-ins in " << arg << "\n";
    return out;
  }
  // A file is loaded by its full path: a bare name would send the loader to the system's library
  // search, which may find another library of that name or none.
  if (fs::is_regular_file(p, ec)) return {fs::absolute(p, ec)};
  if (p.parent_path().empty())
    for (const auto& dir : pluginDirs()) {
      fs::path named = dir / (arg + pluginExtension());
      if (fs::is_regular_file(named, ec)) return {named};
    }
  std::cerr << "tessel " << command << ": " << arg << ": no such plug-in file or deliverable\n";
  return {};
}

} // namespace tessel::cli
