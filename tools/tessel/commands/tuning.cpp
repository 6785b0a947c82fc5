// `tessel tuning`: a tuning file read by the matching loader module through its GUI interface,
// as the host's user interface would, and what the loader puts on its pins.
#include "commands.h"
#include "core/inputs.h"
#include "core/json_out.h"
#include "core/module_facts.h"
#include "core/names.h"
#include "core/plugins.h"
#include "pin_value.h"
#include "tessel_host.h"
#include "tuning_map_reading.h"
#include "tuning_reading.h"
#include "tuning_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// The pins' values after the load: what the module holds at binding, then what it sent; and what
// the module's facts say its pins hold.
struct Pins {
  host::Description d;
  // By pin id. The constructor enters every pin of the description with its datatype, so a pin the
  // module never sends still has a value to show.
  std::map<int, host::PinValue> values;
  // Points into the module's facts and is no copy; null when there are no facts for the module or
  // they name no loader. value and run then find nothing, and the caller falls back or reports it.
  const LoaderFacts* loader = nullptr;
  explicit Pins(const host::Description& desc) : d(desc) {
    for (const auto& p : d.pins) {
      host::PinValue v;
      v.datatype = p.datatype;
      values[p.id] = v;
    }
    const ModuleFacts* f = moduleFacts(d.id);
    if (f && f->loader) loader = &*f->loader;
  }
  // The loader's pin of this role, when it reads files of that kind.
  const host::PinValue* value(const char* reads, const std::string& role) const {
    // Asking a scale loader for a keyboard map's pin gives null, not a pin that happens to share
    // the role's name. So the callers can try one kind after the other.
    if (!loader || loader->reads != reads) return nullptr;
    auto it = values.find(loader->pin(role));
    return it == values.end() ? nullptr : &it->second;
  }
  // Its run of pins of this role, one value each; empty when it has none.
  std::vector<const host::PinValue*> run(const char* reads, const std::string& role) const {
    // Here an id that the facts name but the description lacks throws from at(), whereas value
    // gives null for it. An empty result means the module is no loader of that kind or has no such
    // run.
    std::vector<const host::PinValue*> out;
    if (!loader || loader->reads != reads) return out;
    for (int id : loader->run(role))
      out.push_back(&values.at(id));
    return out;
  }
};

// These two texts are compared with the kind in the loader facts and also appear in messages, so a
// change here has to match the facts.
const char* const SCALE = "scale";
const char* const KEYBOARD_MAP = "keyboard map";

// The file read again as the loader read it: why it read no interval, which throws, and else
// what it read as 0 cents, on standard error.
ScaleReading readingOf(const std::string& file) {
  // Reads the file a second time, apart from the loader module, because the pins hold values but
  // not the reason for them. Notes go to standard error so that standard output holds just the
  // result, which matters with `--json`.
  ScaleReading reading = readScaleFile(file);
  std::string why = whyNoIntervals(reading);
  if (!why.empty()) throw UserError(file + ": the scale loader read no intervals: " + why);
  for (const auto& note : readingNotes(reading, file))
    std::cerr << "tessel tuning: " << note << "\n";
  return reading;
}

// Returns false before printing anything when the pins are not those of a scale, so that tuning
// can go on to the next reading. A scale that holds no intervals throws instead, as the loader was
// the right one.
bool scale(const Pins& pins, const std::string& file, bool json) {
  const host::PinValue *count = pins.value(SCALE, "count"), *last = pins.value(SCALE, "period");
  auto slots = pins.run(SCALE, "intervals");
  if (!count || !last || slots.empty()) return false;
  ScaleReading reading = readingOf(file);
  if (count->i < 1) throw UserError(file + ": the scale loader read no intervals from it");
  std::vector<float> intervals;
  // The last interval is the period and is not in the run, hence `i < count->i`. A count of 7
  // takes slots 0 to 5 for intervals 1 to 6, and the seventh is shown as the period. When the
  // count exceeds what the run holds, the loop stops at the last slot and the closing line tells
  // the user.
  for (int i = 1; i <= static_cast<int>(slots.size()) && i < count->i; ++i)
    intervals.push_back(slots[i - 1]->f);
  if (json) {
    nlohmann::json j = {{"file", file}, {"count", count->i}, {"period", last->f}};
    j["description"] = reading.description->text;
    j["intervals"] = intervals;
    std::cout << documentText(j) << "\n";
    return true;
  }
  std::cout << file << ": " << count->i << " intervals, period " << number(last->f, "%.3f")
            << " cents\n";
  std::cout << "  description: " << reading.description->text << "\n";
  for (std::size_t i = 0; i < intervals.size(); ++i)
    std::cout << "  " << ordinal(static_cast<int>(i) + 1) << (i + 1 < 10 ? "  " : " ")
              << number(intervals[i], "%10.3f") << " cents\n";
  // The period comes on a pin of its own, beside the run.
  int most = static_cast<int>(slots.size()) + 1;
  if (count->i > most) std::cout << "  (the loader reads " << most << " intervals at most)\n";
  return true;
}

