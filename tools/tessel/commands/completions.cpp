// The bash completion, from the program's commands as help shows them. Each command's options
// are offered after "-", each value by what it is (files, folders, commands, shells, or nothing
// for numbers and patterns); the script runs nothing but the shell's own compgen.
#include "program_doc.h"

namespace tessel::cli {

namespace {

// Gives the word that picks an arm of the generated _tessel_values. None leaves the switch for the
// empty string, which lands in that function's last arm and offers nothing.
const char* bashKind(ValueKind k) {
  switch (k) {
  case ValueKind::File:
    return "file";
  case ValueKind::Folder:
    return "folder";
  case ValueKind::Command:
    return "command";
  case ValueKind::Shell:
    return "shell";
  case ValueKind::None:
    break;
  }
  return "";
}

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const auto& w : words)
    out += (out.empty() ? "" : between) + w;
  return out;
}

// The arm of one command (or of the program, before a command): what follows its options that
// take a value, its options, and what its arguments are.
std::string bashArm(const std::string& label, const std::vector<OptionDoc>& options,
                    const std::vector<ArgumentDoc>& arguments) {
  std::string out = "  " + label + ")\n";
  // The names of options that take a value are sorted by the integer value of their kind, one slot
  // for each of the five kinds bashKind handles. A further kind needs this size and the loop to 5
  // below raised together.
  std::vector<std::string> all, valued[5];
  for (const auto& o : options) {
    all.insert(all.end(), o.names.begin(), o.names.end());
    if (!o.value.empty())
      for (const auto& n : o.names)
        valued[static_cast<int>(o.kind)].push_back(n);
  }
  bool anyValued = false;
  for (const auto& v : valued)
    anyValued = anyValued || !v.empty();
  if (anyValued) {
    // The previous word decides first: if it takes a value, its arm completes that value and
    // returns before options or arguments are considered. A --plot that takes a file gives
    // `--plot) _tessel_values file; return ;;`.
    out += "    case $prev in\n";
    for (int k = 0; k < 5; ++k)
      if (!valued[k].empty())
        out += "    " + joined(valued[k], " | ") + ") _tessel_values " +
               (k == 0 ? std::string("none") : bashKind(static_cast<ValueKind>(k))) +
               "; return ;;\n";
    out += "    esac\n";
  }
  out += "    options='" + joined(all, " ") + "'\n";
  // Just the first argument's kind is kept, so each plain word after the command is completed as
  // that kind.
  out += "    argument=" + std::string(arguments.empty() ? "" : bashKind(arguments.front().kind)) +
         " ;;\n";
  return out;
}

} // namespace

std::string bashCompletion(const ProgramDoc& p) {
  std::vector<std::string> commands;
  for (const auto& c : p.commands)
    commands.push_back(c.name);
  std::string out = "# bash completion for " + p.name +
                    ": source it, or install it as\n"
                    "# /usr/share/bash-completion/completions/" +
                    p.name + ". Written by `" + p.name + " completions bash`.\n";
  // IFS is a newline so that a file name with spaces stays one entry of COMPREPLY. compgen -W
  // splits its list by IFS too, hence the commands and shells joined with newlines here; the
  // options are expanded in _tessel, outside this local IFS, and are joined with spaces.
  out += "_tessel_values() {\n"
         "  local IFS=$'\\n'\n"
         "  case $1 in\n"
         "  file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
         "  folder) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")) ;;\n"
         "  command) COMPREPLY=($(compgen -W '" +
         joined(commands, "\n") +
         "' -- \"$cur\")) ;;\n"
         "  shell) COMPREPLY=($(compgen -W '" +
         joined(completionShells(), "\n") +
         "' -- \"$cur\")) ;;\n"
         "  *) COMPREPLY=() ;;\n"
         "  esac\n"
         "}\n\n";
  // For `--plot=so` bash gives the words `--plot`, `=` and `so`: prev is `=`, so it is taken one
  // word further back. With nothing after the `=`, cur itself is `=` and is emptied.
  out += "_tessel() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev= command= options= argument= i\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # bash splits --option=value at the \"=\".\n"
         "  [[ $cur == = ]] && cur=\n"
         "  [[ $prev == = ]] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "    -* | =) ;;\n"
         "    *) command=${COMP_WORDS[i]}; break ;;\n"
         "    esac\n"
         "  done\n"
         "  case $command in\n";
  std::vector<ArgumentDoc> commandArgument{
      ArgumentDoc{"COMMAND", "", false, true, ValueKind::Command}};
  // The '' label matches while no command has been found, so the program's own options and the
  // command names are offered there.
  out += bashArm("''", p.options, commandArgument);
  for (const auto& c : p.commands)
    out += bashArm(c.name, c.options, c.arguments);
  out += "  *) return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  else\n"
         "    _tessel_values \"$argument\"\n"
         "  fi\n"
         "}\n"
         "complete -F _tessel " +
         p.name + "\n";
  return out;
}

} // namespace tessel::cli
