// tessel_catalog MANIFEST PLUGIN_DIR OUTPUT: the catalog of a build's deliverables, one JSON
// document that the page, the WebAssembly runtime, the user guide and the release read instead
// of reading descriptions again. Each entry holds the description the way the host's reader
// parsed it from the built plug-in file (defaults parsed as the host parses them, so no reader
// of the catalog parses the text again), the description's bytes, the notes as the tool reads
// them and the module's facts. Exit 1 when a description has problems or the facts do not fit
// it: the build stops there, before anything reads a catalog that would mislead it.
#include "core/json_out.h"
#include "core/module_facts.h"
#include "core/module_notes.h"
#include "description.h"
#include "pin_value.h"
#include "utf16.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace tessel;

constexpr int EXIT_PROBLEMS = 1, EXIT_USAGE = 2;

struct Row {
  std::string name, id, kind;
  bool checked = false;
};

std::vector<Row> readManifest(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    Row r;
    std::string checked;
    if (!std::getline(cells, r.name, '\t') || !std::getline(cells, r.id, '\t') ||
        !std::getline(cells, r.kind, '\t') || !std::getline(cells, checked))
      throw std::runtime_error(file.string() + ": a row is not name, identifier, kind, checks");
    r.checked = checked == "yes";
    rows.push_back(r);
  }
  return rows;
}

// A value as JSON: numbers, true and false, text; a float that JSON cannot hold as its text.
json valueJson(const host::PinValue& v) {
  switch (v.datatype) {
  case host::Datatype::Float:
    return std::isfinite(v.f) ? json(v.f) : json(v.text());
  case host::Datatype::Bool:
    return v.b;
  case host::Datatype::String:
    return host::toUtf8(v.s);
  default:
    return v.i;
  }
}

json pinJson(const host::PinInfo& p) {
  json j = cli::pinJson<json>(p);
  // What the pin holds before anything is set: its default, or the zero of its datatype.
  j["initial"] = valueJson(host::defaultValue(p));
  return j;
}

json descriptionJson(const host::Description& d) {
  json params = json::array(), pins = json::array();
  for (const auto& p : d.parameters) {
    json j = {{"id", p.id},
              {"name", p.name},
              {"direction", host::directionText(p)},
              {"datatype", host::datatypeText(p)}};
    if (p.isFilename) j["isFilename"] = true;
    params.push_back(j);
  }
  for (const auto& p : d.pins)
    pins.push_back(pinJson(p));
  return {{"id", d.id},
          {"name", d.name},
          {"category", d.category},
          {"helpUrl", d.helpUrl},
          {"side", d.hasGui ? "gui" : "audio"},
          {"parameters", params},
          {"pins", pins}};
}

json notesJson(const host::Description& d) {
  std::string text;
  for (const auto& t : cli::notesTexts())
    if (d.id == t.id) text = t.text;
  json pins = json::object();
  for (const auto& p : d.pins)
    if (std::string note = cli::pinNote(d.id, p.id); !note.empty())
      pins[std::to_string(p.id)] = note;
  return {{"text", text}, {"summary", cli::moduleSummary(d.id)}, {"pins", pins}};
}

// The module's facts as written, once they read and fit the description.
json factsJson(const host::Description& d, std::vector<std::string>& problems) {
  for (const auto& t : cli::factsTexts()) {
    if (d.id != t.id) continue;
    try {
      for (auto& p : cli::checkFacts(cli::parseFacts(t.deliverable, t.id, t.text), d))
        problems.push_back("facts.json: " + p);
    } catch (const std::exception& e) {
      problems.push_back(e.what());
      return json::object();
    }
    return json::parse(t.text);
  }
  return json::object();
}

json entryJson(const Row& row, const fs::path& file, std::vector<std::string>& problems) {
  std::string bytes = host::readDescriptionBytes(file.string());
  problems = host::checkDescription(bytes);
  if (!problems.empty()) return {};
  host::Description d = host::parseDescription(bytes);
  if (d.id != row.id)
    problems.push_back("the manifest says \"" + row.id + "\", the description \"" + d.id + "\"");
  if ((row.kind == "gui") != d.hasGui)
    problems.push_back("the manifest says " + row.kind + " side, the description does not");
  json facts = factsJson(d, problems);
  return {{"name", row.name},       {"kind", row.kind},
          {"checked", row.checked}, {"description", descriptionJson(d)},
          {"xml", bytes},           {"notes", notesJson(d)},
          {"facts", facts}};
}

int run(const fs::path& manifest, const fs::path& plugins, const fs::path& out) {
  json entries = json::array();
  int failed = 0;
  for (const auto& row : readManifest(manifest)) {
    fs::path file = plugins / (row.name + TESSEL_PLUGIN_SUFFIX);
    std::vector<std::string> problems;
    json entry;
    try {
      entry = entryJson(row, file, problems);
    } catch (const std::exception& e) {
      problems.push_back(e.what());
    }
    for (const auto& p : problems)
      std::cerr << "tessel_catalog: " << row.name << ": " << p << "\n";
    if (!problems.empty()) ++failed;
    entries.push_back(entry);
  }
  if (failed) {
    std::cerr << "tessel_catalog: " << failed << (failed == 1 ? " deliverable" : " deliverables")
              << " with problems; no catalog written\n";
    std::error_code ec;
    fs::remove(out, ec); // a stale catalog must not pass for this build's
    return EXIT_PROBLEMS;
  }
  // Written whole or not at all: a reader never meets half a catalog.
  fs::path part = out;
  part += ".part";
  {
    std::ofstream f(part, std::ios::binary);
    f << cli::jsonText(json{{"deliverables", entries}}) << "\n";
    if (!f.flush()) throw std::runtime_error(part.string() + ": cannot be written");
  }
  fs::rename(part, out);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tessel_catalog MANIFEST PLUGIN_DIR OUTPUT\n"
                 "  writes the catalog of the deliverables MANIFEST lists, read from their files "
                 "in PLUGIN_DIR, to OUTPUT\n";
    return EXIT_USAGE;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "tessel_catalog: " << e.what() << "\n";
    return EXIT_USAGE;
  }
}
