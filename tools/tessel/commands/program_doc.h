// The program's commands and options as help shows them, read from their definitions, and what
// is written from them: the manual page and the shell completions (bash, zsh, fish).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace tessel::cli {

// What a value or an argument can be completed with.
enum class ValueKind { None, File, Folder, Command, Shell };

struct OptionDoc {
  std::vector<std::string> names; // "-o", "--output": short ones first
  std::string value;              // "FILE", "1..10"; empty for a flag
  std::string help;
  bool repeatable = false, required = false;
  ValueKind kind = ValueKind::None;
};

struct ArgumentDoc {
  std::string name; // "PLUGIN"
  std::string help;
  bool repeatable = false, required = false;
  ValueKind kind = ValueKind::None;
};

struct CommandDoc {
  std::string name, help, usage; // usage: "tessel tuning [OPTIONS] FILE"
  std::vector<OptionDoc> options;
  std::vector<ArgumentDoc> arguments;
};

struct ProgramDoc {
  std::string name, help, footer, version;
  std::vector<OptionDoc> options;
  std::vector<CommandDoc> commands;
};

// The shown commands and options of the program (hidden ones left out).
ProgramDoc describeProgram(const CLI::App& app);

// The manual page, in roff (man(7)).
std::string manPage(const ProgramDoc& p);

// The shells completions are written for, and the script for one of them.
const std::vector<std::string>& completionShells();
std::string completionScript(const ProgramDoc& p, const std::string& shell);
std::string bashCompletion(const ProgramDoc& p);
std::string zshCompletion(const ProgramDoc& p);
std::string fishCompletion(const ProgramDoc& p);

// `tessel completions SHELL` and the hidden `tessel --man`, which the build writes its manual
// page and completions with.
void addDocs(CLI::App& app, int& exitCode);

} // namespace tessel::cli
