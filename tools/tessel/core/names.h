// Words for messages: suggestions for a misspelt name (the nearest of the valid ones, and the
// list of them), ordinals and numbers.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

// The candidate closest to `name` by edits (letter case counts as half), or empty when none is
// within a third of the name's length.
std::string nearest(const std::string& name, const std::vector<std::string>& candidates);
// "; did you mean "X"? (one of: A, B, C)" for the end of a message.
std::string suggestion(const std::string& name, const std::vector<std::string>& candidates);

// "1st", "2nd", "3rd", "4th" ... "11th", "12th", "13th" ... "21st".
std::string ordinal(int n);
// A number as printf's `format` writes it, "%.6g" by default.
std::string number(double v, const char* format = "%.6g");

} // namespace tessel::cli
