// `tessel info`: one plug-in's description, read from the file without loading it; as a table,
// as JSON, as the raw XML, or as a section of the user guide.
#include "binary_file.h"
#include "commands.h"
#include "inputs.h"
#include "json_out.h"
#include "module_notes.h"
#include "pin_value.h"
#include "utf16.h"

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <iomanip>
#include <iostream>
#include <sstream>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// Joins the flags that apply with ", " in a fixed order, and gives an empty string when there are
// none, which callers use to leave out their "; " separator. The parameter is tested for presence,
// not value, so parameter 0 is listed too.
std::string flags(const host::PinInfo& p) {
  std::string f;
  auto add = [&](const std::string& s) { f += (f.empty() ? "" : ", ") + s; };
  if (p.isFilename) add("file name");
  if (p.parameterId) add("parameter " + std::to_string(*p.parameterId));
  if (p.isPrivate) add("private");
  return f;
}

std::string side(const host::Description& d) { return d.hasGui ? "GUI" : "audio"; }

void printTable(const host::Description& d, const fs::path& file) {
  std::cout << d.name << "\n  identifier  " << d.id << "\n  category    " << d.category
            << "\n  side        " << side(d) << "\n  file        " << textOf(file.filename())
            << "\n";
  for (const auto& p : d.parameters)
    std::cout << "  parameter   " << p.id << " \"" << p.name << "\" " << p.datatype
              << (p.isFilename ? ", file name" : "") << "\n";
  // Six is "NAME" and two blanks; a longer pin name widens the column for the whole table, so a
  // name of 12 bytes makes it 14. The widths must be known before the first row is printed.
  std::size_t wn = 6;
  for (const auto& p : d.pins)
    wn = std::max(wn, p.name.size() + 2);
  auto row = [&](const std::string& id, const std::string& name, const std::string& dir,
                 const std::string& type, const std::string& rate, const std::string& def,
                 const std::string& extra) {
    std::ostringstream line;
    line << "    " << std::left << std::setw(4) << id << std::setw(static_cast<int>(wn)) << name
         << std::setw(5) << dir << std::setw(8) << type << std::setw(9) << rate << std::setw(9)
         << def << extra;
    std::string l = line.str();
    // The padding of the last columns would otherwise trail on rows without choices or flags.
    l.erase(l.find_last_not_of(' ') + 1);
    std::cout << l << "\n";
  };
  std::cout << "  pins:\n";
  row("ID", "NAME", "DIR", "TYPE", "RATE", "DEFAULT", "CHOICES, FLAGS");
  for (const auto& p : d.pins) {
    // The table shows the metadata as the description has it; the JSON and Markdown forms split it
    // with choices().
    std::string extra = p.metadata;
    std::string f = flags(p);
    if (!f.empty()) extra += (extra.empty() ? "" : "; ") + f;
    // The dash tells a pin without a default from one whose default is the empty string.
    row(std::to_string(p.id), p.name, p.direction, p.datatype, p.audioRate() ? "audio" : "control",
        p.hasDefault ? p.defaultValue : "-", extra);
  }
}

// Builds the document for --json. Keys that do not apply to a pin are left out rather than written
// as null or false, so a reader must test for "default", "choices", "isFilename", "parameterId"
// and "private" on pins. Parameters carry the same keys each time, "isFilename" included.
nlohmann::json toJson(const host::Description& d, const fs::path& file) {
  nlohmann::json params = nlohmann::json::array(), pins = nlohmann::json::array();
  // A braced list of pairs that each start with a string becomes a JSON object, so each push_back
  // adds one object to the array.
  for (const auto& p : d.parameters)
    params.push_back({{"id", p.id},
                      {"name", p.name},
                      {"direction", p.direction},
                      {"datatype", p.datatype},
                      {"isFilename", p.isFilename}});
  for (const auto& p : d.pins) {
    nlohmann::json j = {{"id", p.id},
                        {"name", p.name},
                        {"direction", p.direction},
                        {"datatype", p.datatype},
                        {"rate", p.audioRate() ? "audio" : "control"}};
    if (p.hasDefault) j["default"] = p.defaultValue;
    if (!p.metadata.empty()) {
      nlohmann::json c = nlohmann::json::array();
      for (const auto& ch : choices(p))
        c.push_back({{"label", ch.label}, {"value", ch.value}});
      j["choices"] = c;
    }
    if (p.isFilename) j["isFilename"] = true;
    if (p.parameterId) j["parameterId"] = *p.parameterId;
    if (p.isPrivate) j["private"] = true;
    pins.push_back(j);
  }
  return {{"file", textOf(file.filename())},
          {"id", d.id},
          {"name", d.name},
          {"category", d.category},
          {"side", side(d)},
          {"parameters", params},
          {"pins", pins}};
}

// Escapes the pipes in a Markdown table cell, which would otherwise end the cell early. It works
// on its own copy of the text.
std::string cell(std::string s) {
  // The step of 2 passes the backslash and the pipe just written: in "a|b" the pipe at 1 becomes
  // two characters and the search goes on at 3. A smaller step would find the same pipe again
  // without end.
  for (std::size_t i = 0; (i = s.find('|', i)) != std::string::npos; i += 2)
    s.replace(i, 1, "\\|");
  return s;
}

