/*
 * Turns a project's list of accepted warnings into marks on reports. The constructor checks and
 * splits the entries, apply() marks matching warnings and notes in each entry what it saw, and
 * stale() reads those notes, so it belongs after the last apply().
 */
#include "baseline.h"

#include "core/inputs.h"
#include "options.h"

#include <set>

namespace tessel::validate {

Baseline::Baseline(const std::vector<std::string>& entries, const std::string& where) {
  std::set<std::string> names;
  for (const auto& c : allChecks())
    names.insert(c.name);
  for (const auto& e : entries) {
    // Rejects "my_module", ":denormals", "my_module:" and "a:b:c", so both halves are non-empty.
    std::size_t colon = e.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 == e.size() ||
        e.find(':', colon + 1) != std::string::npos)
      throw cli::UserError(where + " takes PLUGIN:CHECK, as in \"my_module:denormals\", not \"" +
                           e + "\"");
    Entry entry{e.substr(0, colon), e.substr(colon + 1), e};
    if (!names.count(entry.check))
      throw cli::UserError(where + ": \"" + e + "\" names no check; --list-checks shows them");
    entries_.push_back(entry);
  }
}

void Baseline::apply(PluginReport& r) {
  std::string plugin = cli::textOf(r.file.stem());
  for (auto& c : r.checks)
    for (auto& e : entries_) {
      if (e.plugin != plugin || e.check != c.name) continue;
      // Set whatever the status, so stale() leaves out entries whose check never came up.
      e.ran = true;
      // Known counts as well: a duplicate entry finds the status already changed by the first and
      // would otherwise look stale.
      if (c.status == Status::Warning || c.status == Status::Known) {
        c.status = Status::Known;
        e.warned = true;
      }
    }
}

std::vector<std::string> Baseline::stale() const {
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.ran && !e.warned)
      out.push_back("the baseline's " + e.text +
                    " did not warn in this run: it can leave the baseline");
  return out;
}

} // namespace tessel::validate
