// tessel_lv2_bundle CATALOG PLUGIN_DIR BUNDLE: the LV2 bundle of a build, written from its
// catalog. Every audio-side deliverable becomes the plug-in urn:tessel:<deliverable>: its file
// is copied into BUNDLE/modules/, its TTL written from its description (pins as ports, defaults)
// and its facts (ranges, units, class), and manifest.ttl lists them all with the bundle's one
// binary. Files of deliverables that are gone are removed. Exit 1 when the catalog cannot be read.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Named in the manifest for each plug-in and kept by the clean-up in run, but not written by this
// program.
constexpr const char* binaryName = "tessel_lv2.so";

// Opens the manifest and every plug-in's file; a vocabulary used in portTtl or pluginTtl must be
// declared here.
const char* prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// A Turtle string in single double quotes cannot hold a raw line end, so newlines are escaped.
// Carriage returns are dropped, which turns CRLF into one \n.
std::string turtleString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out + "\"";
}

// The shortest decimal that reads back as the same float, always with a point.
std::string number(double v) {
  auto f = static_cast<float>(v);
  char buf[64];
  // Nine significant digits are enough to restore any float, so the loop ends with an exact text
  // for finite values.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  std::string s = buf;
  // The 'n' catches nan and inf, which stay as they are. 1 prints as "1" and becomes "1.0"; 20
  // prints as "2e+01" and becomes "2.0e+01" below.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  if (s.find('e') != std::string::npos && s.find('.') == std::string::npos)
    s.insert(s.find('e'), ".0");
  return s;
}

// A port symbol from a pin name: lower case words joined by underscores, a name's second use
// marked with the pin's id.
std::string symbolFor(const std::string& name, int id, std::set<std::string>& taken) {
  // Other characters become one underscore per run, none at the start: "Filter Freq (Hz)" gives
  // filter_freq_hz.
  std::string s;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!s.empty() && s.back() != '_')
      s += '_';
  }
  while (!s.empty() && s.back() == '_')
    s.pop_back();
  // An LV2 symbol may not begin with a digit, so "2nd" becomes pin_2nd. A name with no usable
  // character gives "pin_", which the next line trims to "pin".
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s = "pin_" + s;
  if (s.back() == '_') s.pop_back();
  // The first pin of a name keeps it bare and a later one with id 7 becomes gain_7, so the order
  // of the pins decides the symbols.
  if (taken.count(s)) s += "_" + std::to_string(id);
  taken.insert(s);
  return s;
}

// Looking up a key in a const json inserts nothing, so the pin must have an "initial" entry, if
// only null.
double initialOf(const json& pin) {
  const json& v = pin["initial"];
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  return 0; // a float the catalog keeps as text (nan, inf) has no place in a range
}

// A control input's range: the facts' slider range, or for an integer the facts' LV2 range; else
// a span around the default, as the audition page gives its sliders.
std::pair<double, double> rangeOf(json& facts, const json& pin, double initial) {
  // facts is taken non-const because its lookups create missing keys as null, which then fail the
  // is_array test instead of throwing.
  std::string id = std::to_string(pin["id"].get<int>());
  for (const json* r : {&facts["pins"][id]["range"], &facts["lv2"]["pins"][id]["range"]})
    if (r->is_array() && r->size() == 2) {
      double lo = (*r)[0].get<double>(), hi = (*r)[1].get<double>();
      // Widened to hold the default, which LV2 expects within the limits: a range of 0 to 10 with
      // default 12 becomes 0 to 12.
      return {std::min(lo, initial), std::max(hi, initial)};
    }
  // A default of 3 gives -6 to 6; a default of 0.2 gives -1 to 1, the narrowest span.
  double span = std::max(1.0, 2 * std::fabs(initial));
  return {-span, span};
}

std::string portTtl(json& facts, const json& pin, std::set<std::string>& taken) {
  bool in = pin["direction"] == "in", audio = pin["rate"] == "audio";
  std::string datatype = pin["datatype"];
  std::ostringstream t;
  t << "[\n        a lv2:" << (in ? "InputPort" : "OutputPort")
    << ", lv2:" << (audio ? "AudioPort" : "ControlPort") << " ;\n";
  // The pin id serves as the port index unchanged. LV2 numbers ports from 0 without gaps, so the
  // description's ids have to do the same.
  t << "        lv2:index " << pin["id"].get<int>() << " ;\n";
  t << "        lv2:symbol " << turtleString(symbolFor(pin["name"], pin["id"], taken)) << " ;\n";
  // No separator is written here: each later property brings its own leading " ;", so the block
  // can end after any of them.
  t << "        lv2:name " << turtleString(pin["name"]);
  std::vector<std::string> props;
  if (pin.value("private", false)) props.push_back("pprops:notOnGUI");
  if (!audio) {
    double initial = initialOf(pin);
    std::pair<double, double> range{0, 1};
    if (datatype == "bool") {
      props.push_back("lv2:toggled");
    } else if (datatype == "enum") {
      props.push_back("lv2:integer");
      props.push_back("lv2:enumeration");
      // Starts at the default and stretches over the choices: default 1 with choices 0, 1 and 2
      // gives 0 to 2.
      range = {initial, initial};
      for (const auto& c : pin["choices"]) {
        range.first = std::min(range.first, c["value"].get<double>());
        range.second = std::max(range.second, c["value"].get<double>());
      }
    } else {
      if (datatype == "int") props.push_back("lv2:integer");
      range = rangeOf(facts, pin, initial);
    }
    if (in) t << " ;\n        lv2:default " << number(initial);
    // A float or int output gets no limits, although rangeOf has worked some out for it.
    if (in || datatype == "bool" || datatype == "enum")
      t << " ;\n        lv2:minimum " << number(range.first) << " ;\n        lv2:maximum "
        << number(range.second);
    std::string id = std::to_string(pin["id"].get<int>());
    const json& unit = facts["lv2"]["pins"][id]["unit"];
    // Written unquoted as a term of the units vocabulary, so the fact must hold a valid name from
    // it.
    if (unit.is_string()) t << " ;\n        units:unit units:" << unit.get<std::string>();
    if (datatype == "enum")
      for (const auto& c : pin["choices"])
        t << " ;\n        lv2:scalePoint [ rdfs:label " << turtleString(c["label"])
          << " ; rdf:value " << number(c["value"].get<double>()) << " ]";
  }
  for (const auto& p : props)
    t << " ;\n        lv2:portProperty " << p;
  t << "\n    ]";
  return t.str();
}

