// `tessel info`: one plug-in's description, read from the file without loading it; as a table,
// as JSON, as the raw XML, or as a section of the user guide.
#include "binary_file.h"
#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/json_out.h"
#include "core/module_notes.h"
#include "core/names.h"
#include "core/plugins.h"
#include "pin_value.h"
#include "utf16.h"

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

std::string flags(const host::PinInfo& p) {
  std::string f;
  auto add = [&](const std::string& s) { f += (f.empty() ? "" : ", ") + s; };
  if (p.isFilename) add("file name");
  if (p.parameterId) add("parameter " + std::to_string(*p.parameterId));
  if (p.isPrivate) add("private");
  return f;
}

std::string side(const host::Description& d) { return d.hasGui ? "GUI" : "audio"; }

// What the file is built for: which host can load it.
std::string format(const host::BinaryInfo& b) {
  return host::formatName(b) + " " + host::machineName(b);
}

void printTable(const host::Description& d, const host::BinaryInfo& b, const fs::path& file) {
  std::cout << d.name << "\n  identifier  " << d.id << "\n  category    " << d.category
            << "\n  side        " << side(d) << "\n  file        "
            << terminalText(textOf(file.filename()), true) << "\n  format      " << format(b)
            << "\n";
  for (const auto& p : d.parameters)
    std::cout << "  parameter   " << p.id << " \"" << p.name << "\" " << host::datatypeText(p)
              << (p.isFilename ? ", file name" : "") << "\n";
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
    l.erase(l.find_last_not_of(' ') + 1);
    std::cout << l << "\n";
  };
  std::cout << "  pins:\n";
  row("ID", "NAME", "DIR", "TYPE", "RATE", "DEFAULT", "CHOICES, FLAGS");
  for (const auto& p : d.pins) {
    std::string extra = p.metadata;
    std::string f = flags(p);
    if (!f.empty()) extra += (extra.empty() ? "" : "; ") + f;
    row(std::to_string(p.id), p.name, host::directionText(p), host::datatypeText(p),
        p.audioRate() ? "audio" : "control", p.hasDefault ? p.defaultValue : "-", extra);
  }
}

nlohmann::json toJson(const host::Description& d, const host::BinaryInfo& b, const fs::path& file) {
  nlohmann::json params = nlohmann::json::array(), pins = nlohmann::json::array();
  for (const auto& p : d.parameters)
    params.push_back({{"id", p.id},
                      {"name", p.name},
                      {"direction", host::directionText(p)},
                      {"datatype", host::datatypeText(p)},
                      {"isFilename", p.isFilename}});
  for (const auto& p : d.pins)
    pins.push_back(pinJson<nlohmann::json>(p));
  return {{"file", textOf(file.filename())},
          {"format", host::formatName(b)},
          {"architecture", host::machineName(b)},
          {"id", d.id},
          {"name", d.name},
          {"category", d.category},
          {"side", side(d)},
          {"parameters", params},
          {"pins", pins}};
}

std::string cell(std::string s) {
  for (std::size_t i = 0; (i = s.find('|', i)) != std::string::npos; i += 2)
    s.replace(i, 1, "\\|");
  return s;
}

