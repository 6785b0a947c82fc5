// The subcommands of the tessel program.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::cli {

// Exit codes: 0 success, 1 a check failed, 2 usage or load error.
enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

void addList(CLI::App& app, int& exitCode);
void addInfo(CLI::App& app, int& exitCode);
void addValidate(CLI::App& app, int& exitCode);
void addTuning(CLI::App& app, int& exitCode);
#if defined(TESSEL_HAVE_AUDIO_FILES)
void addRender(CLI::App& app, int& exitCode);
void addPatch(CLI::App& app, int& exitCode);
void addAnalyze(CLI::App& app, int& exitCode);
#endif

// The build's plugins folder, beside the program's own folder.
std::filesystem::path defaultPluginDir();
// The file extension of a plug-in on this platform: ".so" or ".dll".
const char* pluginExtension();
bool isPluginFile(const std::filesystem::path& p);
// A plug-in named on the command line: a file, a folder of plug-ins, or a deliverable's name in
// the default folder (its file's name without the extension). Empty, with a message on stderr,
// when nothing fits.
std::vector<std::filesystem::path> resolvePlugins(const std::string& arg, const char* command);

} // namespace tessel::cli