std::string pluginTtl(const json& entry) {
  const json& d = entry["description"];
  // A copy, because the lookups below and in portTtl add null entries for missing keys, and the
  // catalog entry is const.
  json facts = entry["facts"];
  std::ostringstream t;
  t << prefixes;
  t << "<urn:tessel:" << entry["name"].get<std::string>() << ">\n    a lv2:Plugin";
  if (facts["lv2"]["class"].is_string()) t << ", lv2:" << facts["lv2"]["class"].get<std::string>();
  t << " ;\n    doap:name " << turtleString(d["name"]) << " ;\n";
  t << "    doap:license <http://opensource.org/licenses/mit> ;\n";
  t << "    lv2:project <urn:tessel> ;\n";
  t << "    lv2:optionalFeature lv2:hardRTCapable ;\n";
  std::string summary = entry["notes"]["summary"];
  if (!summary.empty()) t << "    rdfs:comment " << turtleString(summary) << " ;\n";
  t << "    lv2:port ";
  // Shared by the ports of one plug-in and made afresh for the next, since symbols need to be
  // unique only within a plug-in.
  std::set<std::string> taken;
  bool first = true;
  for (const auto& pin : d["pins"]) {
    t << (first ? "" : " , ") << portTtl(facts, pin, taken);
    first = false;
  }
  t << " .\n";
  return t.str();
}

// Writes beside the target and renames over it, so a failed write leaves the former file whole.
// The inner block closes the stream before the rename.
void write(const fs::path& file, const std::string& text) {
  fs::path part = file;
  part += ".part";
  {
    std::ofstream f(part, std::ios::binary);
    f << text;
    if (!f.flush()) throw std::runtime_error(part.string() + ": cannot be written");
  }
  fs::rename(part, file);
}

int run(const fs::path& catalogFile, const fs::path& plugins, const fs::path& bundle) {
  std::ifstream in(catalogFile);
  if (!in) throw std::runtime_error(catalogFile.string() + ": cannot be read");
  json catalog = json::parse(in);
  fs::create_directories(bundle / "modules");
  std::ostringstream manifest;
  manifest << prefixes << "<urn:tessel>\n    a doap:Project ;\n    doap:name \"Tessel\" .\n\n";
  std::set<std::string> kept = {"manifest.ttl", binaryName};
  std::set<std::string> keptModules;
  for (const auto& entry : catalog["deliverables"]) {
    if (entry["kind"] != "audio") continue;
    std::string name = entry["name"];
    write(bundle / (name + ".ttl"), pluginTtl(entry));
    // A missing module throws here and ends the run; without overwrite_existing, so would a copy
    // left by an earlier build.
    fs::copy_file(plugins / (name + ".so"), bundle / "modules" / (name + ".so"),
                  fs::copy_options::overwrite_existing);
    kept.insert(name + ".ttl");
    keptModules.insert(name + ".so");
    manifest << "<urn:tessel:" << name << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binaryName
             << "> ;\n    rdfs:seeAlso <" << name << ".ttl> .\n\n";
  }
  // Written after the files it points to and before anything is removed, so a failure up to here
  // deletes nothing.
  write(bundle / "manifest.ttl", manifest.str());
  // Only regular files are candidates, which spares the modules folder; that is swept by its own
  // list below.
  for (const auto& f : fs::directory_iterator(bundle))
    if (f.is_regular_file() && !kept.count(f.path().filename().string())) fs::remove(f.path());
  for (const auto& f : fs::directory_iterator(bundle / "modules"))
    if (!keptModules.count(f.path().filename().string())) fs::remove(f.path());
  return 0;
}

} // namespace

// Returns 2 for a wrong argument count and 1 for any standard exception from run, which covers bad
// JSON, values of the wrong type and failed file operations.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tessel_lv2_bundle CATALOG PLUGIN_DIR BUNDLE\n"
                 "  writes the LV2 bundle of the audio-side deliverables CATALOG lists, from their "
                 "files in PLUGIN_DIR, into the folder BUNDLE\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "tessel_lv2_bundle: " << e.what() << "\n";
    return 1;
  }
}
