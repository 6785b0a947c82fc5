// What the user guide says about each module beyond its description: one sentence on what it
// does, and the units and ranges of its pins.
#pragma once

#include <string>

namespace tessel::cli {

// Empty when the identifier is not one of the set.
std::string moduleSentence(const std::string& id);
std::string pinNote(const std::string& id, int pinId);

} // namespace tessel::cli
