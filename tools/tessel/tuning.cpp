// `tessel tuning`: a tuning file read by the matching loader module through its GUI interface,
// as the host's user interface would, and what the loader puts on its pins.
#include "commands.h"
#include "inputs.h"
#include "json_out.h"
#include "pin_value.h"
#include "tessel_host.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <map>

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// The text is cut at 47 characters, and format has to take exactly one double, because nothing
// here checks it.
std::string number(double v, const char* format = "%.6g") {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Pin names are looked up with this text, so it has to match their spelling. The last two digits
// are tested first, since 11 to 13 break the last-digit rule: 12 gives "12th", 22 gives "22nd" and
// 111 gives "111th".
std::string ordinal(int n) {
  int t = n % 100;
  const char* suffix = (t >= 11 && t <= 13) ? "th"
                       : n % 10 == 1        ? "st"
                       : n % 10 == 2        ? "nd"
                       : n % 10 == 3        ? "rd"
                                            : "th";
  return std::to_string(n) + suffix;
}

// The pins' values after the load: what the module holds at binding, then what it sent.
struct Pins {
  // Held by reference, so the description has to outlive this object and any pointer that named()
  // returns.
  const host::Description& d;
  std::map<int, host::PinValue> values;
  explicit Pins(const host::Description& desc) : d(desc) {
    for (const auto& p : d.pins) {
      host::PinValue v;
      v.datatype = p.datatype;
      // Each described pin gets an entry here, which is why the later at() lookups by a described
      // pin's id find one.
      values[p.id] = v;
    }
  }
  // Gives the first pin of that exact name, or null; the callers use null to tell one kind of
  // loader from another.
  const host::PinInfo* named(const std::string& name) const {
    for (const auto& p : d.pins)
      if (p.name == name) return &p;
    return nullptr;
  }
  const host::PinValue* value(const std::string& name) const {
    const host::PinInfo* p = named(name);
    return p ? &values.at(p->id) : nullptr;
  }
};

// Returns false before printing anything when the pins are not those of a scale loader, so the
// caller can try another form.
bool scale(const Pins& pins, const std::string& file, bool json) {
  const host::PinValue *count = pins.value("# Scale Intervals"),
                       *last = pins.value("Last Interval");
  if (!count || !last || !pins.value("1st Interval")) return false;
  std::vector<float> intervals;
  // The final interval has its own pin, so the numbered ones stop one short of the count: a count
  // of 12 reads "1st Interval" to "11th Interval", and the period comes from "Last Interval". The
  // bound of 35 plus that last one makes the 36 named below.
  for (int i = 1; i <= 35 && i < count->i; ++i)
    if (const host::PinValue* v = pins.value(ordinal(i) + " Interval")) intervals.push_back(v->f);
  if (json) {
    // The count includes the period, so for a full scale it is one more than the length of
    // "intervals".
    nlohmann::json j = {{"file", file}, {"count", count->i}, {"period", last->f}};
    j["intervals"] = intervals;
    std::cout << jsonText(j) << "\n";
    return true;
  }
  std::cout << file << ": " << count->i << " intervals, period " << number(last->f, "%.3f")
            << " cents\n";
  for (std::size_t i = 0; i < intervals.size(); ++i)
    std::cout << "  " << ordinal(static_cast<int>(i) + 1) << (i + 1 < 10 ? "  " : " ")
              << number(intervals[i], "%10.3f") << " cents\n";
  if (count->i > 36) std::cout << "  (the loader reads 36 intervals at most)\n";
  return true;
}

// Like scale(), it prints nothing and returns false unless the pins it needs are all there.
bool keyboardMap(const Pins& pins, const std::string& file, bool json) {
  const host::PinValue *size = pins.value("Size of Map"), *start = pins.value("Start Note"),
                       *ref = pins.value("Reference Note"),
                       *freq = pins.value("Reference Frequency"),
                       *octave = pins.value("Last Scale Degree"),
                       *zero = pins.value("Zeroth Scale Degree");
  if (!size || !start || !ref || !freq || !octave || !zero) return false;
  struct Entry {
    int key;
    bool mapped;
    int degree;
  };
  std::vector<Entry> entries;
  // Keys count from 0, so a size of 12 reads "Zeroth" to "11th", and 35 is the last key of a full
  // map of 36.
  for (int k = 0; k < size->i && k <= 35; ++k) {
    std::string stem = k == 0 ? "Zeroth" : ordinal(k);
    const host::PinValue *deg = pins.value(stem + " Scale Degree"),
                         *on = pins.value(stem + " On/Off");
    // The key number is kept with the entry, so a key whose pins are absent does not shift the
    // numbers of those after it.
    if (deg && on) entries.push_back({k, on->b, deg->i});
  }
  if (json) {
    nlohmann::json map = nlohmann::json::array();
    // An unmapped key becomes null instead of being left out, which keeps the later keys at their
    // positions in the array.
    for (const auto& e : entries)
      map.push_back(e.mapped ? nlohmann::json(e.degree) : nlohmann::json(nullptr));
    std::cout << jsonText(nlohmann::json{{"file", file},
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
  if (size->i > 36) std::cout << "  (the loader reads 36 keys at most)\n";
  return true;
}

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
  if (json) std::cout << jsonText(nlohmann::json{{"file", file}, {"pins", j}}) << "\n";
}

int tuning(const std::string& file, std::string plugin, bool json, bool raw) {
  try {
    requireInputFile(pathOf(file), "the tuning file");
  } catch (const InputError& e) {
    std::cerr << "tessel tuning: " << e.what() << "\n";
    return EXIT_USAGE;
  }
  // The extension matters only when no loader is named; with --plugin a file of any extension goes
  // through.
  if (plugin.empty()) {
    std::string ext = textOf(pathOf(file).extension());
    if (ext == ".scl")
      plugin = "scala_load";
    else if (ext == ".kbm")
      plugin = "kbm_load";
    else {
      std::cerr << "tessel tuning: " << file
                << " is neither .scl nor .kbm; name the loader with --plugin\n";
      return EXIT_USAGE;
    }
  }
  auto found = resolvePlugins(plugin, "tuning");
  // The load needs exactly one plug-in, so a name that fits several ends here just as one that
  // fits none.
  if (found.size() != 1) return EXIT_USAGE;
  try {
    // The description is read and checked before the library is opened, so a plug-in that is no
    // file loader is turned down without being loaded.
    host::Description d = host::parseDescription(host::readDescriptionBytes(textOf(found.front())));
    const host::PinInfo* name = fileNamePin(d);
    auto triggers = triggerPins(d);
    if (!d.hasGui || !name || triggers.empty()) {
      std::cerr << "tessel tuning: " << d.id << " is no file loader\n";
      return EXIT_USAGE;
    }
    host::Library lib(found.front());
    host::GuiHost h;
    Pins pins(d);
    {
      // The inner block ends the instance before h.sent is read below, while the library and the
      // host object it was given still exist.
      host::GuiInstance gui(lib, host::toUtf16(d.id), h);
      host::PinValue v;
      v.datatype = "string";
      v.s = host::toUtf16(file);
      // Recorded by hand, because the values otherwise change only through what the module sends.
      pins.values[name->id] = v;
      gui.setValue(name->id, v.s);
      gui.update(name->id);
      // The triggers come after the file name, so the path is already set when the loader is told
      // to read. Each value is followed by an update for the same pin.
      for (const auto* t : triggers) {
        gui.setValue(t->id, true);
        gui.update(t->id);
        pins.values[t->id].b = true;
      }
    }
    // Applied in the order sent, so the last value for a pin wins, also over the file name and
    // triggers recorded above. Ids the description lacks are passed over.
    for (const auto& s : h.sent)
      for (const auto& p : d.pins)
        if (p.id == s.pinId) pins.values[p.id] = fromBytes(p, s.bytes);
    // At most one form is printed: the scale is tried first, then the keyboard map, and the plain
    // pin list serves --pins and loaders that fit neither.
    bool shown = !raw && (scale(pins, file, json) || keyboardMap(pins, file, json));
    if (!shown) everyPin(pins, file, json);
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
  // Static because the options are bound to these variables and the callback reads them during
  // parsing, after this function has returned. The caller's exitCode has to live as long.
  static std::string file, plugin;
  static bool json = false, raw = false;
  cmd->add_option("FILE", file, "A Scala scale (.scl) or keyboard map (.kbm)")->required();
  cmd->add_option("--plugin", plugin, "The loader to use (default: scala_load or kbm_load)");
  cmd->add_flag("--json", json, "Machine-readable output");
  cmd->add_flag("--pins", raw, "Show every pin as the loader left it");
  cmd->callback([&exitCode] { exitCode = tuning(file, plugin, json, raw); });
}

} // namespace tessel::cli
