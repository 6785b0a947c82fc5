// The validator's two halves: the child runs the checks on one plug-in and sends a message per
// step over a channel of its own, apart from anything the plug-in prints; the parent starts
// children, watches them and reports.
#pragma once

#include "core/child_process.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessel::validate {

struct Options {
  int strictness = 5;
  std::uint64_t seed = 0;
  std::string only, skip; // regular expressions on check names; empty: no filter
  std::filesystem::path corpus;
  double timeoutSeconds = 60;  // 0: no limit
  double callLimitSeconds = 0; // a call into the plug-in open this long hangs; 0: unwatched
  std::string skipAll;         // when set, each check left is reported skipped for this reason
  std::vector<std::int32_t> rates, blocks; // chosen ones; empty: the level's
  bool randomOrder = false;
};

// Where the checks' messages go: the channel to the parent, or the parent itself.
class MessageSink {
public:
  virtual ~MessageSink() = default;
  virtual void send(const std::string& line) = 0;
};

// Runs the checks from place `resume` of their run order on, telling `sink`; returns the exit
// code of the child process.
int runChecks(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
              MessageSink& sink);
// Checks run in this process: a plug-in that ends it with exit() during them ends the run with a
// line on standard error and a failing exit code, never the success its own code may claim.
void endRunOnExit(const std::filesystem::path& plugin);
// The same in a child process, telling its parent over `channel`.
int runChild(const std::filesystem::path& plugin, const Options& options, std::size_t resume,
             cli::ChannelWriter& channel);

} // namespace tessel::validate
