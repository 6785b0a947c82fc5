// The validator's two halves: the child runs the checks on one plug-in and sends a message per
// step over a channel of its own, apart from anything the plug-in prints; the parent starts
// children, watches them and reports.
#pragma once

#include "child_process.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessel::validate {

struct Options {
  int strictness = 5;
  std::uint64_t seed = 0;
  std::string only, skip; // regular expressions on check names; empty: no filter
  std::filesystem::path corpus;
  double timeoutSeconds = 60;  // 0: no limit
  double callLimitSeconds = 0; // a call into the plug-in open this long hangs; 0: unwatched
  std::string skipAll;         // when set, each check left is reported skipped for this reason
};

// Runs the checks from index `resume` on, telling `channel`; returns the process exit code.
int runChild(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
             cli::ChannelWriter& channel);

} // namespace tessel::validate
