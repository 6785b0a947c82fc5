// A project's known findings: warnings it has looked at and keeps, as "plug-in:check" (the
// plug-in's file name without its extension). A known warning is counted apart and fails
// nothing; a failure is never hidden by it.
#pragma once

#include "parent.h"

#include <string>
#include <vector>

namespace tessel::validate {

class Baseline {
public:
  // Each entry is checked: one colon, a plug-in name before it, a check's name after it.
  // `where(k)` names the k-th entry's origin in messages ("--known", "known in FILE, line N").
  Baseline(const std::vector<std::string>& entries, const std::string& where);
  // Marks the report's warnings that the baseline lists as known.
  void apply(PluginReport& r);
  // One line for each entry whose check ran and did not warn in any report applied.
  std::vector<std::string> stale() const;

private:
  struct Entry {
    std::string plugin, check, text;
    bool ran = false, warned = false;
  };
  std::vector<Entry> entries_;
};

} // namespace tessel::validate
