// Where the plug-ins are and how a command line names them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::cli {

// The plug-ins' folder: lib/tessel/plugins under the prefix the program is installed in, else
// the build's plugins folder beside the program's own.
std::filesystem::path defaultPluginDir();
// The file extension of a plug-in on this platform: ".so" or ".dll".
const char* pluginExtension();
bool isPluginFile(const std::filesystem::path& p);
// A plug-in named on the command line: a file, a folder of plug-ins, or a deliverable's name in
// the default folder. Empty, with a message on stderr, when nothing fits.
std::vector<std::filesystem::path> resolvePlugins(const std::string& arg, const char* command);

} // namespace tessel::cli
