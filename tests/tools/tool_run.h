// Runs the tessel program as a user does and hands back what it printed.
#pragma once

#include "test_support.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tessel::test {

struct Ran {
  int code = -1;
  std::string out, err;
  std::string ending; // "exit code 2", "killed by signal 15 (Terminated)"
};

// Variables set for the program on top of the test's own environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

// bin/tessel of this build.
std::filesystem::path tesselProgram();
// It, with these arguments, to its end; in `folder` when one is given.
Ran runTessel(const std::vector<std::string>& args, const Environment& environment = {},
              const std::filesystem::path& folder = {});
// Another program of the build's bin folder (tessel_catalog), likewise, or a copy of one elsewhere.
std::filesystem::path buildProgram(const std::string& name);
Ran runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const Environment& environment = {}, const std::filesystem::path& folder = {});
// A file of the source tree, by its path from the tree's root.
std::filesystem::path sourceFile(const std::string& relative);

#if !defined(_WIN32)
// It with no file allowed to grow past `bytes`, as on a disk that fills up: a write beyond fails.
Ran runTesselWithFileLimit(std::uintmax_t bytes, const std::vector<std::string>& args);
#endif

// `tessel validate --json` with these arguments: its report, once the exit code was checked.
nlohmann::json validateJson(std::vector<std::string> args, int expectedCode,
                            const Environment& environment = {},
                            const std::filesystem::path& folder = {});
// The first check of that name in a plug-in's report, and the first that failed.
const nlohmann::json* checkNamed(const nlohmann::json& plugin, const std::string& name);
const nlohmann::json* failedCheck(const nlohmann::json& plugin, const std::string& name);

// The processes `parent` started that still run, by id.
std::vector<long> childrenOf(long parent);
// Whether the process has ended, or ends within `limit`.
bool endsWithin(long process, std::chrono::milliseconds limit);

// A fresh folder under the temporary folder, removed with the object.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
  std::filesystem::path file(const std::string& name, const std::string& text) const;
};

// "@EXT@" replaced by the plug-in extension of this platform.
std::string withExtension(std::string text);

// "--only ^NAME$" as the repeat line of a failure writes it, quoted for the shell of this
// platform: '^NAME$' for sh, "^NAME$" for cmd.exe.
std::string onlyCheck(const std::string& name);

// A fixture plug-in's file as a command line names it.
std::string fixtureArg(const std::string& name);

} // namespace tessel::test
