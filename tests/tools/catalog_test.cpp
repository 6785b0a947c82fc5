// tessel_catalog, run as the build runs it: every deliverable's entry holds what the host's reader
// makes of the built file (its defaults parsed as the host parses them), the notes as the tool
// reads them and the module's facts; a manifest or a description that would mislead the catalog's
// readers stops it with the reason.
#include "tool_run.h"

#include "core/module_facts.h"
#include "core/module_notes.h"
#include "description.h"
#include "pin_value.h"
#include "utf16.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace tessel;
using test::runProgram;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The folder above this test program's own; the manifest, the plugins and the fixtures are looked
// up relative to it, so the tests don't depend on the working directory.
fs::path buildDir() { return host::executableDir().parent_path(); }

// Binary mode keeps the bytes as written, without newline translation on Windows. A file that
// cannot be opened reads as an empty string, which json::parse then refuses.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The order of the arguments is the tool's own: manifest, plugin folder, output.
test::Ran writeCatalog(const fs::path& manifest, const fs::path& plugins, const fs::path& out) {
  return runProgram(test::buildProgram("tessel_catalog"),
                    {manifest.string(), plugins.string(), out.string()});
}

// The catalog's value of a pin read back as the host reads a written value.
std::vector<std::uint8_t> catalogBytes(const host::PinInfo& p, const json& v) {
  // The JSON value becomes text first, because host::parseValue takes text together with the pin
  // that says how to read it.
  std::string text;
  if (v.is_string())
    text = v.get<std::string>();
  else if (v.is_boolean())
    text = v.get<bool>() ? "true" : "false";
  else if (v.is_number_float()) {
    // Seventeen significant digits bring a double back exactly: 0.1 is written
    // 0.10000000000000001. std::to_string would keep six decimals and turn 1e-7 into 0.000000.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v.get<double>());
    text = buf;
  } else
    text = std::to_string(v.get<long long>());
  auto parsed = host::parseValue(p, text);
  // A text the host refuses gives two marker bytes, so the caller's comparison reports a mismatch
  // instead of reading an empty result.
  return parsed ? parsed->bytes() : std::vector<std::uint8_t>{0xde, 0xad};
}

// Checks with EXPECT throughout, so one run shows all the differences of a pin; the label tells
// which module and pin they belong to.
void expectPin(const host::Description& d, const host::PinInfo& p, const json& j) {
  std::string where = d.id + " pin " + std::to_string(p.id);
  EXPECT_EQ(p.id, j["id"]) << where;
  EXPECT_EQ(p.name, j["name"]) << where;
  EXPECT_EQ(host::directionText(p), j["direction"]) << where;
  EXPECT_EQ(host::datatypeText(p), j["datatype"]) << where;
  EXPECT_EQ(host::isAudio(p) ? "audio" : "control", j["rate"]) << where;
  // A pin without a default must lack the key altogether; an empty "default" would fail here.
  EXPECT_EQ(p.hasDefault, j.contains("default")) << where;
  if (p.hasDefault) {
    EXPECT_EQ(p.defaultValue, j["default"]) << where;
  }
  // What the host holds before anything is set, bit for bit.
  EXPECT_EQ(host::defaultValue(p).bytes(), catalogBytes(p, j["initial"])) << where;
  // Without metadata both sides become null, so the key must be missing or null. Metadata that
  // yields no choices still expects an empty array, which is not equal to null.
  json choices = json::array();
  for (const auto& c : host::choices(p))
    choices.push_back({{"label", c.label}, {"value", c.value}});
  EXPECT_EQ(p.metadata.empty() ? json() : choices, j.contains("choices") ? j["choices"] : json())
      << where;
  // A flag left out counts as false, so the catalog may omit it or write it out.
  EXPECT_EQ(p.isFilename, j.value("isFilename", false)) << where;
  EXPECT_EQ(p.isPrivate, j.value("private", false)) << where;
  // -2 stands for "no parameter" on both sides of the comparison.
  EXPECT_EQ(p.parameterId.value_or(-2), j.value("parameterId", -2)) << where;
}

// Reads the built file anew through the host and compares the entry with that. A failed ASSERT
// leaves only this function, so the caller goes on to the next deliverable.
void expectEntry(const test::Deliverable& row, const json& e) {
  EXPECT_EQ(row.name, e["name"]);
  EXPECT_EQ(row.kind, e["kind"]);
  EXPECT_EQ(row.checked, e["checked"]);
  std::string bytes = host::readDescriptionBytes(test::plugin(row.name).string());
  EXPECT_EQ(bytes, e["xml"]) << row.name;
  host::Description d = host::parseDescription(bytes);
  const json& jd = e["description"];
  EXPECT_EQ(d.id, jd["id"]);
  EXPECT_EQ(d.name, jd["name"]);
  EXPECT_EQ(d.category, jd["category"]);
  EXPECT_EQ(d.helpUrl, jd["helpUrl"]);
  EXPECT_EQ(d.hasGui ? "gui" : "audio", jd["side"]);
  // The sizes must agree before the loop indexes both lists by the same position.
  ASSERT_EQ(d.parameters.size(), jd["parameters"].size());
  for (std::size_t i = 0; i < d.parameters.size(); ++i) {
    const auto& p = d.parameters[i];
    const json& j = jd["parameters"][i];
    // Five values packed into one JSON array on each side: a single comparison, whose failure
    // prints both parameters whole.
    EXPECT_EQ(
        json({p.id, p.name, host::directionText(p), host::datatypeText(p), p.isFilename}),
        json({j["id"], j["name"], j["direction"], j["datatype"], j.value("isFilename", false)}));
  }
  ASSERT_EQ(d.pins.size(), jd["pins"].size()) << row.name;
  for (std::size_t i = 0; i < d.pins.size(); ++i)
    expectPin(d, d.pins[i], jd["pins"][i]);

  const json& notes = e["notes"];
  EXPECT_EQ(cli::moduleSummary(d.id), notes["summary"]);
  // Notes are keyed by the pin id in decimal, as JSON keys are strings. A pin missing there
  // compares as an empty note.
  for (const auto& p : d.pins)
    EXPECT_EQ(cli::pinNote(d.id, p.id), notes["pins"].value(std::to_string(p.id), std::string()))
        << row.name << " pin " << p.id;
  // Stays empty for a module without a notes text, and the entry must then hold "" too.
  std::string text;
  for (const auto& t : cli::notesTexts())
    if (d.id == t.id) text = t.text;
  EXPECT_EQ(text, notes["text"]);

  // A module without facts must have an empty object in its entry, not null.
  json facts = json::object();
  for (const auto& t : cli::factsTexts())
    if (d.id == t.id) facts = json::parse(t.text);
  EXPECT_EQ(facts, e["facts"]) << row.name;
}

