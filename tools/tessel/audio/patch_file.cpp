/*
 * Turns a patch's JSON text into a PatchPlan, throwing UserError at the first thing that does not
 * fit. The tree is read with bounded nesting, then each object's keys are checked against a fixed
 * list before its fields are read, so a misspelt key is reported rather than lost. Optional fields
 * come back from a shared look-up as null when absent, which leaves the plan's defaults standing.
 * Modules, pin values, connections, changes and outputs keep the order written.
 */
#include "patch_file.h"
#include "json_tree.h"

#include "core/inputs.h"
#include "core/names.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace tessel::cli {

using json = nlohmann::ordered_json;

namespace {

// Deeper than any patch needs, far below what a recursive copy of the tree could take.
constexpr int MAX_DEPTH = 16;

// Quotes a value on one line for a message. Invalid UTF-8 is replaced instead of making dump()
// throw, and 61 bytes or more become the first 57 and "...", 60 in all.
std::string shown(const json& v) {
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

// A missing key gives a reference to one shared null. A null written in the file has the wrong
// type and throws, so callers can read a null result as "absent". Otherwise the reference points
// into `object`, which must outlive it.
const json& field(const json& object, const char* key, const std::string& where, json::value_t type,
                  const char* typeName) {
  static const json none;
  auto it = object.find(key);
  if (it == object.end()) return none;
  // The parser types 48000 as unsigned and 0.5 as float, so asking for a float accepts any number.
  // Asking for unsigned does too, which lets the caller refuse -1 or 1.5 in its own words.
  bool ok = it->type() == type || (type == json::value_t::number_float && it->is_number()) ||
            (type == json::value_t::number_unsigned && it->is_number());
  if (!ok) throw UserError(where + "\"" + key + "\" must be " + typeName + ", not " + shown(*it));
  return *it;
}

std::string text(const json& v, const std::string& what) {
  if (!v.is_string()) throw UserError(what + " must be a text, not " + shown(v));
  return v.get<std::string>();
}

// A number stays one; messages quote it as JSON writes it.
GivenValue given(const json& v, const std::string& what) {
  // Texts and bools leave both number fields empty, so the rack parses them from their text.
  if (v.is_string()) return {v.get<std::string>(), {}, {}};
  if (v.is_boolean()) return {v.get<bool>() ? "true" : "false", {}, {}};
  if (!v.is_number())
    throw UserError(what + " must be a number, a bool or a text, not " + shown(v));
  // 3 gives the text "3", the number 3.0 and the whole 3, while 3.0 leaves `whole` empty.
  GivenValue g{v.dump(), v.get<double>(), {}};
  // Unsigned is tested first because is_number_integer() is true for it as well. Above INT64_MAX
  // `whole` stays empty and only the double remains.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      g.whole = static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    g.whole = v.get<std::int64_t>();
  }
  return g;
}

// Every key an object may hold; another is a misspelling or a mistake, never ignored.
void onlyKeys(const json& object, const std::vector<std::string>& keys, const std::string& where) {
  for (const auto& [key, value] : object.items())
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      throw UserError(where + "unknown key \"" + key + "\"" + suggestion(key, keys));
}

} // namespace

