// A scale file read again line by line with the loader's own parsing, to say which line made the
// loader read what it did: the description it took, the count, and the intervals that give none.
// The loader itself says nothing of this; its outputs stay what they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

struct ScaleLine {
  int line = 0;     // from 1; 0 for the end of the file, the empty line after the last line feed
  std::string text; // as in the file
};

struct ScaleReading {
  bool opened = false, empty = false;
  int comments = 0; // comment lines before reading stopped
  std::optional<ScaleLine> description, countLine;
  std::int32_t count = 0; // as the loader reads it: 0 when negative
  struct Interval {
    ScaleLine at;
    std::optional<double> cents; // none: the loader reads it as 0
  };
  std::vector<Interval> intervals; // the lines the loader reads as intervals, in order
};

// The file named as the loader is given it, read as the loader reads it.
ScaleReading readScaleFile(const std::string& name);

// Why the loader read no interval from the file: "its count line (line 2) ..."; empty when it
// read one or more.
std::string whyNoIntervals(const ScaleReading& r);
// What the loader reads as 0 cents and why: lines that give no interval, and a file that ends
// before its count of intervals.
std::vector<std::string> readingNotes(const ScaleReading& r, const std::string& file);
// The line of interval k (from 0, the period last) when the loader reads it as infinite cents
// (a ratio over 0, more cents than a float holds): "line 4"; empty when it is finite.
std::string infiniteInterval(const ScaleReading& r, std::size_t k);

} // namespace tessel::cli
