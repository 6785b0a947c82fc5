/*
 * Turns each module's facts, a JSON text, into a ModuleFacts and holds it against the module's
 * description. The work has two stages: parseFacts() checks the text alone and throws at the first
 * fault, while checkFacts() looks up the pins it names in a host::Description and gathers the
 * problems in a list. The read functions for the sections share one FactsReader for their checks
 * and messages. allFacts() parses all texts once and keeps them, and moduleFacts() searches that
 * list, so the pointers it gives out stay valid.
 */
#include "module_facts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tessel::cli {

namespace {

using FactsJson = nlohmann::json;

// What `tessel tuning` reads of each kind of loader: its pins by role, single or a run, and the
// datatype each carries.
using host::Datatype;
struct LoaderRole {
  const char* reads;
  const char* role;
  Datatype datatype;
  bool run;
};
// readLoader() takes from this table which keys a loader must have, and checkFacts() the datatype
// of each pin. A row added here is therefore required of every loader of that kind at once. The
// words in `reads` are the values accepted in the JSON, compared exactly.
const LoaderRole loaderRoles[] = {
    {"scale", "count", Datatype::Int, false},
    {"scale", "period", Datatype::Float, false},
    {"scale", "intervals", Datatype::Float, true},
    {"keyboard map", "size", Datatype::Int, false},
    {"keyboard map", "startNote", Datatype::Int, false},
    {"keyboard map", "referenceNote", Datatype::Int, false},
    {"keyboard map", "referenceFrequency", Datatype::Float, false},
    {"keyboard map", "octaveDegree", Datatype::Int, false},
    {"keyboard map", "degrees", Datatype::Int, true},
    {"keyboard map", "mapped", Datatype::Bool, true},
};

// The checks the read functions share. `where` opens each message, so that an error names the
// module whose facts are wrong.
struct FactsReader {
  std::string where;

  // Does not return, which lets the callers use it as a guard and go on to use the value they
  // tested.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(where + ": " + what);
  }
  // Refuses a misspelt key instead of passing over it. It also proves that `object` is an object,
  // so callers run it before they look up keys. A missing key is not noticed here; field() does
  // that.
  void onlyKeys(const FactsJson& object, const std::set<std::string>& keys,
                const std::string& in) const {
    if (!object.is_object()) fail(in + " is not an object");
    for (const auto& item : object.items())
      if (!keys.count(item.key())) fail("unknown key \"" + item.key() + "\" in " + in);
  }
  // The reference points into the parsed document, so it must not outlive the one held in
  // parseFacts().
  const FactsJson& field(const FactsJson& object, const char* key, const std::string& in) const {
    auto it = object.find(key);
    if (it == object.end()) fail(in + " has no \"" + key + "\"");
    return *it;
  }
  double number(const FactsJson& v, const std::string& what) const {
    if (!v.is_number()) fail(what + " is not a number");
    return v.get<double>();
  }
  int pinId(const FactsJson& v, const std::string& what) const {
    // Compared as long long, before the value is narrowed: 4294967296 cut to a 32-bit int would
    // pass as pin 0. A number written 3.0 is no integer to nlohmann-json and is refused.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 65535)
      fail(what + " is not a pin id");
    return v.get<int>();
  }
  std::string text(const FactsJson& v, const std::string& what) const {
    if (!v.is_string()) fail(what + " is not a text");
    return v.get<std::string>();
  }
};

void readOscillator(const FactsReader& r, const FactsJson& o, ModuleFacts& f) {
  r.onlyKeys(o, {"voices", "hzPerUnit", "limitShare", "lowestHz"}, "\"oscillator\"");
  const FactsJson& voices = r.field(o, "voices", "\"oscillator\"");
  if (!voices.is_array() || voices.empty()) r.fail("\"voices\" is not a list of voices");
  for (const auto& v : voices) {
    r.onlyKeys(v, {"output", "frequency"}, "a voice");
    f.voices.push_back({r.pinId(r.field(v, "output", "a voice"), "a voice's output"),
                        r.pinId(r.field(v, "frequency", "a voice"), "a voice's frequency")});
  }
  f.hzPerUnit = r.number(r.field(o, "hzPerUnit", "\"oscillator\""), "\"hzPerUnit\"");
  f.limitShare = r.number(r.field(o, "limitShare", "\"oscillator\""), "\"limitShare\"");
  f.lowestHz = r.number(r.field(o, "lowestHz", "\"oscillator\""), "\"lowestHz\"");
}

