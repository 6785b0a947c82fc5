/*
 * Turns the XML of a module description into a Description, and separately lists the rules that
 * the XML breaks. Parsing is lenient: an unknown word is kept as written and a bad id becomes -1,
 * while XML that cannot be parsed or lacks the expected root and Plugin elements throws. The
 * content check walks the element tree itself but reads pins through the same helpers, and it
 * collects problems as text instead of throwing. The pin lookups return pointers into the
 * Description they are given, so it must outlive them and its pin list must not change meanwhile.
 */
#include "description.h"
#include "pin_value.h"
#include "xml.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

namespace tessel::host {

namespace {

// A missing attribute and an empty one both read as "". Code that must tell them apart asks
// e.attribute() for null instead.
std::string attr(const xml::Element& e, const char* name) {
  const std::string* v = e.attribute(name);
  return v ? *v : std::string();
}

} // namespace

const char* word(Datatype datatype) { return datatypeInfo(datatype).word; }

const char* word(Direction direction) {
  switch (direction) {
  case Direction::In:
    return "in";
  case Direction::Out:
    return "out";
  case Direction::Unknown:
    break;
  }
  return "";
}

std::string datatypeText(const PinInfo& p) {
  return p.datatype == Datatype::Unknown ? p.unknownDatatype : word(p.datatype);
}
std::string directionText(const PinInfo& p) {
  return p.direction == Direction::Unknown ? p.unknownDirection : word(p.direction);
}
std::string datatypeText(const ParameterInfo& p) {
  return p.datatype == Datatype::Unknown ? p.unknownDatatype : word(p.datatype);
}
std::string directionText(const ParameterInfo& p) {
  return p.direction == Direction::Unknown ? p.unknownDirection : word(p.direction);
}

// Audio rate outranks the datatype, so two audio pins of one direction match whatever their
// datatypes. An unknown rate does not count as audio and leaves the datatype to decide.
bool sameKind(const PinInfo& a, const PinInfo& b) {
  // As a guide's rows show them: "audio", or the datatype's word.
  auto type = [](const PinInfo& p) {
    return p.audioRate() ? std::string("audio") : datatypeText(p);
  };
  return directionText(a) == directionText(b) && type(a) == type(b);
}

// strtoll skips leading white space, so that is refused first. errno is cleared because strtoll
// sets it on overflow but does not reset it on success. The end test refuses "12x", and also a
// lone "-", where nothing is converted. A failed call may still have changed out.
bool parseWholeNumber(const std::string& s, long long& out) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

namespace {

// Gives -1 for an id that is missing, malformed, negative or above INT_MAX; a valid id is never
// negative, so the two cannot be confused.
int idAttr(const xml::Element& e) {
  long long v = -1;
  if (!parseWholeNumber(attr(e, "id"), v) || v < 0 || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

// The attributes must be `required` in that order, then any of `optional` in that order.
void checkOrder(const xml::Element& e, const std::vector<std::string>& required,
                const std::vector<std::string>& optional, const std::string& where,
                std::vector<std::string>& problems) {
  std::size_t i = 0;
  for (const auto& r : required) {
    if (i >= e.attributes.size() || e.attributes[i].first != r) {
      problems.push_back(where + ": attribute \"" + r + "\" missing or out of order");
      // Stops at the first problem, since one missing attribute shifts the rest and would have
      // each of them reported too.
      return;
    }
    ++i;
  }
  std::size_t o = 0;
  for (; i < e.attributes.size(); ++i) {
    // The position in optional only moves forward, which is what enforces the order. With {"rate",
    // "default"}, finding default first moves past both names, so a later rate reaches the end and
    // is reported, as a repeated default would be.
    while (o < optional.size() && optional[o] != e.attributes[i].first)
      ++o;
    if (o == optional.size()) {
      problems.push_back(where + ": unexpected or misplaced attribute \"" + e.attributes[i].first +
                         "\"");
      return;
    }
    ++o;
  }
}

// The result refers into doc, so the document must stay alive while it is used.
const xml::Element& pluginOf(const xml::Document& doc) {
  if (doc.root->name != "PluginList") throw std::runtime_error("root element is not PluginList");
  const xml::Element* plugin = doc.root->child("Plugin");
  if (!plugin) throw std::runtime_error("no Plugin element");
  return *plugin;
}

xml::Document parseXml(const std::string& bytes) {
  try {
    return xml::parse(bytes);
  } catch (const xml::ParseError& e) {
    // Rethrown as a plain runtime_error, so a caller meets one kind of failure for bad XML and for
    // a wrong root element.
    throw std::runtime_error(std::string("not well-formed XML: ") + e.what());
  }
}

// The enumerator of a word, and the word kept where it is none of the known ones.
Direction readDirection(const std::string& w, std::string& unknown) {
  for (Direction d : {Direction::In, Direction::Out})
    if (w == word(d)) return d;
  unknown = w;
  return Direction::Unknown;
}

Datatype readDatatype(const std::string& w, std::string& unknown) {
  Datatype d = datatypeOf(w);
  if (d == Datatype::Unknown) unknown = w;
  return d;
}

// No attribute is a control-rate pin; "audio" the one other rate.
Rate rateOf(const xml::Element& p) {
  const std::string* r = p.attribute("rate");
  // Only absence means control rate; an empty rate attribute is Unknown and gets reported by
  // checkPin.
  if (!r) return Rate::Control;
  return *r == "audio" ? Rate::Audio : Rate::Unknown;
}

PinInfo pinOf(const xml::Element& p) {
  PinInfo pin;
  pin.id = idAttr(p);
  pin.name = attr(p, "name");
  pin.direction = readDirection(attr(p, "direction"), pin.unknownDirection);
  pin.datatype = readDatatype(attr(p, "datatype"), pin.unknownDatatype);
  pin.rate = rateOf(p);
  // Kept apart from the value because default="" is a default, while no attribute at all is none.
  pin.hasDefault = p.attribute("default") != nullptr;
  pin.defaultValue = attr(p, "default");
  pin.metadata = attr(p, "metadata");
  pin.isFilename = attr(p, "isFilename") == "true";
  pin.isPrivate = attr(p, "private") == "true";
  long long v = -1;
  if (p.attribute("parameterId"))
    pin.parameterId = parseWholeNumber(attr(p, "parameterId"), v) && v >= 0 && v <= INT_MAX
                          ? static_cast<int>(v)
                          : -1;
  return pin;
}

ParameterInfo parameterOf(const xml::Element& p) {
  ParameterInfo par;
  par.id = idAttr(p);
  par.name = attr(p, "name");
  par.direction = readDirection(attr(p, "direction"), par.unknownDirection);
  par.datatype = readDatatype(attr(p, "datatype"), par.unknownDatatype);
  par.isFilename = attr(p, "isFilename") == "true";
  return par;
}

// Checks one child of a GUI or Audio section. expectedId is its position there, counted from 0;
// messages use it because the id as written may be wrong or missing.
void checkPin(const xml::Element& p, const std::string& section, int expectedId,
              const std::set<int>& parameterIds, std::vector<std::string>& problems) {
  std::string where = section + " pin " + std::to_string(expectedId);
  if (p.name != "Pin") {
    problems.push_back(where + ": <" + p.name + "> where a Pin belongs");
    return;
  }
  checkOrder(p, {"id", "name", "direction", "datatype"},
             {"rate", "default", "metadata", "isFilename", "parameterId", "private"}, where,
             problems);
  PinInfo pin = pinOf(p);
  if (pin.id != expectedId)
    problems.push_back(where + ": id \"" + attr(p, "id") + "\" out of sequence");
  if (pin.direction == Direction::Unknown)
    problems.push_back(where + ": direction \"" + pin.unknownDirection + "\"");
  if (pin.datatype == Datatype::Unknown)
    problems.push_back(where + ": datatype \"" + pin.unknownDatatype + "\"");
  // Control rate passes anywhere. Audio passes only on a float pin of the Audio section, and an
  // unknown rate passes nowhere.
  if (pin.rate != Rate::Control &&
      (pin.rate != Rate::Audio || pin.datatype != Datatype::Float || section != "Audio"))
    problems.push_back(where + ": rate must be \"audio\" on a float pin of the Audio section");
  if (pin.datatype == Datatype::String && section != "GUI")
    problems.push_back(where + ": string pin outside the GUI section");
  if (pin.datatype == Datatype::Enum && section != "Audio")
    problems.push_back(where + ": enum pin outside the Audio section");
  // Only "true" is accepted. A flag written as "false" is reported, though pinOf reads it as
  // unset.
  for (const char* flag : {"isFilename", "private"})
    if (p.attribute(flag) && attr(p, flag) != "true")
      problems.push_back(where + ": " + flag + " is not \"true\"");
  if (pin.isFilename && pin.datatype != Datatype::String)
    problems.push_back(where + ": isFilename on a pin that is not a string");
  // Tests presence, not text, so an enum pin with metadata="" is reported as a malformed list:
  // choices() gives nothing for it.
  if (p.attribute("metadata")) {
    if (pin.datatype != Datatype::Enum)
      problems.push_back(where + ": metadata on a pin that is not an enum");
    else if (choices(pin).empty())
      problems.push_back(where + ": metadata is not a list of Label=value pairs");
  } else if (pin.datatype == Datatype::Enum) {
    problems.push_back(where + ": enum pin without metadata");
  }
  if (p.attribute("parameterId")) {
    if (section != "GUI") problems.push_back(where + ": parameterId outside the GUI section");
    // The attribute is present here, so pinOf has set parameterId; the fallback -2 is a value
    // idAttr never gives a parameter.
    if (!parameterIds.count(pin.parameterId.value_or(-2)))
      problems.push_back(where + ": parameterId names no parameter");
  }
  // A pin whose direction is unknown is not an output, so its default is still checked against its
  // datatype.
  if (pin.hasDefault) {
    if (isOutput(pin))
      problems.push_back(where + ": default on an output");
    else if (!parseValue(pin, pin.defaultValue))
      problems.push_back(where + ": default \"" + pin.defaultValue + "\" is not a " +
                         datatypeText(pin));
  }
}

// Copies what is there without judging it. When both sections exist, both flags are set but the
// pins come from GUI alone. Children with other element names are skipped.
Description describe(const xml::Element& plugin, const std::string& bytes) {
  Description d;
  d.bytes = bytes;
  d.id = attr(plugin, "id");
  d.name = attr(plugin, "name");
  d.category = attr(plugin, "category");
  d.helpUrl = attr(plugin, "helpUrl");
  if (const xml::Element* params = plugin.child("Parameters"))
    for (const auto& p : params->children)
      if (p->name == "Parameter") d.parameters.push_back(parameterOf(*p));
  const xml::Element* gui = plugin.child("GUI");
  const xml::Element* audio = plugin.child("Audio");
  d.hasGui = gui != nullptr;
  d.hasAudio = audio != nullptr;
  if (const xml::Element* section = gui ? gui : audio)
    for (const auto& p : section->children)
      if (p->name == "Pin") d.pins.push_back(pinOf(*p));
  return d;
}

} // namespace

Description parseDescription(const std::string& bytes) {
  const xml::Document doc = parseXml(bytes);
  return describe(pluginOf(doc), bytes);
}

std::vector<std::string> checkDescriptionContent(const std::string& bytes) {
  std::vector<std::string> problems;
  xml::Document doc;
  try {
    doc = parseXml(bytes);
    // Called only for its exception. The reference is taken again after the try block, because a
    // reference cannot be declared first and bound later.
    pluginOf(doc);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
    return problems;
  }
  const xml::Element& plugin = pluginOf(doc);
  if (doc.root->children.size() != 1) problems.push_back("PluginList holds more than one element");
  if (!doc.root->attributes.empty()) problems.push_back("PluginList has attributes");
  checkOrder(plugin, {"id", "name", "category", "helpUrl"}, {}, "Plugin", problems);
  std::string id = attr(plugin, "id"), name = attr(plugin, "name");
  // rfind with position 0 is a prefix test. The prefix is 4 characters long, so a size of 5 leaves
  // at least one for the word.
  if (id.rfind("QEL ", 0) != 0 || id.size() < 5)
    problems.push_back("identifier does not begin with \"QEL \" and a word");
  // For "QEL Gain" this accepts "QEL Gain (1.0)". back() needs a non-empty name, which the prefix
  // test before it ensures.
  if (name.rfind(id + " (", 0) != 0 || name.back() != ')')
    problems.push_back("display name is not the identifier and a version in parentheses");
  if (attr(plugin, "category") != "Tessel") problems.push_back("category is not \"Tessel\"");
  if (attr(plugin, "helpUrl") != "page_not_found.htm")
    problems.push_back("helpUrl is not \"page_not_found.htm\"");

  // Looked up once per pin: a set keeps a description with many of both from going quadratic.
  std::set<int> parameterIds;
  for (const auto& par : describe(plugin, bytes).parameters)
    parameterIds.insert(par.id);
  const std::vector<std::string> order = {"Parameters", "GUI", "Audio"};
  std::size_t at = 0;
  int sections = 0;
  for (const auto& s : plugin.children) {
    // As in checkOrder, the position only advances: after GUI it stands at Audio, so a later
    // Parameters or second GUI runs to the end and is reported.
    while (at < order.size() && order[at] != s->name)
      ++at;
    if (at == order.size()) {
      problems.push_back("unexpected or misplaced element <" + s->name + "> in Plugin");
      // Nothing could match from here on, so going on would report each remaining element as well.
      break;
    }
    ++at;
    if (s->name == "Parameters") {
      int next = 0;
      for (const auto& p : s->children) {
        std::string where = "Parameter " + std::to_string(next);
        if (p->name != "Parameter") problems.push_back(where + ": <" + p->name + "> in Parameters");
        checkOrder(*p, {"id", "name", "direction", "datatype"}, {"isFilename"}, where, problems);
        if (idAttr(*p) != next) problems.push_back(where + ": id out of sequence");
        if (attr(*p, "direction") != "out")
          problems.push_back(where + ": direction is not \"out\"");
        if (p->attribute("isFilename") && attr(*p, "isFilename") != "true")
          problems.push_back(where + ": isFilename is not \"true\"");
        ++next;
      }
      continue;
    }
    ++sections;
    int next = 0;
    for (const auto& p : s->children)
      checkPin(*p, s->name, next++, parameterIds, problems);
  }
  // GUI followed by Audio passes the order test, so only this count catches a module with both, or
  // with neither.
  if (sections != 1) problems.push_back("needs exactly one of the GUI and Audio sections");
  return problems;
}

// One bad item empties the whole result, which is how checkPin recognises a malformed list.
// "Sine=0,Triangle=1" gives two choices.
std::vector<Choice> choices(const PinInfo& pin) {
  std::vector<Choice> out;
  const std::string& m = pin.metadata;
  std::size_t start = 0;
  // The <= lets an empty last item be seen, so "Sine=0," is malformed instead of passing as one
  // choice.
  while (start <= m.size()) {
    std::size_t comma = m.find(',', start);
    std::string item =
        m.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Splitting at the last '=' lets a label contain one: "a=b=3" is label "a=b" with value 3.
    std::size_t eq = item.rfind('=');
    long long v = 0;
    // An empty label is refused, and the range is checked before the value is narrowed to 32 bits.
    if (eq == std::string::npos || eq == 0 || !parseWholeNumber(item.substr(eq + 1), v) ||
        v < INT_MIN || v > INT_MAX)
      return {};
    out.push_back({item.substr(0, eq), static_cast<std::int32_t>(v)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

const PinInfo* findPin(const Description& d, const std::string& idOrName, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  long long id = -1;
  // Text that reads as a number is only ever an id, so a pin named "3" cannot be found by that
  // name. If ids repeat, the first pin wins.
  if (parseWholeNumber(idOrName, id)) {
    for (const auto& p : d.pins)
      if (p.id == id) return &p;
    return nullptr;
  }
  const PinInfo* found = nullptr;
  for (const auto& p : d.pins) {
    if (p.name != idOrName) continue;
    if (found) {
      if (ambiguous) *ambiguous = true;
      return nullptr;
    }
    found = &p;
  }
  return found;
}

// One pass keeps the first file-name pin, and replaces it only when it has no parameter and a
// later one has. Of A unbound, B bound and C bound, the result is B.
const PinInfo* fileNamePin(const Description& d) {
  const PinInfo* found = nullptr;
  for (const auto& p : d.pins)
    if (p.datatype == Datatype::String && p.isFilename &&
        (!found || (p.parameterId && !found->parameterId)))
      found = &p;
  return found;
}

std::vector<const PinInfo*> triggerPins(const Description& d) {
  std::vector<const PinInfo*> out;
  for (const auto& p : d.pins)
    if (p.datatype == Datatype::Bool && p.name == "Activate") out.push_back(&p);
  // The fallback runs only when no bool pin is named "Activate"; one such pin keeps the other bool
  // pins out.
  if (out.empty())
    for (const auto& p : d.pins)
      if (p.datatype == Datatype::Bool) out.push_back(&p);
  return out;
}

// The content is checked even when the bytes have problems, so one call reports both kinds, those
// of the bytes first.
std::vector<std::string> checkDescription(const std::string& bytes) {
  std::vector<std::string> problems = checkDescriptionBytes(bytes);
  for (auto& p : checkDescriptionContent(bytes))
    problems.push_back(std::move(p));
  return problems;
}

} // namespace tessel::host
