#include "tuning_reading.h"

#include "core/names.h"
#include "scala_scale.h"
#include "tuning_text.h"
#include "utf16.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Where the loader's reading of an interval's data text stops, as intervalCents reads it: after
// the whole number, and after the fraction or the denominator that follows it.
struct IntervalShape {
  std::size_t end = 0;   // one past what the loader read
  char kind = 0;         // '.', '/' or 0 for a whole number
  bool overZero = false; // a ratio whose denominator is 0
};

IntervalShape shapeOf(std::string_view text) {
  IntervalShape shape;
  tuning::SignedDigits whole = tuning::signedDigits(text, tuning::skipWhite(text));
  std::size_t stop = whole.any() ? whole.end : 0;
  shape.end = whole.any() ? whole.end : 0;
  if (stop < text.size() && (text[stop] == '.' || text[stop] == '/')) {
    shape.kind = text[stop];
    std::string_view rest = text.substr(stop + 1);
    tuning::SignedDigits part = tuning::signedDigits(rest, tuning::skipWhite(rest));
    shape.end = stop + 1 + (part.any() ? part.end : 0);
    bool zero = true;
    for (std::size_t i = part.digits; i < part.end; ++i)
      zero = zero && rest[i] == '0';
    shape.overZero = shape.kind == '/' && zero;
  }
  return shape;
}

// What the loader did with an interval line that it read as something else than it says, and
// why; empty when it read what the line says.
std::string intervalNote(const ScaleReading::Interval& i) {
  const std::string_view text = tuning::dataText(i.at.text).value_or(std::string_view());
  if (!i.cents)
    return "gives no interval (cents have a point, as 701.955; a ratio is whole numbers above 0, "
           "as 3/2 or 2), so the loader reads it as 0 cents";
  const IntervalShape shape = shapeOf(text);
  // The loader's float, rounded to nearest: infinite from FLT_MAX and half its last place on.
  const double rounding = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  if (!(std::fabs(*i.cents) < rounding))
    return std::string(shape.overZero      ? "divides by 0"
                       : shape.kind == '.' ? "is more cents than a float holds"
                                           : "is a ratio too large for a number to hold") +
           ", so the loader reads it as infinite cents: no note of its degree has a pitch";
  if (shape.end < text.size() && text[shape.end] != ' ' && text[shape.end] != '\t') {
    std::string read(text.substr(tuning::skipWhite(text), shape.end - tuning::skipWhite(text)));
    return "is read only as far as \"" + read + "\" (a number ends at \"" +
           std::string(1, text[shape.end]) +
           "\"; cents have a point, as 701.955, a ratio is whole " +
           "numbers, as 3/2 or 2), so the loader reads it as " + number(*i.cents, "%.3f") +
           " cents";
  }
  return {};
}

} // namespace

std::string infiniteInterval(const ScaleReading& r, std::size_t k) {
  if (k >= r.intervals.size()) return {};
  const ScaleReading::Interval& i = r.intervals[k];
  if (intervalNote(i).find("infinite cents") == std::string::npos) return {};
  return where(i.at);
}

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
    if (std::string note = i.at.line != 0 ? intervalNote(i) : ""; !note.empty())
      out.push_back(file + ", " + where(i.at) + ": " + quotedLine(i.at) + " " + note);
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