void readRanges(const FactsReader& r, const FactsJson& pins, ModuleFacts& f) {
  if (!pins.is_object()) r.fail("\"pins\" is not an object");
  for (const auto& item : pins.items()) {
    long long id = -1;
    // JSON keys are texts, so a pin id used as a key is parsed here and held to the same 0 to
    // 65535 as pinId().
    if (!host::parseWholeNumber(item.key(), id) || id < 0 || id > 65535)
      r.fail("\"pins\" has the key \"" + item.key() + "\", which is no pin id");
    std::string in = "pin " + item.key();
    r.onlyKeys(item.value(), {"range"}, in);
    const FactsJson& range = r.field(item.value(), "range", in);
    if (!range.is_array() || range.size() != 2) r.fail(in + ": \"range\" is not [low, high]");
    double lo = r.number(range[0], in + "'s low end"), hi = r.number(range[1], in + "'s high end");
    // Equal ends, such as [5, 5], are refused too.
    if (!(lo < hi)) r.fail(in + ": the range's low end is not below its high end");
    f.ranges[static_cast<int>(id)] = {lo, hi};
  }
}

void readLoader(const FactsReader& r, const FactsJson& l, ModuleFacts& f) {
  r.onlyKeys(l, {"extension", "reads", "pins"}, "\"loader\"");
  LoaderFacts loader;
  loader.extension = r.text(r.field(l, "extension", "\"loader\""), "\"extension\"");
  // A dot and at least one more character, with no second dot, slash, backslash or space after it:
  // ".scl" passes, while "scl", "." and ".tar.gz" do not.
  if (loader.extension.size() < 2 || loader.extension[0] != '.' ||
      loader.extension.find_first_of("/\\. ", 1) != std::string::npos)
    r.fail("\"extension\" is not a file extension such as \".scl\"");
  loader.reads = r.text(r.field(l, "reads", "\"loader\""), "\"reads\"");
  const FactsJson& pins = r.field(l, "pins", "\"loader\"");
  std::set<std::string> roles;
  for (const auto& role : loaderRoles)
    if (loader.reads == role.reads) roles.insert(role.role);
  // No row of the table has this `reads`, so the kind of loader is unknown.
  if (roles.empty())
    r.fail("\"reads\" is \"" + loader.reads +
           "\": a loader reads a \"scale\" or a \"keyboard map\"");
  // Refuses keys beyond the roles of this kind, and field() in the loop below refuses a missing
  // one, so exactly the table's roles remain.
  r.onlyKeys(pins, roles, "the loader's \"pins\"");
  for (const auto& role : loaderRoles) {
    if (loader.reads != role.reads) continue;
    const FactsJson& v = r.field(pins, role.role, "the loader's \"pins\"");
    std::string what = "the loader's \"" + std::string(role.role) + "\"";
    if (!role.run) {
      loader.pins[role.role] = r.pinId(v, what);
      continue;
    }
    if (!v.is_array() || v.size() != 2) r.fail(what + " is not a run of pins [first, last]");
    int first = r.pinId(v[0], what), last = r.pinId(v[1], what);
    if (first > last) r.fail(what + " runs backwards");
    std::vector<int>& run = loader.runs[role.role];
    // Both ends belong to the run: [4, 6] gives 4, 5, 6, and [4, 4] one pin.
    for (int id = first; id <= last; ++id)
      run.push_back(id);
  }
  // The two runs are read side by side, one pin of each per key, so their lengths must agree. Both
  // entries exist by now, as the loop above required them.
  if (loader.reads == "keyboard map" &&
      loader.runs["degrees"].size() != loader.runs["mapped"].size())
    r.fail("the loader's \"degrees\" and \"mapped\" are not one pin per key each");
  f.loader = loader;
}

