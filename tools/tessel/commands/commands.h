// The subcommands of the tessel program.
#pragma once

#include "core/user_error.h"

#include <CLI/CLI.hpp>

namespace tessel::cli {

void addList(CLI::App& app, int& exitCode);
void addInfo(CLI::App& app, int& exitCode);
void addValidate(CLI::App& app, int& exitCode);
void addTuning(CLI::App& app, int& exitCode);
#if defined(TESSEL_HAVE_AUDIO_FILES)
void addRender(CLI::App& app, int& exitCode);
void addPatch(CLI::App& app, int& exitCode);
// The command's callback keeps a reference to exitCode and writes it when the parser runs that
// callback, so the variable must outlive the parse.
void addAnalyze(CLI::App& app, int& exitCode);
#endif

} // namespace tessel::cli
