// Where the plug-ins are and how a command line names them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

// The folder a command takes plug-ins from when none is named: the program's own folder when it
// holds plug-ins, as in the release, where tessel.exe sits beside the DLLs; else the build's
// plugins folder beside the program's folder. None when neither holds one.
std::optional<std::filesystem::path> defaultPluginDir();
// The folders defaultPluginDir() looks in, in order, for messages that say where.
std::vector<std::filesystem::path> pluginDirs();
// The file extension of a plug-in on this platform: ".so" or ".dll".
const char* pluginExtension();
bool isPluginFile(const std::filesystem::path& p);
// A plug-in named on the command line: a file, a folder of plug-ins, or a deliverable's name in
// the folders above. Empty, with a message on stderr, when nothing fits.
std::vector<std::filesystem::path> resolvePlugins(const std::string& arg, const char* command);

} // namespace tessel::cli
