// What `tessel validate` makes of its reports: the text, --json, the JUnit XML for CI, and the
// counts they all share.
#pragma once

#include "parent.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel::validate {

// How many checks ended each way.
struct Counts {
  int n[6] = {0, 0, 0, 0, 0, 0}; // by Status
  void add(const PluginReport& r);
  int of(Status s) const { return n[static_cast<int>(s)]; }
  std::string text() const; // "N passed, N failed", then the other statuses that occur
  nlohmann::json json() const;
};

// The command that runs the one check again, the same way.
std::string repeatCommand(const Options& o, const PluginReport& r, const CheckResult& c);

// A plug-in's lines; `quiet` keeps its failures only.
std::string reportText(const PluginReport& r, const Options& o, bool quiet);
nlohmann::json reportJson(const PluginReport& r, const Options& o);
// One testsuite per plug-in, one testcase per check.
std::string junitXml(const std::vector<PluginReport>& reports, const Options& o);

// Every check with its kind ("file", "library" for either side, "audio" or "gui") and the
// strictness from which it runs, and what each level adds.
nlohmann::json checksJson();
std::string checksText();

} // namespace tessel::validate
