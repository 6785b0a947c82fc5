// The patch format's schema (docs/patch.schema.json) and the patch reader say the same: every key
// the schema names is read, every other is refused by name, and the example patches keep it.
#include "audio/patch_file.h"
#include "core/inputs.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <fstream>

using namespace tessel;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

fs::path source() {
  std::string dir = TESSEL_SOURCE_DIR;
#if defined(_WIN32)
  // Wine shows the Unix root as drive Z:.
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return fs::path(dir);
}

// A missing or malformed file makes the parse throw, which fails the test that called this.
json load(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// True only when the refusal's message speaks of an unknown key. A patch that is read, or refused
// for another reason such as a value of the wrong type, gives false, so callers can try a key
// without a fitting value for it.
bool refusedAsUnknown(const std::string& patch) {
  try {
    cli::readPatch(patch);
  } catch (const cli::UserError& e) {
    return std::string(e.what()).find("unknown key") != std::string::npos;
  }
  return false;
}

// A patch with one extra key at the root, in a module, or in a change.
std::string with(const std::string& where, const std::string& key) {
  std::string extra = "\"" + key + "\": 1";
  // The extra key leads at the root and trails elsewhere, hence the comma's side. A root key such
  // as "modules" is thus written twice, and the real value, coming last, replaces the 1.
  std::string root = where == "root" ? extra + ", " : "";
  std::string module = where == "module" ? ", " + extra : "";
  std::string change = where == "change" ? ", " + extra : "";
  // With "module" and "set" the module becomes {"plugin": "tool_gain", "set": 1}.
  return "{" + root + R"("modules": {"a": {"plugin": "tool_gain")" + module +
         R"(}}, "changes": [{"at": 0, "pin": "a:Gain", "value": 1)" + change +
         R"(}], "outputs": ["a:Out"]})";
}

TEST(PatchSchema, NamesTheKeysTheReaderTakes) {
  json schema = load(source() / "docs" / "patch.schema.json");
  const json& root = schema["properties"];
  const json& module = root["modules"]["additionalProperties"]["properties"];
  const json& change = root["changes"]["items"]["properties"];
  for (const auto& [where, properties] : std::vector<std::pair<std::string, json>>{
           {"root", root}, {"module", module}, {"change", change}}) {
    SCOPED_TRACE(where);
    for (const auto& [key, _] : properties.items())
      EXPECT_FALSE(refusedAsUnknown(with(where, key))) << key;
    // A misspelt key must be refused in the same place; otherwise the checks above would also pass
    // if the reader ignored unknown keys there.
    EXPECT_TRUE(refusedAsUnknown(with(where, "modlues")));
  }
  // The limits are compared exactly, so a change to a constant or to the schema must be made in
  // both.
  EXPECT_EQ(cli::MIN_RATE, root["rate"]["minimum"].get<double>());
  EXPECT_EQ(cli::MAX_RATE, root["rate"]["maximum"].get<double>());
  EXPECT_EQ(cli::MAX_BLOCK, root["block"]["maximum"].get<int>());
  EXPECT_EQ(cli::MIN_SECONDS, root["seconds"]["minimum"].get<double>());
  EXPECT_EQ(cli::MAX_SECONDS, root["seconds"]["maximum"].get<double>());
}

TEST(PatchSchema, TheExamplesKeepIt) {
  for (const auto& e : fs::directory_iterator(source() / "examples")) {
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NO_THROW(cli::readPatch(text));
  }
}

TEST(PatchSchema, AMisspeltKeyIsNamedWithTheNearestOne) {
  try {
    cli::readPatch(with("root", "sekonds"));
    // Without this, a reader that took the key would pass, since the check below runs only on a
    // refusal.
    FAIL() << "accepted";
  } catch (const cli::UserError& e) {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("unknown key \"sekonds\"; did you mean \"seconds\"?"))
        << e.what();
  }
}

} // namespace
