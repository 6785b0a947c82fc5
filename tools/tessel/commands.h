// The subcommands of the tessel program.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>

namespace tessel::cli {

// Exit codes: 0 success, 1 a check failed, 2 usage or load error.
enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

void addList(CLI::App& app, int& exitCode);
void addInfo(CLI::App& app, int& exitCode);

// The build's plugins folder, beside the program's own folder.
std::filesystem::path defaultPluginDir();

} // namespace tessel::cli