// Like scale, returns false with nothing printed when a pin is missing. The runs go by index: key
// k has its degree in degrees[k] and whether it is mapped in mapped[k], so both need the same
// length.
bool keyboardMap(const Pins& pins, const std::string& file, bool json) {
  const host::PinValue *size = pins.value(KEYBOARD_MAP, "size"),
                       *start = pins.value(KEYBOARD_MAP, "startNote"),
                       *ref = pins.value(KEYBOARD_MAP, "referenceNote"),
                       *freq = pins.value(KEYBOARD_MAP, "referenceFrequency"),
                       *octave = pins.value(KEYBOARD_MAP, "octaveDegree");
  auto degrees = pins.run(KEYBOARD_MAP, "degrees"), mapped = pins.run(KEYBOARD_MAP, "mapped");
  if (!size || !start || !ref || !freq || !octave || degrees.empty()) return false;
  for (const auto& note : mapReadingNotes(file))
    std::cerr << "tessel tuning: " << note << "\n";
  struct Entry {
    int key;
    bool mapped;
    int degree;
  };
  std::vector<Entry> entries;
  int keys = static_cast<int>(degrees.size());
  // Stops at the smaller of the map's size and the pins there are; a size of 0 gives no entries.
  // The size printed is still the map's own, and a last line tells when keys were left out.
  for (int k = 0; k < size->i && k < keys; ++k)
    entries.push_back({k, mapped[k]->b, degrees[k]->i});
  if (json) {
    nlohmann::json map = nlohmann::json::array();
    for (const auto& e : entries)
      map.push_back(e.mapped ? nlohmann::json(e.degree) : nlohmann::json(nullptr));
    std::cout << documentText(nlohmann::json{{"file", file},
                                             {"size", size->i},
                                             {"startNote", start->i},
                                             {"referenceNote", ref->i},
                                             {"referenceFrequency", freq->f},
                                             {"octaveDegree", octave->i},
                                             {"map", map}})
              << "\n";
    return true;
  }
  std::cout << file << ": map of " << size->i << " keys from note " << start->i << ", note "
            << ref->i << " at " << number(freq->f) << " Hz, octave degree " << octave->i << "\n";
  for (const auto& e : entries)
    std::cout << "  key " << e.key << (e.key < 10 ? "  " : " ")
              << (e.mapped ? "degree " + std::to_string(e.degree) : std::string("unmapped"))
              << "\n";
  if (size->i > keys) std::cout << "  (the loader reads " << keys << " keys at most)\n";
  return true;
}

// The fallback for modules that are neither kind of loader, and what `--pins` asks for. It follows
// the order of the description and writes each value as text, in JSON too.
void everyPin(const Pins& pins, const std::string& file, bool json) {
  nlohmann::json j = nlohmann::json::array();
  if (!json) std::cout << file << ":\n";
  for (const auto& p : pins.d.pins) {
    const host::PinValue& v = pins.values.at(p.id);
    if (json)
      j.push_back({{"id", p.id}, {"name", p.name}, {"value", v.text()}});
    else
      std::cout << "  " << p.id << (p.id < 10 ? "  " : " ") << p.name << ": " << v.text() << "\n";
  }
  if (json) std::cout << documentText(nlohmann::json{{"file", file}, {"pins", j}}) << "\n";
}

// The loaders the modules' facts know, scales first: the order `--table` takes their files in.
std::vector<const ModuleFacts*> loaders() {
  std::vector<const ModuleFacts*> out;
  for (const char* reads : {SCALE, KEYBOARD_MAP})
    for (const auto& f : allFacts())
      if (f.loader && f.loader->reads == reads) out.push_back(&f);
  return out;
}

