// The program's ways on the command line: help that shows each value by what it is (never the
// parser's types and rules), `tessel help COMMAND`, the version line, and an unknown option or
// argument told with the nearest option of its command.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace tessel::cli {

// Help for the app and for every command added to it after this call.
void useHelpFormat(CLI::App& app);
// Once the commands are added: they are listed as commands, and the program's help ends with
// the footer (which the commands' own help leaves out).
void finishHelp(CLI::App& app, const std::string& footer);
// `tessel help [COMMAND]`: the program's help, or the command's as `tessel COMMAND --help` gives
// it.
void addHelp(CLI::App& app, int& exitCode);

// "tessel 0.1.0 (commit 0123456789ab, target x86_64-linux)".
std::string versionLine();
// "0.1.0".
const char* versionNumber();

// The command as a user types it: "tessel", "tessel validate".
std::string commandPath(const CLI::App& command);
// The usage line of a command without its label: "tessel tuning [OPTIONS] FILE".
std::string usageOf(const CLI::App& command);
// The commands help shows, in its order (hidden ones left out).
std::vector<const CLI::App*> shownCommands(const CLI::App& app);
// The options help shows of a command, by the name a user types (the long one where there is one).
std::vector<std::string> optionNames(const CLI::App& command);

// What is wrong with the program's first argument (no command of that name, no option of the
// program), with the nearest name; empty when it is a command or an option of the program.
std::string firstArgumentProblem(const CLI::App& app, const std::string& first);
// What a parse left over that no command takes (an unknown option, an argument too many), with
// the nearest option of the command it was given to; empty when nothing was left over.
std::string leftOverProblem(const CLI::App& app);

} // namespace tessel::cli