// Characters as a reader counts them: UTF-8 continuation bytes add nothing.
std::size_t textWidth(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

// A name that begins with an ordinal word ("12th Interval"): the number, and the rest of the name
// (" Interval"); a number of 0 when it does not.
std::pair<int, std::string> leadingOrdinal(const std::string& name) {
  std::size_t digits = 0;
  while (digits < name.size() && digits < 4 &&
         std::isdigit(static_cast<unsigned char>(name[digits])))
    ++digits;
  if (digits == 0) return {0, name};
  int n = std::stoi(name.substr(0, digits));
  std::string word = ordinal(n);
  if (name.compare(0, word.size(), word) != 0 ||
      (name.size() > word.size() && name[word.size()] != ' '))
    return {0, name};
  return {n, name.substr(word.size())};
}

// One row of a guide table: a pin, or a run of pins alike but for the ordinal that leads their
// names ("1st Interval" to "35th Interval"), which the guide lists as one.
struct GuideRow {
  int firstId = 0, lastId = 0;
  const host::PinInfo* pin = nullptr; // the first
  std::string name, direction, type, defaultValue, note;
  int firstOrdinal = 0, lastOrdinal = 0;
  std::string rest;
};

// Runs shorter than this stay a row per pin.
constexpr int MIN_RUN = 4;

// What an audio-side input holds until the patch sets it: its default, or the zero of its datatype
// when the description gives none (Float Switch's Switch holds false); an enum's as its value and
// label, "0 Sine". Outputs and GUI pins, which all start at their zero, show none.
std::string defaultCell(const host::Description& d, const host::PinInfo& p) {
  if (d.hasGui || p.direction != host::Direction::In) return "";
  host::PinValue v = host::defaultValue(p);
  if (p.datatype == host::Datatype::Enum)
    for (const auto& c : choices(p))
      if (c.value == v.i) return std::to_string(c.value) + " " + c.label;
  if (p.hasDefault || p.datatype == host::Datatype::String) return p.defaultValue;
  return v.text();
}

GuideRow rowOf(const host::Description& d, const host::PinInfo& p) {
  GuideRow r;
  r.firstId = r.lastId = p.id;
  r.name = p.name;
  r.pin = &p;
  r.direction = host::directionText(p);
  r.type = p.audioRate() ? "audio" : host::datatypeText(p);
  r.defaultValue = defaultCell(d, p);
  std::string listed;
  for (const auto& c : choices(p))
    listed += (listed.empty() ? "" : ", ") + std::to_string(c.value) + " " + c.label;
  auto add = [&](const std::string& s) {
    if (!s.empty()) r.note += (r.note.empty() ? "" : "; ") + s;
  };
  add(listed);
  add(pinNote(d.id, p.id));
  add(flags(p));
  std::tie(r.firstOrdinal, r.rest) = leadingOrdinal(p.name);
  r.lastOrdinal = r.firstOrdinal;
  return r;
}

std::vector<GuideRow> guideRows(const host::Description& d) {
  std::vector<GuideRow> rows;
  std::size_t runStart = 0;
  auto endRun = [&] {
    std::size_t length = rows.size() - runStart;
    if (length >= MIN_RUN) {
      GuideRow& first = rows[runStart];
      first.lastId = rows.back().lastId;
      first.lastOrdinal = rows.back().lastOrdinal;
      first.name = ordinal(first.firstOrdinal) + " to " + ordinal(first.lastOrdinal) + first.rest;
      rows.resize(runStart + 1);
    }
    runStart = rows.size();
  };
  for (const auto& p : d.pins) {
    GuideRow r = rowOf(d, p);
    const GuideRow* last = rows.empty() ? nullptr : &rows.back();
    bool continues = last && last->firstOrdinal > 0 && r.firstOrdinal == last->lastOrdinal + 1 &&
                     r.firstId == last->lastId + 1 && r.rest == last->rest &&
                     host::sameKind(*r.pin, *last->pin) && r.defaultValue == last->defaultValue &&
                     r.note == last->note;
    if (!continues) endRun();
    rows.push_back(r);
  }
  endRun();
  return rows;
}

// A pipe table whose columns are as wide as their widest cell, in the text and, through the
// dashes under the header, in what Markdown makes of it.
void printPipeTable(const std::vector<std::vector<std::string>>& table) {
  std::vector<std::size_t> widths(table.front().size(), 3);
  for (const auto& row : table)
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], textWidth(row[c]));
  auto line = [&](const std::vector<std::string>& row) {
    std::string l = "|";
    for (std::size_t c = 0; c < row.size(); ++c)
      l += " " + row[c] + std::string(widths[c] - textWidth(row[c]), ' ') + " |";
    std::cout << l << "\n";
  };
  line(table.front());
  std::string rule = "|";
  for (std::size_t w : widths)
    rule += std::string(w + 2, '-') + "|";
  std::cout << rule << "\n";
  for (std::size_t r = 1; r < table.size(); ++r)
    line(table[r]);
}

// The section's anchor, from the identifier rather than the versioned name, so that links to it
// outlive a release: "QEL Float Switch" gives "qel-float-switch" (ASCII letters and digits, each
// run of anything else one hyphen).
std::string anchor(const std::string& id) {
  std::string a;
  for (char c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      a += c;
    else if (!a.empty() && a.back() != '-')
      a += '-';
  }
  if (!a.empty() && a.back() == '-') a.pop_back();
  return a.empty() ? "module" : a;
}

