// The validator's parent half: one plug-in through as many children as its crashes and hangs
// take, each child watched over its channel and its time limit.
#pragma once

#include "child.h"
#include "core/progress.h"
#include "validator.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::validate {

struct CheckResult {
  std::string name;
  Status status;
  std::string reason;
  double ms = 0;
  std::string stack{}; // of the thread that crashed in it, a line per frame; empty when none did
};

struct PluginReport {
  std::filesystem::path file;
  std::string id;
  std::vector<CheckResult> checks;
  bool loadError = false;
  std::uint64_t seed = 0; // of this run of the checks
  int repeat = 0;         // with --repeat, which run this is, from 1
  std::string output;     // with `keepOutput`: the command of each child and what it printed
  Status overall() const;
};

struct Running {
  bool inProcess = false;  // the checks run in this process: a crash ends it
  bool keepOutput = false; // keep what the children print, for the logs
};

// `scratch` is the folder the children keep their temporary files in.
PluginReport validateOne(const std::filesystem::path& file, const Options& options,
                         const std::filesystem::path& scratch, cli::Progress& progress,
                         const std::string& counter, const Running& running = {});

} // namespace tessel::validate