PatchPlan readPatch(const std::string& source, std::optional<double> seconds) {
  json j = readJsonTree(source, MAX_DEPTH);
  if (!j.is_object()) throw UserError("a patch is a JSON object {...}, not " + shown(j));
  onlyKeys(
      j,
      {"title", "rate", "block", "seconds", "seed", "modules", "connections", "changes", "outputs"},
      "");
  PatchPlan p;
  using T = json::value_t;
  if (const json& v = field(j, "rate", "", T::number_float, "a number"); !v.is_null())
    p.settings.rate = requireNumber("\"rate\"", v.get<double>(), MIN_RATE, MAX_RATE);
  // The value passes through a double, so 64 and 64.0 are the same block size.
  if (const json& v = field(j, "block", "", T::number_float, "a number"); !v.is_null())
    p.settings.block = static_cast<int>(requireWhole("\"block\"", v.get<double>(), 1, MAX_BLOCK));
  if (const json& v = field(j, "seconds", "", T::number_float, "a number"); !v.is_null())
    p.settings.seconds = requireNumber("\"seconds\"", v.get<double>(), MIN_SECONDS, MAX_SECONDS);
  // Taken before --seconds replaces it: in a 10 s patch run with 5 s, a change at 8 s is still
  // valid and simply never comes due.
  const double patchSeconds = p.settings.seconds;
  if (seconds) p.settings.seconds = requireNumber("--seconds", *seconds, MIN_SECONDS, MAX_SECONDS);
  // Read as 64-bit unsigned and never through a double, which would lose the low digits of seeds
  // above 2^53.
  if (const json& v = field(j, "seed", "", T::number_unsigned, "a number"); !v.is_null()) {
    if (!v.is_number_unsigned())
      throw UserError("\"seed\" must be a whole number from 0 to 18446744073709551615, not " +
                      shown(v));
    p.settings.seed = v.get<std::uint64_t>();
  }
  if (const json& v = field(j, "title", "", T::string, "a text"); !v.is_null())
    p.title = v.get<std::string>();

  // The reader has already merged keys written twice, so each module name comes up once here, with
  // its last definition.
  const json& modules = field(j, "modules", "", T::object, "an object of modules");
  if (modules.is_null() || modules.empty()) throw UserError("the patch has no \"modules\"");
  for (const auto& [name, m] : modules.items()) {
    std::string where = "module \"" + name + "\": ";
    if (!m.is_object()) throw UserError(where + "must be an object, not " + shown(m));
    onlyKeys(m, {"plugin", "set"}, where);
    PatchPlan::Module module{name, text(field(m, "plugin", where, T::string, "a text"), where), {}};
    if (!m.contains("plugin")) throw UserError(where + "no \"plugin\"");
    const json& sets = field(m, "set", where, T::object, "an object of pin values");
    if (!sets.is_null())
      for (const auto& [pin, v] : sets.items())
        module.sets.emplace_back(pin, given(v, where + "the value of \"" + pin + "\""));
    p.modules.push_back(std::move(module));
  }

  // Only the shape is checked here, two texts each; the "module:pin" strings go into the plan
  // unsplit.
  const json& connections = field(j, "connections", "", T::array, "an array");
  if (!connections.is_null())
    for (const auto& c : connections) {
      if (!c.is_array() || c.size() != 2)
        throw UserError("a connection is [\"from:pin\", \"to:pin\"], not " + shown(c));
      p.connections.emplace_back(text(c[0], "a connection's source"),
                                 text(c[1], "a connection's target"));
    }

  const json& changes = field(j, "changes", "", T::array, "an array");
  if (!changes.is_null())
    for (const auto& c : changes) {
      if (!c.is_object())
        throw UserError("a change is {\"at\": SECONDS, \"pin\": \"module:pin\", \"value\": ...}, "
                        "not " +
                        shown(c));
      onlyKeys(c, {"at", "pin", "value"}, "a change: ");
      // Missing keys must be caught before c["pin"] and c["value"] below, since operator[] on a
      // const object requires the key to exist.
      const json& at = field(c, "at", "a change: ", T::number_float, "a number");
      if (at.is_null() || !c.contains("pin") || !c.contains("value"))
        throw UserError("a change needs \"at\", \"pin\" and \"value\": " + shown(c));
      // Within the patch's own length; --seconds may cut a patch short of its later changes.
      double when = requireNumber("a change's \"at\"", at.get<double>(), 0, patchSeconds);
      // Changes need not be in time order: the rack sorts them by sample, and those at the same
      // sample keep this order.
      p.changes.push_back(
          {when, text(c["pin"], "a change's \"pin\""), given(c["value"], "a change's \"value\"")});
    }

  // An absent or empty array both leave the plan's list empty, and neither is an error here.
  const json& outputs = field(j, "outputs", "", T::array, "an array");
  if (!outputs.is_null())
    for (const auto& o : outputs)
      p.outputs.push_back(text(o, "an output"));
  return p;
}

} // namespace tessel::cli
