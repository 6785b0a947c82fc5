#include "tuning_reading.h"

#include "core/names.h"
#include "scala_scale.h"
#include "tuning_text.h"
#include "utf16.h"

#include <algorithm>

namespace tessel::cli {

namespace {

// A line as a message quotes it: cut short when long.
std::string quotedLine(const ScaleLine& l) {
  std::string t = l.text.size() > 60 ? l.text.substr(0, 57) + "..." : l.text;
  return "\"" + t + "\"";
}

std::string where(const ScaleLine& l) {
  return l.line == 0 ? std::string("the end of the file") : "line " + std::to_string(l.line);
}

// "its description, line 1 \"A scale\"", for the end of a message.
std::string descriptionShown(const ScaleReading& r) {
  return "; its description is " + where(*r.description) + ", " + quotedLine(*r.description);
}

} // namespace

ScaleReading readScaleFile(const std::string& name) {
  ScaleReading r;
  tuning::FileSource file(host::toUtf16(name));
  r.opened = file.isOpen();
  if (!r.opened) return r;
  tuning::LineReader lines(file);
  int data = 0;
  // As the loader's readScale takes them; false once it stops reading.
  auto take = [&](const ScaleLine& at) {
    std::optional<std::string_view> text = tuning::dataText(at.text);
    if (!text) {
      ++r.comments;
      return true;
    }
    ++data;
    if (data == 1) {
      r.description = at;
      return true;
    }
    if (data == 2) {
      r.countLine = at;
      r.count = std::max(tuning::readInteger(*text), 0);
      return r.count != 0;
    }
    r.intervals.push_back({at, tuning::intervalCents(*text)});
    int k = data - 3;
    return !(k + 1 == r.count || k == tuning::scaleIntervals - 1);
  };
  // One line ahead, to tell the end of the file: the empty line after the last line feed, the
  // only one of an empty file.
  std::string_view view;
  lines.next(view);
  std::string line(view);
  bool more = lines.next(view);
  r.empty = !more;
  for (int number = 1; take({more ? number : 0, line}) && more; ++number) {
    line = std::string(view);
    more = lines.next(view);
  }
  return r;
}

std::string whyNoIntervals(const ScaleReading& r) {
  if (!r.opened) return "it cannot be opened";
  if (r.empty) return "the file is empty";
  // The end of the file reads as a data line too: a file that is not empty has a description,
  // and one whose description is a line of the file has a count line.
  if (r.description->line == 0)
    return "every line of it is a comment (starts with !); a scale's first line is its "
           "description, the next the number of intervals, then one interval a line";
  const ScaleLine& c = *r.countLine;
  if (c.line == 0)
    return "the file ends after its first line, " + quotedLine(*r.description) +
           ", which a scale takes for its description; the number of intervals comes next, then "
           "one interval a line";
  if (r.count == 0) {
    std::string text = c.text.substr(tuning::skipWhite(c.text));
    tuning::SignedDigits d = tuning::signedDigits(text, 0);
    std::string says = !d.any()     ? "holds no number"
                       : d.negative ? "is below 0"
                                    : "gives 0 intervals";
    return "its count line (" + where(c) + ") " + quotedLine(c) + " " + says + descriptionShown(r);
  }
  if (r.intervals.empty() || r.intervals.front().at.line == 0)
    return "the file ends after its count line (" + where(c) + ") " + quotedLine(c) +
           ", before the intervals" + descriptionShown(r);
  return {};
}

std::vector<std::string> readingNotes(const ScaleReading& r, const std::string& file) {
  std::vector<std::string> out;
  for (const auto& i : r.intervals)
    if (!i.cents && i.at.line != 0)
      out.push_back(file + ", " + where(i.at) + ": " + quotedLine(i.at) +
                    " gives no interval (cents have a point, as 701.955; a ratio is whole "
                    "numbers above 0, as 3/2 or 2), so the loader reads it as 0 cents");
  if (!r.intervals.empty() && r.intervals.back().at.line == 0) {
    int listed = static_cast<int>(r.intervals.size()) - 1;
    out.push_back(file + ": its count line says " + std::to_string(r.count) +
                  " intervals but the file lists " + std::to_string(listed) +
                  "; the loader takes the end of the file for the " + ordinal(listed + 1) +
                  ", so the period reads 0 cents");
  }
  return out;
}

} // namespace tessel::cli
