// Suggestions for a misspelt name: the nearest of the valid ones, and the list of them.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

// The candidate closest to `name` by edits (letter case counts as half), or empty when none is
// within a third of the name's length.
std::string nearest(const std::string& name, const std::vector<std::string>& candidates);
// "; did you mean "X"? (one of: A, B, C)" for the end of a message.
std::string suggestion(const std::string& name, const std::vector<std::string>& candidates);

} // namespace tessel::cli