// "pins" of "lv2": an integer input's range, a control pin's unit.
void readLv2(const FactsReader& r, const FactsJson& l, ModuleFacts& f) {
  r.onlyKeys(l, {"class", "pins"}, "\"lv2\"");
  // Both keys are optional. contains() has to come first, since [] on a const JSON object may only
  // be used with a key that is there.
  if (l.contains("class")) {
    f.lv2Class = r.text(l["class"], "\"lv2\"'s \"class\"");
    const auto& known = lv2Classes();
    if (std::find(known.begin(), known.end(), f.lv2Class) == known.end())
      r.fail("\"lv2\"'s \"class\" is \"" + f.lv2Class + "\", which is no LV2 plug-in class");
  }
  if (!l.contains("pins")) return;
  const FactsJson& pins = l["pins"];
  if (!pins.is_object()) r.fail("\"lv2\"'s \"pins\" is not an object");
  for (const auto& item : pins.items()) {
    long long id = -1;
    if (!host::parseWholeNumber(item.key(), id) || id < 0 || id > 65535)
      r.fail("\"lv2\"'s \"pins\" has the key \"" + item.key() + "\", which is no pin id");
    std::string in = "\"lv2\"'s pin " + item.key();
    r.onlyKeys(item.value(), {"range", "unit"}, in);
    // Unlike in readRanges(), the range may be left out, for a pin that has only a unit.
    if (item.value().contains("range")) {
      const FactsJson& range = item.value()["range"];
      if (!range.is_array() || range.size() != 2) r.fail(in + ": \"range\" is not [low, high]");
      double lo = r.number(range[0], in + "'s low end"),
             hi = r.number(range[1], in + "'s high end");
      if (!(lo < hi)) r.fail(in + ": the range's low end is not below its high end");
      f.lv2Ranges[static_cast<int>(id)] = {lo, hi};
    }
    if (item.value().contains("unit")) {
      std::string unit = r.text(item.value()["unit"], in + "'s \"unit\"");
      const auto& known = lv2Units();
      if (std::find(known.begin(), known.end(), unit) == known.end())
        r.fail(in + ": \"unit\" is \"" + unit + "\", which is no LV2 unit");
      f.lv2Units[static_cast<int>(id)] = unit;
    }
  }
}

// What the audition page makes of the module: the inputs it opens with (texts as a patch writes
// them), the unit it shows beside an input's raw value, and the inputs it plays as a button.
void readPage(const FactsReader& r, const FactsJson& page, ModuleFacts& f) {
  r.onlyKeys(page, {"opening", "units", "triggers"}, "\"page\"");
  // Checks the keys of "opening" and "units" in one way; "triggers" is a list of numbers and goes
  // through pinId() instead.
  auto pinKey = [&](const std::string& key, const std::string& in) {
    long long id = -1;
    if (!host::parseWholeNumber(key, id) || id < 0 || id > 65535)
      r.fail(in + " has the key \"" + key + "\", which is no pin id");
    return static_cast<int>(id);
  };
  if (page.contains("opening")) {
    const FactsJson& opening = page["opening"];
    if (!opening.is_object()) r.fail("\"opening\" is not an object");
    for (const auto& item : opening.items())
      f.opening[pinKey(item.key(), "\"opening\"")] =
          r.text(item.value(), "the opening value of pin " + item.key());
  }
  if (page.contains("units")) {
    const FactsJson& units = page["units"];
    if (!units.is_object()) r.fail("\"units\" is not an object");
    for (const auto& item : units.items()) {
      std::string in = "the unit of pin " + item.key();
      int id = pinKey(item.key(), "\"units\"");
      r.onlyKeys(item.value(), {"unit", "scale"}, in);
      double scale = r.number(r.field(item.value(), "scale", in), in + "'s scale");
      // Zero is refused as well as a negative scale.
      if (!(scale > 0)) r.fail(in + ": the scale is not above 0");
      f.units[id] = {r.text(r.field(item.value(), "unit", in), in), scale};
    }
  }
  if (page.contains("triggers")) {
    const FactsJson& triggers = page["triggers"];
    if (!triggers.is_array()) r.fail("\"triggers\" is not a list of pins");
    for (const auto& t : triggers)
      f.triggers.push_back(r.pinId(t, "a trigger"));
  }
}

