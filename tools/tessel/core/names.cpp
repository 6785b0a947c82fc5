/*
 * Builds the wording that messages attach to a name that was not recognised, along with ordinals
 * and formatted numbers. suggestion() asks nearest() for one candidate, and nearest() scores each
 * through distance(), a dynamic-programming edit distance. Nothing is kept between calls.
 */
#include "names.h"

#include <cstdio>

#include <algorithm>
#include <cctype>

namespace tessel::cli {

namespace {

// Edit distance in half steps: a change of letter case costs 1, any other edit 2.
std::size_t distance(const std::string& a, const std::string& b) {
  // One row of the table is enough: row[j] holds the cost of turning the first i letters of a into
  // the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = 2 * j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = 2 * i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      char x = a[i - 1], y = b[j - 1];
      std::size_t change = x == y ? 0
                           : std::tolower(static_cast<unsigned char>(x)) ==
                                   std::tolower(static_cast<unsigned char>(y))
                               ? 1
                               : 2;
      // Here row[j] is still the value from the row above and row[j - 1] is already the new one;
      // diagonal keeps the cell that was overwritten one step earlier.
      row[j] = std::min({row[j] + 2, row[j - 1] + 2, diagonal + change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

} // namespace

std::string nearest(const std::string& name, const std::vector<std::string>& candidates) {
  std::string best;
  // An exclusive bound: nine letters give 2 * 3 + 1 = 7, so up to three full edits pass; short
  // names are still allowed one.
  std::size_t bestDistance = 2 * std::max<std::size_t>(1, name.size() / 3) + 1;
  for (const auto& c : candidates) {
    if (name.size() > 256 || c.size() > 256) continue;
    std::size_t d = distance(name, c);
    // Strictly less, so the earlier candidate wins a tie.
    if (d < bestDistance) bestDistance = d, best = c;
  }
  return best;
}

std::string suggestion(const std::string& name, const std::vector<std::string>& candidates) {
  std::string out;
  std::string near = nearest(name, candidates);
  if (!near.empty()) out += "; did you mean \"" + near + "\"?";
  std::string list;
  for (std::size_t i = 0; i < candidates.size() && i < 40; ++i)
    list += (i ? ", " : "") + candidates[i];
  if (candidates.size() > 40) list += ", ...";
  if (!list.empty()) out += near.empty() ? "; one of: " + list : " (one of: " + list + ")";
  return out;
}

std::string ordinal(int n) {
  int tens = n % 100, units = n % 10;
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : units == 1             ? "st"
                       : units == 2             ? "nd"
                       : units == 3             ? "rd"
                                                : "th";
  return std::to_string(n) + suffix;
}

std::string number(double v, const char* format) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

} // namespace tessel::cli
