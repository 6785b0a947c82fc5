// The zsh and fish completions, from the program's commands as help shows them, with each
// option's and command's description.
#include "program_doc.h"

namespace tessel::cli {

namespace {

// Text inside single quotes of both shells: zsh closes and reopens them, fish escapes.
std::string zshQuoted(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// An _arguments description: its brackets escaped.
std::string zshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']') out += '\\';
    out += c;
  }
  return zshQuoted(out);
}

// The parenthesised form is an _arguments action that offers a fixed list, split at spaces, so a
// word must not contain one.
std::string zshWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words)
    out += (out.empty() ? "" : " ") + w;
  return "(" + out + ")";
}

// Builds the ":message:action" tail of an _arguments spec. It is already escaped for single quotes
// but not enclosed in them: the caller opens and closes the quotes around it. Colons in the
// message are escaped because a bare one would end it early.
std::string zshAction(const ProgramDoc& p, const std::string& message, ValueKind k) {
  std::string m;
  for (char c : message)
    m += c == ':' ? std::string("\\:") : std::string(1, c);
  m = zshQuoted(m);
  std::vector<std::string> commands;
  for (const auto& c : p.commands)
    commands.push_back(c.name);
  switch (k) {
  case ValueKind::File:
    return ":" + m + ":_files";
  case ValueKind::Folder:
    return ":" + m + ":_files -/";
  case ValueKind::Command:
    return ":" + m + ":" + zshWords(commands);
  case ValueKind::Shell:
    return ":" + m + ":" + zshWords(completionShells());
  case ValueKind::None:
    break;
  }
  // An action of one space tells _arguments that a value is expected but none can be offered, so
  // zsh shows just the message.
  return ":" + m + ": ";
}

std::string zshOption(const ProgramDoc& p, const OptionDoc& o) {
  std::string names, group;
  for (const auto& n : o.names) {
    std::string form = n;
    // "+" lets a short option's value follow in the same word or the next; "=" lets a long
    // option's value follow an equals sign or come as the next word.
    if (!o.value.empty()) form += n.size() == 2 ? "+" : "=";
    names += (names.empty() ? "" : ",") + form;
    group += (group.empty() ? "" : " ") + n;
  }
  bool help = o.names.back() == "--help" || o.names.back() == "--version";
  // The prefix says what is no longer offered once this option is typed: the other options and the
  // rest arguments after help or version, nothing for a repeatable option, otherwise the option's
  // own names. A single --plot taking a FILE becomes `'(--plot)'--plot='[...]:FILE:_files'`. With
  // several names the braces stay outside the quotes, so that the shell expands them into one spec
  // per name.
  std::string out = help ? "'(- *)'" : o.repeatable ? "'*'" : "'(" + group + ")'";
  out += o.names.size() > 1 ? "{" + names + "}" : names;
  out += "'[" + zshDescription(o.help) + "]";
  if (!o.value.empty()) out += zshAction(p, o.value, o.kind);
  return out + "'";
}

// Used for the program and again for each command. The specs in `more` must arrive already quoted,
// and each goes on its own line after a backslash continuation. ret becomes 0 only if _arguments
// succeeds.
std::string zshArguments(const ProgramDoc& p, const std::vector<OptionDoc>& options,
                         const std::vector<std::string>& more, const char* indent) {
  std::string out = std::string(indent) + "_arguments -C -s -S";
  for (const auto& o : options)
    out += " \\\n" + std::string(indent) + "  " + zshOption(p, o);
  for (const auto& m : more)
    out += " \\\n" + std::string(indent) + "  " + m;
  return out + " && ret=0\n";
}

std::string fishQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// The -x flag both demands a value and turns file names off; files need -r with -F instead, since
// the script switches file completion off for the whole program at its start.
std::string fishValues(const ProgramDoc& p, ValueKind k) {
  std::string words;
  switch (k) {
  case ValueKind::File:
    return " -r -F";
  case ValueKind::Folder:
    return " -x -a '(__fish_complete_directories)'";
  case ValueKind::Command:
    for (const auto& c : p.commands)
      words += (words.empty() ? "" : " ") + c.name;
    return " -x -a " + fishQuoted(words);
  case ValueKind::Shell:
    for (const auto& s : completionShells())
      words += (words.empty() ? "" : " ") + s;
    return " -x -a " + fishQuoted(words);
  case ValueKind::None:
    break;
  }
  return " -x";
}