TEST(Catalog, HoldsEveryDeliverableAsTheHostReadsIt) {
  test::TempDir dir;
  fs::path out = dir.path / "catalog.json";
  test::Ran r = writeCatalog(buildDir() / "deliverables.tsv", buildDir() / "plugins", out);
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("", r.err);
  json catalog = json::parse(readFile(out));
  auto rows = test::manifest();
  // With no rows the loop below would check nothing and the test would pass.
  ASSERT_FALSE(rows.empty());
  // Entries are matched by position, so the catalog has to keep the manifest's order.
  ASSERT_EQ(rows.size(), catalog["deliverables"].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    expectEntry(rows[i], catalog["deliverables"][i]);
  // The build's own catalog is this one (the native builds write it; the Windows ones have the
  // program alone).
  if (fs::exists(buildDir() / "catalog.json")) {
    // Compared as parsed JSON, so layout and key order don't matter.
    EXPECT_EQ(catalog, json::parse(readFile(buildDir() / "catalog.json")));
  }
}

TEST(Catalog, StopsOnWhatWouldMisleadItsReaders) {
  test::TempDir dir;
  fs::path plugins = buildDir() / "plugins", fixtures = buildDir() / "fixtures";
  // Each case is a manifest, the folder its modules are looked up in and the messages expected.
  // The bad_description case expects two, so the tool must go on after the first problem; the last
  // case pairs a good module with a bad one, and the good one alone must not produce a catalog.
  struct Case {
    const char* rows; // after the manifest's header line
    fs::path folder;
    std::vector<std::string> says;
  } cases[] = {
      {"float_adder\tQEL Float Addr\taudio\tyes\n",
       plugins,
       {"float_adder: the manifest says \"QEL Float Addr\", the description \"QEL Float Adder\""}},
      {"float_adder\tQEL Float Adder\tgui\tyes\n",
       plugins,
       {"float_adder: the manifest says gui side, the description does not"}},
      {"no_such_module\tQEL None\taudio\tno\n", plugins, {"no_such_module: "}},
      {"bad_description\tQEL Test Gain\taudio\tno\n",
       fixtures,
       {"bad_description: category is not \"Tessel\"",
        "bad_description: Audio pin 1: default \"half\" is not a float"}},
      {"tool_gain\tQEL Test Gain\taudio\tno\nbad_description\tQEL Test Gain\taudio\tno\n",
       fixtures,
       {"1 deliverable with problems; no catalog written"}},
  };
  for (const auto& c : cases) {
    fs::path manifest =
        dir.file("deliverables.tsv", std::string("name\tidentifier\tkind\tchecked\n") + c.rows);
    // A catalog of an earlier run must not pass for this one's.
    fs::path out = dir.file("catalog.json", "{}");
    test::Ran r = writeCatalog(manifest, c.folder, out);
    // Exit code 1 means the manifest was read but its content was refused; 2, in the test below,
    // means the run itself could not start.
    EXPECT_EQ(1, r.code) << c.rows << r.err;
    for (const auto& s : c.says)
      EXPECT_NE(std::string::npos, r.err.find("tessel_catalog: " + s)) << r.err;
    // Since the file was put there beforehand, the tool has to remove it, not merely refrain from
    // writing.
    EXPECT_FALSE(fs::exists(out)) << c.rows;
  }
}

TEST(Catalog, TellsHowItIsRun) {
  test::TempDir dir;
  test::Ran none = runProgram(test::buildProgram("tessel_catalog"), {});
  EXPECT_EQ(2, none.code);
  EXPECT_NE(std::string::npos, none.err.find("usage: tessel_catalog MANIFEST PLUGIN_DIR OUTPUT"))
      << none.err;
  // The plugin folder is the real one, so the manifest is the only thing missing.
  test::Ran missing =
      writeCatalog(dir.path / "nothing.tsv", buildDir() / "plugins", dir.path / "catalog.json");
  EXPECT_EQ(2, missing.code);
  EXPECT_NE(std::string::npos, missing.err.find("nothing.tsv: cannot be read")) << missing.err;
}

} // namespace
