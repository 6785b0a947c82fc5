// The manual page, tessel(1), from the program's commands as help shows them.
#include "program_doc.h"

namespace tessel::cli {

namespace {

// Text as roff prints it: backslashes and hyphens escaped, no line taken for a request.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // Tested after the loop, so that the backslash of this zero-width prefix is not escaped itself:
  // ".so file" becomes "\&.so file".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Names and value pass through roff() one by one, since it would escape the font changes put
// around them. The names -o and --output with the value FILE give "\fB\-o\fR, \fB\-\-output\fR
// \fIFILE\fR".
std::string optionHead(const OptionDoc& o) {
  std::string out;
  for (const auto& n : o.names)
    out += (out.empty() ? "" : ", ") + std::string("\\fB") + roff(n) + "\\fR";
  if (!o.value.empty()) out += " \\fI" + roff(o.value) + "\\fR";
  if (o.repeatable) out += " ...";
  return out;
}

// The .TP request takes the next line as the tag and what follows as its indented text, so the
// head must stay on one line.
void manOptions(std::string& out, const std::vector<OptionDoc>& all) {
  for (const auto& o : all)
    out += ".TP\n" + optionHead(o) + "\n" + roff(o.help) + "\n";
}

} // namespace

std::string manPage(const ProgramDoc& p) {
  // Drops a leading "name: " so that the rest also fits after "lets you" in the description:
  // "tessel: inspect, check" gives "inspect, check". Help without ": " is used whole.
  std::string summary =
      p.help.substr(p.help.find(": ") == std::string::npos ? 0 : p.help.find(": ") + 2);
  std::string out = ".\\\" Written by `" + p.name + " --man` from its command definitions.\n";
  // The empty argument is the page's date; without one, the same program writes the same page.
  out += ".TH " + std::string("TESSEL") + " 1 \"\" \"" + p.name + " " + p.version +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + p.name + " \\- " + roff(summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + p.name + "\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n";
  out += ".br\n.B " + p.name + " help\n.RI [ COMMAND ]\n.br\n.B " + p.name + " \\-\\-version\n";
  out += ".SH DESCRIPTION\n" + roff(p.name) + " lets you " + roff(summary) +
         ", one command at a time:\n";
  for (const auto& c : p.commands)
    out += ".TP\n.B " + roff(c.name) + "\n" + roff(c.help) + "\n";
  if (!p.footer.empty()) out += ".PP\n" + roff(p.footer) + "\n";
  out += ".SH OPTIONS\n";
  manOptions(out, p.options);
  out += ".SH COMMANDS\n";
  for (const auto& c : p.commands) {
    // The quotes make a usage line of several words one heading argument.
    out += ".SS \"" + roff(c.usage) + "\"\n" + roff(c.help) + ".\n";
    for (const auto& a : c.arguments)
      out += ".TP\n.I " + roff(a.name) + (a.repeatable ? " ...\n" : "\n") + roff(a.help) + "\n";
    manOptions(out, c.options);
  }
  // This section and the next are fixed text, not drawn from the ProgramDoc, so a change to the
  // exit codes or the configuration file has to be repeated here.
  out += ".SH EXIT STATUS\n"
         ".TP\n0\nThe command did what it was asked.\n"
         ".TP\n1\nA check failed (\\fBvalidate\\fR).\n"
         ".TP\n2\nA usage or load error: an option, an argument, a file or a plug-in the command "
         "cannot take. The message on standard error says which, and what to give instead.\n";
  out += ".SH FILES\n"
         ".TP\n.I tessel.toml\nThe options of \\fBvalidate\\fR, read from the current folder "
         "unless \\fB\\-\\-config\\fR names another file.\n"
         ".TP\n.I PREFIX/lib/tessel/plugins\nThe installed plug-ins, which a command finds by "
         "their deliverable's name (\\fBtessel info scala_load\\fR).\n";
  return out;
}

} // namespace tessel::cli