// The pin with this id, null when there is none.
const host::PinInfo* factsPin(const host::Description& d, int id) {
  // The pointer leads into d.pins and holds only while the description lives unchanged.
  for (const auto& p : d.pins)
    if (p.id == id) return &p;
  return nullptr;
}

} // namespace

// -1 stands for a role the loader does not have. It cannot be mistaken for a pin, since parsed ids
// start at 0.
int LoaderFacts::pin(const std::string& role) const {
  auto it = pins.find(role);
  return it == pins.end() ? -1 : it->second;
}

const std::vector<int>& LoaderFacts::run(const std::string& role) const {
  // Static, so that the reference returned for an unknown role stays valid; a loop over it does
  // nothing.
  static const std::vector<int> none;
  auto it = runs.find(role);
  return it == runs.end() ? none : it->second;
}

ModuleFacts parseFacts(const std::string& deliverable, const std::string& id,
                       const std::string& text) {
  FactsReader r{"the facts of " + deliverable};
  // With `false` the parser gives a discarded value instead of throwing, so that bad JSON is
  // reported through fail() with the module's name.
  FactsJson j = FactsJson::parse(text, nullptr, false);
  if (j.is_discarded()) r.fail("facts.json is not valid JSON");
  r.onlyKeys(j, {"oscillator", "sleep", "silentWhy", "pins", "loader", "lv2", "page"},
             "facts.json");
  ModuleFacts f;
  f.deliverable = deliverable;
  f.id = id;
  // Each section may be absent, and its fields then keep the values a new ModuleFacts has. The
  // sections do not depend on each other's order.
  if (j.contains("oscillator")) readOscillator(r, j["oscillator"], f);
  if (j.contains("sleep")) {
    const FactsJson& s = j["sleep"];
    r.onlyKeys(s, {"pin", "awake"}, "\"sleep\"");
    f.sleepPin = r.pinId(r.field(s, "pin", "\"sleep\""), "the sleep pin");
    f.awake = r.text(r.field(s, "awake", "\"sleep\""), "\"awake\"");
  }
  if (j.contains("silentWhy")) f.silentWhy = r.text(j["silentWhy"], "\"silentWhy\"");
  if (j.contains("pins")) readRanges(r, j["pins"], f);
  if (j.contains("loader")) readLoader(r, j["loader"], f);
  if (j.contains("lv2")) readLv2(r, j["lv2"], f);
  if (j.contains("page")) readPage(r, j["page"], f);
  return f;
}

