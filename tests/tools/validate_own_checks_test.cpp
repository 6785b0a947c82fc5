// The validator's own checks, each given the plug-in it exists to refuse: a plug-in sound but for
// that one fault fails that one check and no other. And the exit code of a run over several
// plug-ins, whatever their order: a load error outranks a failure, which outranks a pass.
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::fixtureArg;
using test::runTessel;

namespace {

std::vector<std::string> failures(const nlohmann::json& plugin) {
  std::vector<std::string> out;
  for (const auto& c : plugin["checks"])
    if (c["status"] == "failed") out.push_back(c["name"]);
  return out;
}

TEST(ValidateOwnChecks, EachRefusesThePlugInItExistsFor) {
  struct Fault {
    const char* fixture;
    const char* check;
    const char* reason; // how the reason starts
  } faults[] = {
    // Two instances of one plug-in run side by side in a patch; state kept in a static
    // variable shows only there.
    {"bad_shared", "determinism",
     "two instances given the same events and signals differ from block "},
    {"bad_shared_gui", "determinism",
     "two instances given the same values and updates send different values from step "},
#if defined(_WIN32)
    {"bad_export", "exports",
     "exports DllMain, MP_GetFactory, tessel_debug_dump; the host expects DllMain and "
     "MP_GetFactory only"},
#else
    {"bad_export", "exports",
     "exports MP_GetFactory, tessel_debug_dump; a plug-in exports MP_GetFactory only"},
#endif
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.fixture);
    for (const char* seed : {"5", "6"}) {
      nlohmann::json j = test::validateJson(
          {"--strictness", "3", "--seed", seed, "--timeout", "30", fixtureArg(f.fixture)}, 1);
      const nlohmann::json& p = j["plugins"][0];
      EXPECT_EQ(std::vector<std::string>{f.check}, failures(p)) << p.dump(2);
      const nlohmann::json* c = test::failedCheck(p, f.check);
      ASSERT_TRUE(c) << p.dump(2);
      EXPECT_EQ(0u, (*c)["reason"].get<std::string>().find(f.reason)) << (*c)["reason"];
    }
  }
}

TEST(ValidateOwnChecks, ALoadErrorOutranksAFailureWhateverTheOrder) {
  test::TempDir dir;
  std::string junk = dir.file(std::string("junk") + test::libraryExtension(), "not a plug-in")
                         .string(),
              bad = fixtureArg("bad_export"), good = fixtureArg("tool_gain");
  struct Run {
    std::vector<std::string> plugins;
    int code;
  } runs[] = {
      {{junk, bad}, 2}, {{bad, junk}, 2}, {{good, junk, bad}, 2}, {{junk, good}, 2},
      {{bad, good}, 1}, {{good, bad}, 1}, {{good, good}, 0},      {{good}, 0},
  };
  for (const auto& r : runs) {
    std::string shown;
    for (const auto& p : r.plugins)
      shown += std::filesystem::path(p).filename().string() + " ";
    SCOPED_TRACE(shown);
    // Each check but the file's own is left out, so the run is quick and only the files differ.
    for (const char* repeat : {"1", "2"}) {
      std::vector<std::string> args = {"--seed", "1", "--repeat", repeat, "--only", "^exports$"};
      args.insert(args.end(), r.plugins.begin(), r.plugins.end());
      nlohmann::json j = test::validateJson(args, r.code);
      EXPECT_EQ(r.code, j["exitCode"]) << repeat;
      args.insert(args.begin(), "validate");
      test::Ran text = runTessel(args);
      EXPECT_EQ(r.code, text.code) << "without --json, --repeat " << repeat << ": " << text.out;
    }
  }
}

} // namespace