// The deliverable that reads files of this one's extension.
std::string loaderFor(const std::string& file) {
  // The extension keeps its dot and is compared exactly, case included.
  std::string ext = textOf(pathOf(file).extension());
  std::vector<std::string> found, extensions;
  for (const ModuleFacts* f : loaders()) {
    if (f->loader->extension == ext) found.push_back(f->deliverable);
    if (std::find(extensions.begin(), extensions.end(), f->loader->extension) == extensions.end())
      extensions.push_back(f->loader->extension);
  }
  // Just one match will do. With none, the message lists the known extensions, as in "a.txt is
  // neither .scl nor .kbm"; with several, it lists the deliverables that match. Both point to
  // `--plugin`, which skips this choice.
  if (found.size() == 1) return found.front();
  std::string names;
  for (const auto& n : found.empty() ? extensions : found)
    names += (names.empty() ? "" : found.empty() ? " nor " : ", ") + n;
  if (found.empty())
    throw UserError(file + " is " + (extensions.size() > 1 ? "neither " : "not ") + names +
                    "; name the loader with --plugin");
  throw UserError(file + ": several loaders read " + ext + " files (" + names +
                  "); name one with --plugin");
}

// The loaders a file's extension picks, for the help: their names joined by "or".
std::string loaderNames() {
  // Runs while the options are being registered, for any command line, so an exception here would
  // stop the other commands too. loaders() is called once before the loop, so when it throws the
  // names are still empty and the general wording is returned.
  std::string names;
  try {
    for (const ModuleFacts* f : loaders())
      names += (names.empty() ? "" : " or ") + f->deliverable;
  } catch (const std::exception&) {
    // Facts that do not read are the build's failure to report; the help goes on without them.
  }
  return names.empty() ? "the one the file's extension names" : names;
}

// A file given for a scale or a map that its extension says is the other, or neither.
void requireHolds(const std::string& file, const char* reads, const std::string& use) {
  // Judges by the extension alone, without opening the file, so that the message can name the
  // right kind of file before a loader runs. A .kbm file given as the scale is reported as a
  // keyboard map, along with the extension and loader a scale has.
  std::string ext = textOf(pathOf(file).extension());
  const ModuleFacts *found = nullptr, *wanted = nullptr;
  for (const ModuleFacts* f : loaders()) {
    if (!found && f->loader->extension == ext) found = f;
    if (!wanted && f->loader->reads == reads) wanted = f;
  }
  // Without a known loader of the wanted kind there is nothing to compare with, so the file passes
  // here and load or the pin checks decide.
  if (!wanted || (found && found->loader->reads == reads)) return;
  std::string takes = use + " a " + reads + " (" + wanted->loader->extension + ", read by " +
                      wanted->deliverable + ")";
  if (!found)
    throw UserError(file + " is no " + reads + ": " + takes + ", and no loader reads " +
                    (ext.empty() ? std::string("files without an extension") : ext + " files"));
  throw UserError(file + " is a " + found->loader->reads + " (" + ext + ", read by " +
                  found->deliverable + "), not a " + reads + ": " + takes);
}

// The file read by its loader (by default the one its extension names) as the host's user
// interface would: the file name set, then Activate. Throws UserError for what cannot be read.
Pins load(const std::string& file, std::string plugin) {
  // The checks run from cheap to costly: the file, the choice of loader, then the description,
  // which has to show a GUI, a file name pin and a trigger. The module's library is opened after
  // all of them have passed.
  requireInputFile(pathOf(file), "the tuning file");
  if (plugin.empty()) plugin = loaderFor(file);
  auto found = resolvePlugins(plugin, "tuning");
  if (found.size() != 1) throw UserError("no single loader " + plugin);
  host::Description d = host::parseDescription(host::readDescriptionBytes(textOf(found.front())));
  const host::PinInfo* name = fileNamePin(d);
  auto triggers = triggerPins(d);
  if (!d.hasGui || !name || triggers.empty()) throw UserError(d.id + " is no file loader");
  host::Library lib(found.front());
  // Collects what the module sends. Library and host are declared before the GUI instance and so
  // outlive it.
  host::GuiHost h;
  Pins pins(d);
  {
    // The block ends the instance before h.sent is read below.
    host::GuiInstance gui(lib, host::toUtf16(d.id), h);
    host::PinValue v;
    v.datatype = host::Datatype::String;
    v.s = host::toUtf16(file);
    // What the host sets is entered in pins here, as the trigger is below. These entries stay
    // unless the module sends a value for the same pin.
    pins.values[name->id] = v;
    gui.setValue(name->id, v.s);
    gui.update(name->id);
    // The file name has to be set and updated before the triggers, since activating is what makes
    // the loader read it.
    for (const auto* t : triggers) {
      gui.setValue(t->id, true);
      gui.update(t->id);
      pins.values[t->id].b = true;
    }
  }
  // Goes in the order of sending, so the last value sent for a pin wins. The inner search finds
  // the pin's description, which fromBytes needs to read the bytes; an id that is not in the
  // description is skipped.
  for (const auto& sent : h.sent)
    for (const auto& p : d.pins)
      if (p.id == sent.pinId) pins.values[p.id] = fromBytes(p, sent.bytes);
  return pins;
}