std::string fishOptions(const ProgramDoc& p, const std::string& command,
                        const std::vector<OptionDoc>& options) {
  std::string out;
  for (const auto& o : options) {
    out += "complete -c " + p.name + " -n " + fishQuoted("__tessel_using " + command);
    // Names are taken to be a dash and one letter, or two dashes and a word: two characters make a
    // short option, anything longer loses its first two.
    for (const auto& n : o.names)
      out += n.size() == 2 ? " -s " + n.substr(1) : " -l " + n.substr(2);
    if (!o.value.empty()) out += fishValues(p, o.kind);
    out += " -d " + fishQuoted(o.help) + "\n";
  }
  return out;
}

} // namespace

std::string zshCompletion(const ProgramDoc& p) {
  std::string out = "#compdef " + p.name + "\n# zsh completion for " + p.name +
                    ": install it as _" + p.name + " in a folder of $fpath. Written by `" + p.name +
                    " completions zsh`.\n";
  // _arguments -C reports through curcontext, state and line, so they are local here. ret starts
  // at 1 and is returned, which tells zsh whether something matched.
  out += "_tessel() {\n  local curcontext=$curcontext state line ret=1\n";
  // The first plain word sets the state to command, later ones to argument. The `*::` form narrows
  // zsh's words to the plain arguments, beginning with the command, so the nested _arguments of
  // each command sees it in the program's place.
  out += zshArguments(p, p.options, {"'1: :->command'", "'*:: :->argument'"}, "  ");
  out += "  case $state in\n  command)\n    local -a commands=(\n";
  for (const auto& c : p.commands)
    out += "      '" + c.name + ":" + zshQuoted(c.help) + "'\n";
  out += "    )\n    _describe -t commands '" + p.name + " command' commands && ret=0\n    ;;\n";
  out += "  argument)\n    curcontext=${curcontext%:*:*}:" + p.name + "-$line[1]:\n";
  out += "    case $line[1] in\n";
  for (const auto& c : p.commands) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const ArgumentDoc& a = c.arguments[i];
      // Places count from 1, and a second colon marks an optional argument: a required first one
      // starts `1:`, an optional second one `2::`, a repeatable one `*:`.
      std::string place = a.repeatable ? "*" : std::to_string(i + 1) + (a.required ? "" : ":");
      arguments.push_back("'" + place + zshAction(p, a.name, a.kind) + "'");
    }
    out += "    " + c.name + ")\n" + zshArguments(p, c.options, arguments, "      ") + "      ;;\n";
  }
  out += "    esac\n    ;;\n  esac\n  return ret\n}\n_tessel \"$@\"\n";
  return out;
}

std::string fishCompletion(const ProgramDoc& p) {
  std::string out = "# fish completion for " + p.name +
                    ": source it, or install it as\n# /usr/share/fish/vendor_completions.d/" +
                    p.name + ".fish. Written by `" + p.name + " completions fish`.\n";
  // The function takes the first word before the cursor that has no leading dash, after dropping
  // the program's name, and compares it with its argument. An empty argument therefore holds as
  // long as no command has been typed. The -f below stops file names from being offered unless a
  // later line asks for them with -F.
  out += "function __tessel_using -a name -d 'Whether this is the command given so far'\n"
         "    set -l words (commandline -opc)\n"
         "    set -e words[1]\n"
         "    set -l command ''\n"
         "    for word in $words\n"
         "        if not string match -q -- '-*' $word\n"
         "            set command $word\n"
         "            break\n"
         "        end\n"
         "    end\n"
         "    test \"$command\" = \"$name\"\n"
         "end\n\n"
         "complete -c " +
         p.name + " -f\n";
  for (const auto& c : p.commands)
    out += "complete -c " + p.name + " -n '__tessel_using \"\"' -a " + c.name + " -d " +
           fishQuoted(c.help) + "\n";
  out += fishOptions(p, "\"\"", p.options);
  for (const auto& c : p.commands) {
    out += fishOptions(p, c.name, c.options);
    if (!c.arguments.empty() && c.arguments.front().kind != ValueKind::None) {
      std::string values = fishValues(p, c.arguments.front().kind);
      // There is no option here to demand a value, so -r is dropped. The comparison is by text and
      // must follow what fishValues returns for a file.
      if (values == " -r -F") values = " -F";
      out +=
          "complete -c " + p.name + " -n " + fishQuoted("__tessel_using " + c.name) + values + "\n";
    }
  }
  return out;
}

} // namespace tessel::cli