// A section of the user guide.
void printMarkdown(const host::Description& d, const fs::path& file) {
  std::cout << "## " << d.name << "\n\n";
  std::string sentence = moduleSentence(d.id);
  if (!sentence.empty()) std::cout << sentence << "\n\n";
  std::cout << "Identifier `" << d.id << "`, file `" << textOf(file.filename()) << "`, " << side(d)
            << " side, " << d.pins.size() << " pins.\n\n";
  for (const auto& p : d.parameters)
    std::cout << "Parameter " << p.id << " \"" << p.name << "\" (" << p.datatype
              << (p.isFilename ? ", a file name" : "") << ") is kept with the patch.\n\n";
  std::cout << "| Pin | Name | Direction | Type | Default | Notes |\n|---|---|---|---|---|---|\n";
  for (const auto& p : d.pins) {
    // This table has no rate column, so an audio-rate pin shows "audio" in place of its datatype.
    std::string type = p.audioRate() ? "audio" : p.datatype;
    if (!p.metadata.empty()) {
      type += ": ";
      bool firstChoice = true;
      for (const auto& c : choices(p)) {
        // Choices labelled Sine and Saw with values 0 and 1 add "Sine 0, Saw 1" after the colon.
        type += (firstChoice ? "" : ", ") + c.label + " " + std::to_string(c.value);
        firstChoice = false;
      }
    }
    // Empty when the notes do not know the module or the pin; the flags then stand alone.
    std::string note = pinNote(d.id, p.id);
    std::string f = flags(p);
    if (!f.empty()) note += (note.empty() ? "" : "; ") + f;
    std::cout << "| " << p.id << " | " << cell(p.name) << " | " << p.direction << " | "
              << cell(type) << " | " << (p.hasDefault ? p.defaultValue : "") << " | " << cell(note)
              << " |\n";
  }
  std::cout << "\n";
}

// A description must be UTF-8; one that is not is shown all the same, and the run fails.
int brokenText(const std::string& bytes, const fs::path& file) {
  // Equal text means that validation had nothing to replace.
  if (host::validUtf8(bytes) == bytes) return EXIT_OK;
  std::cerr << "tessel info: " << textOf(file)
            << ": the description is not valid UTF-8; its broken bytes show as U+FFFD\n";
  return EXIT_USAGE;
}

// Reads the description once and prints it in one form. An exception from reading or parsing
// becomes a message and EXIT_USAGE, with no description printed; the UTF-8 check comes after the
// output, so broken text is still shown before the run reports failure.
int info(const fs::path& file, bool xml, bool json, bool markdown) {
  std::string bytes;
  host::Description d;
  try {
    bytes = host::readDescriptionBytes(textOf(file));
    if (xml) {
#if defined(_WIN32)
      // The bytes as embedded: no CR added before their LFs.
      std::cout.flush();
      // The flush before this lets text already buffered go out under the old mode.
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      std::cout << bytes;
      // Returns before parsing, so --xml can print even a description that parseDescription()
      // rejects.
      return brokenText(bytes, file);
    }
    d = host::parseDescription(bytes);
  } catch (const std::exception& e) {
    std::cerr << "tessel info: " << e.what() << "\n";
    return EXIT_USAGE;
  }
  if (json)
    std::cout << jsonText(toJson(d, file)) << "\n";
  else if (markdown)
    printMarkdown(d, file);
  else
    printTable(d, file);
  return brokenText(bytes, file);
}

} // namespace

// Registers the subcommand; the work happens in the callback, once the command line has been
// parsed. The callback holds exitCode by reference, so the caller's variable must outlive the
// parsing.
void addInfo(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "One plug-in's description, read without loading it");
  // Static because the parser writes to these variables after addInfo() has returned; locals would
  // be gone by then.
  static std::string name;
  static bool xml = false, json = false, markdown = false;
  cmd->add_option("PLUGIN", name, "The .so or .dll file, or a deliverable's name")->required();
  auto* x = cmd->add_flag("--xml", xml, "Print the embedded description as it is");
  auto* j = cmd->add_flag("--json", json, "Machine-readable output");
  auto* m = cmd->add_flag("--markdown", markdown, "The module's section of the user guide");
  // With the next line this covers all three pairs, since an exclusion in CLI11 works both ways.
  // At most one form reaches info(), so the order of its tests decides nothing between them.
  x->excludes(j)->excludes(m);
  j->excludes(m);
  cmd->callback([&exitCode] {
    auto files = resolvePlugins(name, "info");
    // A folder is accepted when it holds exactly one plug-in. For an empty result resolvePlugins()
    // has already printed the reason, so only the case of several needs a message here.
    if (files.size() != 1) {
      if (files.size() > 1) std::cerr << "tessel info: name one plug-in file\n";
      exitCode = EXIT_USAGE;
      return;
    }
    exitCode = info(files.front(), xml, json, markdown);
  });
}

} // namespace tessel::cli
