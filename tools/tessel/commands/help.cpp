/*
 * Lays out the program's help and words the messages for command lines that do not fit its
 * commands. PlainHelp replaces parts of CLI11's formatter, and the help command and the usage
 * lines both draw on it. firstArgumentProblem judges the first word alone, while leftOverProblem
 * looks at what a parse left unconsumed; both return an empty string when they have nothing to
 * report. A command or option with an empty group is hidden: it is still recognised, but is kept
 * out of lists and suggestions.
 */
#include "help.h"

#include "core/names.h"
#include "core/user_error.h"

#include <iostream>
#include <memory>

namespace tessel::cli {

namespace {

// The widest a help line gets, as the sources are written.
constexpr std::size_t HELP_WIDTH = 100;

// Each value by the name its option gives it (FILE, N, 1..10), without the parser's types and
// rules: those that matter are said in the description.
class PlainHelp : public CLI::Formatter {
public:
  PlainHelp() {
    label("SUBCOMMAND", "COMMAND");
    label("Positionals", "Arguments");
  }

  // A positional already shows its name and a flag has a type size of 0, so neither gets a value
  // here. An option that takes a list without an upper bound gets " ..." after the value's name.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_positional() || opt->get_type_size() == 0) return "";
    std::string out = " " + opt->get_type_name();
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    return out;
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string text = opt->get_description();
    if (opt->get_required() && !opt->get_positional()) text += " (required)";
    return text;
  }

  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return layOut("  " + make_option_name(opt, positional) + make_option_opts(opt),
                  make_option_desc(opt));
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // One blank line between the parts, also after a group of hidden options.
    std::string out = CLI::Formatter::make_help(app, std::move(name), mode);
    // Each pass removes one newline from a run of three or more and searches again, so four in a
    // row become two, which is one blank line.
    for (std::size_t at; (at = out.find("\n\n\n")) != std::string::npos;)
      out.erase(at, 1);
    return out;
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return layOut("  " + sub->get_display_name(), sub->get_description());
  }

private:
  // The name, then the text wrapped in the column beside it (below it when the name is wider).
  std::string layOut(const std::string& name, const std::string& text) const {
    // The length of the last line of `out` is its size less the position after its last newline;
    // with no newline, npos + 1 wraps to 0 and the whole text counts. With a column of 30, a name
    // of 10 characters gets 20 spaces, while one of 30 or more is followed by a line break and 30
    // spaces.
    std::size_t column = get_column_width();
    std::string out = name, line;
    auto flush = [&] {
      if (out.size() - (out.rfind('\n') + 1) >= column) out += "\n";
      out += std::string(column - (out.size() - (out.rfind('\n') + 1)), ' ') + line + "\n";
      line.clear();
    };
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t space = text.find(' ', from);
      std::string word = text.substr(from, space == std::string::npos ? space : space - from);
      from = space == std::string::npos ? text.size() : space + 1;
      // The check for an empty line keeps a word too wide for the column on a line of its own,
      // without an empty one before it.
      if (!line.empty() && column + line.size() + 1 + word.size() > HELP_WIDTH) flush();
      line += (line.empty() ? "" : " ") + word;
    }
    // An empty description is flushed as well, since flush is what ends the name's line.
    if (!line.empty() || text.empty()) flush();
    return out;
  }
};

std::string longestName(const CLI::Option* opt) {
  if (!opt->get_lnames().empty()) return "--" + opt->get_lnames().front();
  if (!opt->get_snames().empty()) return "-" + opt->get_snames().front();
  return opt->get_name();
}

// The name of an option as typed, without a value given after "=".
std::string optionWord(const std::string& arg) { return arg.substr(0, arg.find('=')); }

// A dash followed by a digit is a negative number, so "-5" is a value, and a lone "-" is not an
// option either.
bool isOptionWord(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// Hidden options match too, so typing one is not reported as unknown, although optionNames never
// suggests it.
bool hasOption(const CLI::App& command, const std::string& word) {
  for (const CLI::Option* opt : command.get_options()) {
    if (opt->get_positional()) continue;
    for (const auto& n : opt->get_lnames())
      if (word == "--" + n) return true;
    for (const auto& n : opt->get_snames())
      if (word == "-" + n) return true;
  }
  return false;
}

std::string unknownOption(const CLI::App& command, const std::string& word) {
  return commandPath(command) + ": no option \"" + word + "\"" +
         suggestion(word, optionNames(command));
}

// The command whose arguments were left over: the deepest one parsed that has some.
const CLI::App* leftOverOwner(const CLI::App& app) {
  // Without a filter, get_subcommands gives the commands that were parsed, so this follows the
  // command line downwards and the parse must have happened before.
  for (const CLI::App* sub : app.get_subcommands())
    if (const CLI::App* found = leftOverOwner(*sub)) return found;
  // A command that accepts extra words keeps them as remaining on purpose, so they are no error.
  if (app.get_allow_extras() || app.get_prefix_command()) return nullptr;
  return app.remaining_size() > 0 ? &app : nullptr;
}

} // namespace