// An empty list means that the pins named in the facts fit the description. Unlike parseFacts(),
// it goes on after a problem, so that one run shows them all.
std::vector<std::string> checkFacts(const ModuleFacts& f, const host::Description& d) {
  std::vector<std::string> problems;
  // Adds at most one problem a call: the datatype is looked at only when the pin exists and is an
  // input.
  auto input = [&](int id, const std::string& what, Datatype datatype) {
    const host::PinInfo* p = factsPin(d, id);
    if (!p || !isInput(*p))
      problems.push_back(what + ": pin " + std::to_string(id) + " is no input");
    else if (p->datatype != datatype)
      problems.push_back(what + ": pin " + std::to_string(id) + " is no " + host::word(datatype) +
                         " pin");
  };
  for (const auto& v : f.voices) {
    const host::PinInfo* out = factsPin(d, v.output);
    if (!out || !isOutput(*out) || !isAudio(*out))
      problems.push_back("a voice's output: pin " + std::to_string(v.output) +
                         " is no audio output");
    input(v.frequency, "a voice's frequency", Datatype::Float);
  }
  // A negative sleepPin means that the facts name none.
  if (f.sleepPin >= 0) input(f.sleepPin, "the sleep pin", Datatype::Float);
  for (const auto& r : f.ranges)
    input(r.first, "a slider range", Datatype::Float);
  // LV2 ranges belong to Int inputs and slider ranges to Float inputs, so one pin cannot pass with
  // both.
  for (const auto& r : f.lv2Ranges)
    input(r.first, "an LV2 range", Datatype::Int);
  for (const auto& u : f.lv2Units) {
    const host::PinInfo* p = factsPin(d, u.first);
    // Outputs may have a unit too, so the direction is not tested; only audio and String pins are
    // refused.
    if (!p || isAudio(*p) || p->datatype == Datatype::String)
      problems.push_back("an LV2 unit: pin " + std::to_string(u.first) + " is no control pin");
  }
  for (const auto& o : f.opening) {
    const host::PinInfo* p = factsPin(d, o.first);
    // The datatype is left open, since opening values are kept as texts.
    if (!p || !isInput(*p))
      problems.push_back("an opening value: pin " + std::to_string(o.first) + " is no input");
  }
  for (const auto& u : f.units)
    input(u.first, "a unit", Datatype::Float);
  for (int id : f.triggers)
    input(id, "a trigger", Datatype::Float);
  if (f.loader) {
    if (!d.hasGui) problems.push_back("a loader without a GUI side");
    // Only the rows of this loader's kind count. A role that is missing gives pin -1, which is
    // reported as no input.
    for (const auto& role : loaderRoles) {
      if (f.loader->reads != role.reads) continue;
      std::string what = "the loader's \"" + std::string(role.role) + "\"";
      if (role.run)
        for (int id : f.loader->run(role.role))
          input(id, what, role.datatype);
      else
        input(f.loader->pin(role.role), what, role.datatype);
    }
  }
  return problems;
}

// The names readLv2() accepts for "class", found by exact comparison, so their order does not
// matter.
const std::vector<std::string>& lv2Classes() {
  static const std::vector<std::string> all = {
      "GeneratorPlugin",  "InstrumentPlugin", "OscillatorPlugin", "UtilityPlugin",
      "ConverterPlugin",  "AnalyserPlugin",   "MixerPlugin",      "FunctionPlugin",
      "DistortionPlugin", "WaveshaperPlugin", "DynamicsPlugin",   "AmplifierPlugin",
      "FilterPlugin",     "DelayPlugin",      "ModulatorPlugin",  "SimulatorPlugin",
      "SpatialPlugin",    "SpectralPlugin",   "EnvelopePlugin"};
  return all;
}

// The names accepted for "unit". Case counts: "hz" passes and "Hz" is refused.
const std::vector<std::string>& lv2Units() {
  static const std::vector<std::string> all = {
      "bar",   "beat", "bpm",  "cent", "cm",  "coef", "db",  "degree",
      "frame", "hz",   "inch", "khz",  "km",  "m",    "mhz", "midiNote",
      "mile",  "min",  "mm",   "ms",   "oct", "pc",   "s",   "semitone12TET"};
  return all;
}

const std::vector<ModuleFacts>& allFacts() {
  // Filled on the first call, and by one thread only. When a text is faulty, parseFacts() throws
  // out of that call and nothing is kept, so a single bad text makes moduleFacts() fail for every
  // id, and the next call parses again.
  static const std::vector<ModuleFacts> all = [] {
    std::vector<ModuleFacts> v;
    for (const auto& t : factsTexts())
      v.push_back(parseFacts(t.deliverable, t.id, t.text));
    return v;
  }();
  return all;
}

const ModuleFacts* moduleFacts(const std::string& id) {
  // The first entry with this id is taken, and null means that there are no facts for it. The list
  // does not change once built.
  for (const auto& f : allFacts())
    if (id == f.id) return &f;
  return nullptr;
}

const Voice* voiceOf(const ModuleFacts& f, int outputPin) {
  // The result points into f.voices, so `f` must outlive it; null means that no voice has this
  // output.
  for (const auto& v : f.voices)
    if (v.output == outputPin) return &v;
  return nullptr;
}

} // namespace tessel::cli
