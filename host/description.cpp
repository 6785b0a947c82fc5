#include "description.h"

#include <tinyxml2.h>

#include <set>
#include <stdexcept>

namespace tessel::host {

namespace {

std::vector<std::string> attributeNames(const tinyxml2::XMLElement* e) {
  std::vector<std::string> names;
  for (auto* a = e->FirstAttribute(); a; a = a->Next())
    names.push_back(a->Name());
  return names;
}

std::string attr(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

int intAttr(const tinyxml2::XMLElement* e, const char* name) {
  int v = -1;
  if (e->QueryIntAttribute(name, &v) != tinyxml2::XML_SUCCESS) return -1;
  return v;
}

// The attributes must be `required` in that order, then any of `optional` in that order.
void checkOrder(const tinyxml2::XMLElement* e, const std::vector<std::string>& required,
                const std::vector<std::string>& optional, const std::string& where,
                std::vector<std::string>& problems) {
  std::vector<std::string> names = attributeNames(e);
  std::size_t i = 0;
  for (const auto& r : required) {
    if (i >= names.size() || names[i] != r) {
      problems.push_back(where + ": attribute \"" + r + "\" missing or out of order");
      return;
    }
    ++i;
  }
  std::size_t o = 0;
  for (; i < names.size(); ++i) {
    while (o < optional.size() && optional[o] != names[i])
      ++o;
    if (o == optional.size()) {
      problems.push_back(where + ": unexpected or misplaced attribute \"" + names[i] + "\"");
      return;
    }
    ++o;
  }
}

const tinyxml2::XMLElement* pluginOf(const tinyxml2::XMLDocument& doc) {
  const auto* root = doc.RootElement();
  if (!root || std::string(root->Name()) != "PluginList")
    throw std::runtime_error("root element is not PluginList");
  const auto* plugin = root->FirstChildElement("Plugin");
  if (!plugin) throw std::runtime_error("no Plugin element");
  return plugin;
}

void parse(tinyxml2::XMLDocument& doc, const std::string& bytes) {
  if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
    throw std::runtime_error(std::string("not well-formed XML: ") + doc.ErrorStr());
}

} // namespace

Description parseDescription(const std::string& bytes) {
  tinyxml2::XMLDocument doc;
  parse(doc, bytes);
  const auto* plugin = pluginOf(doc);
  Description d;
  d.bytes = bytes;
  d.id = attr(plugin, "id");
  d.name = attr(plugin, "name");
  d.category = attr(plugin, "category");
  d.helpUrl = attr(plugin, "helpUrl");
  if (const auto* params = plugin->FirstChildElement("Parameters")) {
    for (auto* p = params->FirstChildElement("Parameter"); p;
         p = p->NextSiblingElement("Parameter"))
      d.parameters.push_back({intAttr(p, "id"), attr(p, "name"), attr(p, "direction"),
                              attr(p, "datatype"), attr(p, "isFilename") == "true"});
  }
  const auto* gui = plugin->FirstChildElement("GUI");
  const auto* audio = plugin->FirstChildElement("Audio");
  d.hasGui = gui != nullptr;
  d.hasAudio = audio != nullptr;
  if (const auto* section = gui ? gui : audio) {
    for (auto* p = section->FirstChildElement("Pin"); p; p = p->NextSiblingElement("Pin")) {
      PinInfo pin;
      pin.id = intAttr(p, "id");
      pin.name = attr(p, "name");
      pin.direction = attr(p, "direction");
      pin.datatype = attr(p, "datatype");
      pin.rate = attr(p, "rate");
      pin.hasDefault = p->Attribute("default") != nullptr;
      pin.defaultValue = attr(p, "default");
      pin.metadata = attr(p, "metadata");
      pin.isFilename = attr(p, "isFilename") == "true";
      pin.isPrivate = attr(p, "private") == "true";
      if (p->Attribute("parameterId")) pin.parameterId = intAttr(p, "parameterId");
      d.pins.push_back(pin);
    }
  }
  return d;
}

std::vector<std::string> checkDescription(const std::string& bytes) {
  std::vector<std::string> problems = checkDescriptionBytes(bytes);
  tinyxml2::XMLDocument doc;
  try {
    parse(doc, bytes);
    pluginOf(doc);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
    return problems;
  }
  const auto* root = doc.RootElement();
  const auto* plugin = root->FirstChildElement();
  if (plugin->NextSiblingElement()) problems.push_back("PluginList holds more than one element");
  checkOrder(plugin, {"id", "name", "category", "helpUrl"}, {}, "Plugin", problems);
  std::string id = attr(plugin, "id"), name = attr(plugin, "name");
  if (id.rfind("QEL ", 0) != 0) problems.push_back("identifier does not begin with \"QEL \"");
  if (name.rfind(id + " (", 0) != 0 || name.back() != ')')
    problems.push_back("display name is not the identifier and a version in parentheses");
  if (attr(plugin, "category") != "Tessel") problems.push_back("category is not \"Tessel\"");
  if (attr(plugin, "helpUrl") != "page_not_found.htm")
    problems.push_back("helpUrl is not \"page_not_found.htm\"");

  const std::vector<std::string> order = {"Parameters", "GUI", "Audio"};
  std::size_t at = 0;
  int sections = 0;
  for (auto* s = plugin->FirstChildElement(); s; s = s->NextSiblingElement()) {
    std::string n = s->Name();
    while (at < order.size() && order[at] != n)
      ++at;
    if (at == order.size()) {
      problems.push_back("unexpected or misplaced element <" + n + "> in Plugin");
      break;
    }
    ++at;
    if (n == "Parameters") {
      int next = 0;
      for (auto* p = s->FirstChildElement(); p; p = p->NextSiblingElement(), ++next) {
        std::string where = "Parameter " + std::to_string(next);
        if (std::string(p->Name()) != "Parameter") problems.push_back(where + ": not a Parameter");
        checkOrder(p, {"id", "name", "direction", "datatype"}, {"isFilename"}, where, problems);
        if (intAttr(p, "id") != next) problems.push_back(where + ": id out of sequence");
      }
      continue;
    }
    ++sections;
    const std::set<std::string> datatypes = {"float", "int", "bool", "string", "enum"};
    int next = 0;
    for (auto* p = s->FirstChildElement(); p; p = p->NextSiblingElement(), ++next) {
      std::string where = n + " pin " + std::to_string(next);
      if (std::string(p->Name()) != "Pin") problems.push_back(where + ": not a Pin");
      checkOrder(p, {"id", "name", "direction", "datatype"},
                 {"rate", "default", "metadata", "isFilename", "parameterId", "private"}, where,
                 problems);
      if (intAttr(p, "id") != next) problems.push_back(where + ": id out of sequence");
      std::string dir = attr(p, "direction"), type = attr(p, "datatype");
      if (dir != "in" && dir != "out") problems.push_back(where + ": direction \"" + dir + "\"");
      if (!datatypes.count(type)) problems.push_back(where + ": datatype \"" + type + "\"");
      if (p->Attribute("rate") && (attr(p, "rate") != "audio" || type != "float" || n != "Audio"))
        problems.push_back(where + ": rate must be \"audio\" on a float pin of the Audio section");
      if (p->Attribute("metadata") && type != "enum")
        problems.push_back(where + ": metadata on a pin that is not an enum");
      for (const char* flag : {"isFilename", "private"})
        if (p->Attribute(flag) && attr(p, flag) != "true")
          problems.push_back(where + ": " + flag + " is not \"true\"");
      if (type == "string" && n != "GUI")
        problems.push_back(where + ": string pin on the audio side");
    }
  }
  if (sections != 1) problems.push_back("needs exactly one of the GUI and Audio sections");
  return problems;
}

} // namespace tessel::host