// The strict counterpart of scale: where that one returns false or shows a part, this one throws,
// because a table needs every degree.
Scale scaleOf(const Pins& pins, const std::string& file) {
  const host::PinValue *count = pins.value(SCALE, "count"), *last = pins.value(SCALE, "period");
  auto slots = pins.run(SCALE, "intervals");
  if (!count || !last) throw UserError(file + " was not read as a scale");
  // Called for its notes and for the error it throws; the reading itself is not needed.
  readingOf(file);
  if (count->i < 1) throw UserError(file + ": the scale loader read no intervals from it");
  // The run plus the period's own pin: with 11 slots, 12 intervals fit. A count of 12 then takes
  // slots 0 to 10 and adds the period as the twelfth, so cents has exactly count entries and ends
  // with the period.
  int most = static_cast<int>(slots.size()) + 1;
  if (count->i > most)
    throw UserError(file + " has " + std::to_string(count->i) + " intervals; the loader keeps " +
                    std::to_string(most) + ", too few for a table");
  Scale s;
  s.count = count->i;
  for (int i = 1; i < s.count; ++i)
    s.cents.push_back(slots[i - 1]->f);
  s.cents.push_back(last->f);
  return s;
}

KeyMap mapOf(const Pins& pins, const std::string& file) {
  const host::PinValue *size = pins.value(KEYBOARD_MAP, "size"),
                       *start = pins.value(KEYBOARD_MAP, "startNote"),
                       *ref = pins.value(KEYBOARD_MAP, "referenceNote"),
                       *freq = pins.value(KEYBOARD_MAP, "referenceFrequency"),
                       *octave = pins.value(KEYBOARD_MAP, "octaveDegree");
  auto degrees = pins.run(KEYBOARD_MAP, "degrees"), mapped = pins.run(KEYBOARD_MAP, "mapped");
  if (!size || !start || !ref || !freq || !octave)
    throw UserError(file + " was not read as a keyboard map");
  int keys = static_cast<int>(degrees.size());
  if (size->i > keys)
    throw UserError(file + " maps " + std::to_string(size->i) + " keys; the loader keeps " +
                    std::to_string(keys) + ", too few for a table");
  // Written as a negation so that NaN is refused along with 0 and negative values.
  if (!(freq->f > 0)) throw UserError(file + ": the map gives no reference frequency");
  KeyMap m;
  m.size = size->i;
  m.middle = start->i;
  m.reference = ref->i;
  m.frequency = freq->f;
  m.octaveDegree = octave->i;
  // The size check above keeps k within the run. An unmapped key becomes an empty optional, which
  // keeps it apart from degree 0.
  for (int k = 0; k < m.size; ++k)
    m.keys.push_back(mapped[k]->b ? std::optional<int>(degrees[k]->i) : std::nullopt);
  return m;
}

enum class Format { Text, Json, Csv };