// A section of the user guide: the module's summary, then its pins.
void printMarkdown(const host::Description& d, const fs::path& file) {
  std::cout << "## " << d.name << " {#" << anchor(d.id) << "}\n\n";
  std::string summary = moduleSummary(d.id);
  if (!summary.empty()) std::cout << summary << "\n\n";
  std::cout << "Identifier `" << d.id << "`, file `" << terminalText(textOf(file.filename()), true)
            << "`, " << side(d) << " side, " << d.pins.size()
            << (d.pins.size() == 1 ? " pin" : " pins") << ".\n\n";
  for (const auto& p : d.parameters)
    std::cout << "Parameter " << p.id << " \"" << p.name << "\" (" << host::datatypeText(p)
              << (p.isFilename ? ", a file name" : "") << ") is kept with the patch.\n\n";
  std::vector<std::vector<std::string>> table = {
      {"Pin", "Name", "Direction", "Type", "Default", "Notes"}};
  for (const auto& r : guideRows(d)) {
    std::string pins = std::to_string(r.firstId);
    if (r.lastId != r.firstId) pins += "-" + std::to_string(r.lastId);
    table.push_back({pins, cell(r.name), r.direction, r.type, cell(r.defaultValue), cell(r.note)});
  }
  printPipeTable(table);
  std::cout << "\n";
}

// A description must be UTF-8; one that is not is shown all the same, and the run fails.
int brokenText(const std::string& bytes, const fs::path& file) {
  if (host::validUtf8(bytes) == bytes) return EXIT_OK;
  std::cerr << "tessel info: " << textOf(file)
            << ": the description is not valid UTF-8; its broken bytes show as U+FFFD\n";
  return EXIT_USAGE;
}

// The description's words as a terminal may show them; JSON escapes them its own way.
host::Description terminalView(host::Description d) {
  for (std::string* t : {&d.id, &d.name, &d.category, &d.helpUrl})
    *t = terminalText(*t, true);
  for (auto& p : d.parameters)
    for (std::string* t : {&p.name, &p.unknownDirection, &p.unknownDatatype})
      *t = terminalText(*t, true);
  for (auto& p : d.pins)
    for (std::string* t :
         {&p.name, &p.defaultValue, &p.metadata, &p.unknownDirection, &p.unknownDatatype})
      *t = terminalText(*t, true);
  return d;
}

int info(const fs::path& file, bool xml, bool json, bool markdown) {
  std::string bytes;
  host::BinaryInfo b;
  host::Description d;
  try {
    b = host::inspectBinary(textOf(file));
    bytes = host::descriptionBytes(b, textOf(file));
    if (xml) {
#if defined(_WIN32)
      // The bytes as embedded: no CR added before their LFs.
      std::cout.flush();
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      std::cout << bytes;
      return brokenText(bytes, file);
    }
    d = host::parseDescription(bytes);
  } catch (const std::exception& e) {
    std::cerr << "tessel info: " << terminalText(e.what()) << "\n";
    return EXIT_USAGE;
  }
  if (json)
    std::cout << documentText(toJson(d, b, file)) << "\n";
  else if (markdown)
    printMarkdown(terminalView(d), file);
  else
    printTable(terminalView(d), b, file);
  return brokenText(bytes, file);
}

} // namespace

void addInfo(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "One plug-in's description, read without loading it");
  static std::string name;
  static bool xml = false, json = false, markdown = false;
  cmd->add_option("PLUGIN", name, "The .so or .dll file, or a deliverable's name")->required();
  auto* x = cmd->add_flag("--xml", xml, "Print the embedded description as it is");
  auto* j = cmd->add_flag("--json", json, "Machine-readable output");
  auto* m = cmd->add_flag("--markdown", markdown, "The module's section of the user guide");
  x->excludes(j)->excludes(m);
  j->excludes(m);
  cmd->callback([&exitCode] {
    auto files = resolvePlugins(name, "info");
    if (files.size() != 1) {
      if (files.size() > 1) std::cerr << "tessel info: name one plug-in file\n";
      exitCode = EXIT_USAGE;
      return;
    }
    exitCode = info(files.front(), xml, json, markdown);
  });
}

} // namespace tessel::cli