// CLI11 hands a parent's formatter to a subcommand when it is created, so this must run before the
// commands are added.
void useHelpFormat(CLI::App& app) { app.formatter(std::make_shared<PlainHelp>()); }

// Call this once all commands exist: one added later keeps its own group. Hidden commands are
// skipped because giving them a group would show them.
void finishHelp(CLI::App& app, const std::string& footer) {
  for (CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) sub->group("Commands");
  app.footer(footer);
}

std::string commandPath(const CLI::App& command) {
  std::string path = command.get_name();
  for (const CLI::App* p = command.get_parent(); p; p = p->get_parent())
    path = p->get_name() + " " + path;
  return path;
}

std::string usageOf(const CLI::App& command) {
  std::string usage = PlainHelp().make_usage(&command, commandPath(command));
  // Relies on the usage text starting with a label, a colon and one space, which are cut off so
  // that the rest fits inside a message.
  usage = usage.substr(usage.find(':') + 2);
  usage.erase(usage.find_last_not_of('\n') + 1);
  return usage;
}

std::vector<const CLI::App*> shownCommands(const CLI::App& app) {
  std::vector<const CLI::App*> out;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) out.push_back(sub);
  return out;
}

std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> out;
  for (const CLI::Option* opt : command.get_options())
    if (!opt->get_positional() && !opt->get_group().empty()) out.push_back(longestName(opt));
  return out;
}

// With `tessel --json analyze`, --json is no option of the program but one of analyze, so the
// message points to `tessel analyze --json`. An option found nowhere gets a suggestion from the
// program's own options.
std::string firstArgumentProblem(const CLI::App& app, const std::string& first) {
  if (isOptionWord(first)) {
    std::string word = optionWord(first);
    if (hasOption(app, word)) return {};
    std::string owners;
    for (const CLI::App* sub : shownCommands(app))
      if (hasOption(*sub, word))
        owners += (owners.empty() ? "" : ", ") + commandPath(*sub) + " " + word;
    if (!owners.empty())
      return app.get_name() + ": \"" + word + "\" goes after its command: " + owners;
    return unknownOption(app, word);
  }
  std::vector<std::string> names;
  for (const CLI::App* sub : shownCommands(app)) {
    if (sub->get_name() == first) return {};
    names.push_back(sub->get_name());
  }
  // A hidden command is accepted here, but its name has not gone into the suggestions.
  for (const CLI::App* sub : app.get_subcommands({}))
    if (sub->get_name() == first) return {};
  return app.get_name() + ": no command \"" + first + "\"" + suggestion(first, names);
}

std::string leftOverProblem(const CLI::App& app) {
  const CLI::App* owner = leftOverOwner(app);
  if (!owner) return {};
  std::string first = owner->remaining().front();
  if (isOptionWord(first)) return unknownOption(*owner, optionWord(first));
  return commandPath(*owner) + ": \"" + first +
         "\" is an argument too many; usage: " + usageOf(*owner);
}

void addHelp(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand(
      "help", "Show a command's options and arguments, or without one the commands");
  // The option and the callback refer to this string when the parser runs, after addHelp has
  // returned, so it is static.
  static std::string name;
  cmd->add_option("COMMAND", name, "The command to explain");
  cmd->callback([&app, cmd, &exitCode] {
    const CLI::App* shown = name.empty() ? &app : nullptr;
    std::vector<std::string> names;
    // The loop goes on after a match because it also gathers the names for the suggestion. Hidden
    // commands are not explained. exitCode is written only on failure.
    for (const CLI::App* sub : shownCommands(app)) {
      if (sub->get_name() == name) shown = sub;
      names.push_back(sub->get_name());
    }
    if (!shown) {
      std::cerr << commandPath(*cmd) << ": no command \"" << name << "\"" << suggestion(name, names)
                << "\n";
      exitCode = EXIT_USAGE;
      return;
    }
    std::cout << shown->get_formatter()->make_help(shown, commandPath(*shown),
                                                   CLI::AppFormatMode::Normal);
  });
}

} // namespace tessel::cli