// An empty map name means that none was given. A note without a degree is unmapped: its cents and
// hz are left out in each format.
void printTable(const std::vector<Note>& notes, const std::string& scale, const std::string& map,
                Format f) {
  if (f == Format::Json) {
    nlohmann::json rows = nlohmann::json::array();
    // Every note gets a row. An unmapped one has a null degree and no cents or hz keys, so a
    // reader has to test the degree first.
    for (const auto& n : notes)
      rows.push_back(n.degree ? nlohmann::json{{"note", n.key},
                                               {"degree", *n.degree},
                                               {"cents", n.cents},
                                               {"hz", n.hz}}
                              : nlohmann::json{{"note", n.key}, {"degree", nullptr}});
    std::cout << documentText(nlohmann::json{{"scale", scale}, {"map", map}, {"notes", rows}})
              << "\n";
    return;
  }
  if (f == Format::Csv) {
    std::cout << "note,degree,cents,hz\n";
    for (const auto& n : notes)
      std::cout << n.key << ","
                << (n.degree ? std::to_string(*n.degree) + "," + number(n.cents, "%.6f") + "," +
                                   number(n.hz, "%.6f")
                             : std::string("unmapped,,"))
                << "\n";
    return;
  }
  std::cout << scale
            << (map.empty() ? " (no map: key 60 plays degree 0 at 261.626 Hz)" : " with " + map)
            << ":\n  note  degree       cents           Hz\n";
  for (const auto& n : notes) {
    if (!n.degree) {
      std::cout << "  " << number(n.key, "%4.0f") << "  unmapped\n";
      continue;
    }
    std::cout << "  " << number(n.key, "%4.0f") << "  " << number(*n.degree, "%6.0f") << "  "
              << number(n.cents, "%10.3f") << "  " << number(n.hz, "%11.4f") << "\n";
  }
}

struct TuningArgs {
  std::string file, plugin, map;
  bool json = false, csv = false, raw = false, table = false;
};

// Everything below reports failure by throwing, so this one catch turns each error into a message
// and the usage exit code.
int tuning(const TuningArgs& a) {
  try {
    if (a.table) {
      // With `--plugin` the user has chosen the scale's loader, so the extension is not held
      // against the file; scaleOf still throws if that loader's pins hold no scale.
      if (a.plugin.empty()) requireHolds(a.file, SCALE, "--table plays");
      if (!a.map.empty()) requireHolds(a.map, KEYBOARD_MAP, "--map takes");
      Scale s = scaleOf(load(a.file, a.plugin), a.file);
      KeyMap m;
      // The map's loader comes from its extension, because `--plugin` names the loader of the
      // scale. Without `--map` the table is made from a default KeyMap.
      if (!a.map.empty()) m = mapOf(load(a.map, ""), a.map);
      printTable(noteTable(s, m), a.file, a.map,
                 a.json  ? Format::Json
                 : a.csv ? Format::Csv
                         : Format::Text);
      return EXIT_OK;
    }
    Pins pins = load(a.file, a.plugin);
    // The order matters: keyboardMap is tried just when scale returned false, and each prints
    // nothing in that case, so one view is shown. `--pins` skips both.
    bool shown = !a.raw && (scale(pins, a.file, a.json) || keyboardMap(pins, a.file, a.json));
    if (!shown) everyPin(pins, a.file, a.json);
  } catch (const std::exception& e) {
    std::cerr << "tessel tuning: " << e.what() << "\n";
    return EXIT_USAGE;
  }
  return EXIT_OK;
}

} // namespace

void addTuning(CLI::App& app, int& exitCode) {
  auto* cmd =
      app.add_subcommand("tuning", "Read a .scl or .kbm file with its loader and show the result");
  // Static because the parser and the callback use it after this function has returned.
  static TuningArgs a;
  cmd->add_option("FILE", a.file, "A Scala scale (.scl) or keyboard map (.kbm)")->required();
  cmd->add_option("--plugin", a.plugin, "The loader to use (default: " + loaderNames() + ")")
      ->type_name("PLUGIN");
  auto* table = cmd->add_flag("--table", a.table,
                              "The frequency and cents of every MIDI note the scale and map play");
  cmd->add_option("--map", a.map, "With --table: the keyboard map (.kbm) to play the scale with")
      ->type_name("FILE")
      ->needs(table);
  // `--json` is defined before `--csv` because excludes needs the option to exist. The parser thus
  // refuses the two together, and tuning does not have to report the conflict.
  auto* json = cmd->add_flag("--json", a.json, "Machine-readable output");
  cmd->add_flag("--csv", a.csv, "With --table: comma-separated values")
      ->needs(table)
      ->excludes(json);
  cmd->add_flag("--pins", a.raw, "Show every pin as the loader left it (not with --table)")
      ->excludes(table);
  cmd->callback([&exitCode] { exitCode = tuning(a); });
}

} // namespace tessel::cli
