/*
 * Reads the command tree that CLI11 holds into plain structs and hands them to the writers of the
 * manual page and the completions. describeProgram gathers the options of the program and then,
 * for each shown command, its options and positional arguments, with the same helpers judging
 * value kinds and repetition. The printing callbacks in addDocs call it when they run, not when
 * they are registered, so commands added to the app after addDocs appear in the result too.
 */
#include "program_doc.h"
#include "core/escapes.h"

#include "core/names.h"
#include "core/user_error.h"
#include "help.h"

#include <iostream>

namespace tessel::cli {

namespace {

// What a value of this name is completed with: the names the options give their values.
ValueKind kindOf(const std::string& valueName) {
  if (valueName == "FILE" || valueName == "PLUGIN" || valueName == "PATCH") return ValueKind::File;
  if (valueName == "DIR") return ValueKind::Folder;
  if (valueName == "COMMAND") return ValueKind::Command;
  if (valueName == "SHELL") return ValueKind::Shell;
  return ValueKind::None;
}

// CLI11 marks an option without an upper limit by this maximum. One with a bounded count, such as
// up to three values, does not count as repeatable.
bool repeats(const CLI::Option* opt) {
  return opt->get_expected_max() == CLI::detail::expected_max_vector_size;
}

std::vector<OptionDoc> optionsOf(const CLI::App& command) {
  std::vector<OptionDoc> out;
  for (const CLI::Option* opt : command.get_options()) {
    // An empty group is how CLI11 hides an option, as `--man` below does. Positionals are left for
    // describeProgram, which lists them as arguments.
    if (opt->get_positional() || opt->get_group().empty()) continue;
    OptionDoc o;
    for (const auto& n : opt->get_snames())
      o.names.push_back("-" + n);
    for (const auto& n : opt->get_lnames())
      o.names.push_back("--" + n);
    // A flag has type size 0: its value stays empty, and kindOf then gives None.
    if (opt->get_type_size() != 0) o.value = opt->get_type_name();
    o.help = opt->get_description();
    o.repeatable = repeats(opt);
    o.required = opt->get_required();
    if (o.required) o.help += " (required)";
    o.kind = kindOf(o.value);
    out.push_back(o);
  }
  return out;
}

} // namespace

ProgramDoc describeProgram(const CLI::App& app) {
  ProgramDoc p;
  p.name = app.get_name();
  p.help = app.get_description();
  p.footer = app.get_footer();
  p.version = versionNumber();
  p.options = optionsOf(app);
  for (const CLI::App* sub : shownCommands(app)) {
    CommandDoc c;
    c.name = sub->get_name();
    c.help = sub->get_description();
    c.usage = usageOf(*sub);
    c.options = optionsOf(*sub);
    for (const CLI::Option* opt : sub->get_options()) {
      if (!opt->get_positional()) continue;
      ArgumentDoc a;
      a.name = opt->get_name();
      a.help = opt->get_description();
      a.repeatable = repeats(opt);
      a.required = opt->get_required();
      a.kind = kindOf(a.name);
      c.arguments.push_back(a);
    }
    p.commands.push_back(c);
  }
  return p;
}

const std::vector<std::string>& completionShells() {
  static const std::vector<std::string> shells = {"bash", "zsh", "fish"};
  return shells;
}

std::string completionScript(const ProgramDoc& p, const std::string& shell) {
  if (shell == "bash") return bashCompletion(p);
  if (shell == "zsh") return zshCompletion(p);
  if (shell == "fish") return fishCompletion(p);
  throw UserError("no completions for \"" + shell + "\"" + suggestion(shell, completionShells()));
}

void addDocs(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("completions", "A completion script for the shell to source");
  // Static because the parser writes to it and the callback reads it after addDocs has returned.
  static std::string shell;
  cmd->add_option("SHELL", shell, "bash, zsh or fish")->required();
  cmd->callback([&app, cmd, &exitCode] {
    try {
      std::cout << completionScript(describeProgram(app), shell);
    } catch (const UserError& e) {
      std::cerr << commandPath(*cmd) << ": " << terminalText(e.what()) << "\n";
      exitCode = e.exitCode();
    }
  });
  app.add_flag_callback(
         "--man",
         [&app] {
           std::cout << manPage(describeProgram(app));
           // Leaves the parse at once with CLI11's success exception, whose exit code is 0.
           throw CLI::Success();
         },
         "The manual page, in roff")
      ->group("");
}

} // namespace tessel::cli
