// The processes this one started, directly or through others, for a run that must leave none
// behind: what a plug-in starts while it is checked is found, named and ended.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

struct Descendant {
  long id;
  std::string name; // the program's name, as the system shows it
};

// From now on a process started below this one whose parent ends is reparented to this one
// rather than to the system's first process, so that it is still found (Linux; elsewhere a
// no-op).
void adoptOrphans();

// Every process below this one that still runs, children first.
std::vector<Descendant> descendants();

// Ends them all, and what they start while they are ended, and collects their exit statuses.
void endDescendants();

// Ends the processes this one adopted (see adoptOrphans) but for `keep`, and all they started,
// and collects them one by one: for a process whose own children, kept, must not be collected by
// a wait for any child.
void endAdopted(const std::vector<long>& keep);

// "pid 123 (helper)", "pids 123 (helper) and 124 (sh)".
std::string descendantsText(const std::vector<Descendant>& list);

} // namespace tessel::cli
