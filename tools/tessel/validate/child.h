// The validator's two halves: the child runs the checks on one plug-in and writes a line of JSON
// per step to its standard output; the parent starts children, watches them and reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessel::validate {

struct Options {
  int strictness = 5;
  std::uint64_t seed = 0;
  std::string only, skip; // regular expressions on check names; empty: no filter
  std::filesystem::path corpus;
  double timeoutSeconds = 60;
};

// Runs the checks from index `resume` on; returns the process exit code.
int runChild(const std::filesystem::path& plugin, const Options& options, int resume);

// Whether a check takes part under the filters, and whether a filter is a regular expression.
bool selected(const std::string& name, const Options& options);
bool validPattern(const std::string& pattern);

} // namespace tessel::validate
