// The validator's parent half: one plug-in through as many children as its crashes and hangs
// take, each child watched over its channel and its time limit.
#pragma once

#include "child.h"
#include "progress.h"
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
};

struct PluginReport {
  std::filesystem::path file;
  std::string id;
  std::vector<CheckResult> checks;
  bool loadError = false;
  Status overall() const;
};

// `scratch` is the folder the children keep their temporary files in.
PluginReport validateOne(const std::filesystem::path& file, const Options& options,
                         const std::filesystem::path& scratch, cli::Progress& progress,
                         const std::string& counter);

} // namespace tessel::validate
