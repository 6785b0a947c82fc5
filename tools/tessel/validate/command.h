// `tessel validate` once its command line is read: the config file, the checks of the arguments,
// the plug-ins run in child processes, and the report.
#pragma once

#include "child.h"

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

namespace tessel::validate {

struct ValidateArgs {
  std::vector<std::string> plugins;
  validate::Options options;
  std::string strictness = "5", seed, timeout = "60", repeat = "1", rates, blocks, jobs;
  int jobCount = 1; // plug-ins validated at once, from --jobs
  bool json = false, quiet = false, warningsAsErrors = false, inProcess = false;
  bool list = false;
  std::string junit, corpus, logDir, config;
  std::vector<std::string> known;
  // Where each option's value came from when the config file gave it: "FILE, line N".
  std::map<std::string, std::string> fromConfig;
  std::string configFile; // the one read, if any
  // The option's name in a message: as typed, or the key and its place in the config file.
  std::string name(const std::string& option) const {
    auto at = fromConfig.find(option);
    return at == fromConfig.end() ? option : option.substr(2) + " (" + at->second + ")";
  }
};

// Runs the command as `cmd` parsed it into `a`; the exit code. Whatever stops the run ends here as
// one line and the usage code, and a stop signal, after the clean-up on the way, as that signal.
int runCommand(CLI::App& cmd, ValidateArgs& a);

} // namespace tessel::validate
