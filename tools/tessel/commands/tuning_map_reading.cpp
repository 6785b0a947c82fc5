#include "tuning_map_reading.h"

#include "tuning_text.h"
#include "utf16.h"

#include <array>
#include <string>
#include <string_view>

namespace tessel::cli {

namespace {

// The header's values, one a data line, in the order a map gives them.
constexpr std::array<const char*, 7> headerLines = {
    "map size",       "first note",          "last note",    "middle note",
    "reference note", "reference frequency", "octave degree"};

} // namespace

std::vector<std::string> mapReadingNotes(const std::string& file) {
  tuning::FileSource source(host::toUtf16(file));
  if (!source.isOpen()) return {file + ": it cannot be opened"};
  tuning::LineReader lines(source);
  // The last line is the one after the last line feed: empty, it is the end of the file, which
  // the loader reads as a data line too, but no header line of the file's.
  std::string_view view;
  bool more = lines.next(view);
  int read = 0;
  while (more && read < static_cast<int>(headerLines.size())) {
    std::string line(view);
    more = lines.next(view);
    if ((more || !line.empty()) && tuning::dataText(line)) ++read;
  }
  if (read == static_cast<int>(headerLines.size())) return {};
  std::string missing;
  for (std::size_t i = read; i < headerLines.size(); ++i)
    missing += std::string(missing.empty() ? "" : ", ") + headerLines[i];
  std::string after = read == 0 ? "holds no data line (every line is empty or a comment)"
                                : "ends after " + std::to_string(read) + " of the " +
                                      std::to_string(headerLines.size()) + " header lines";
  return {file + ": the file " + after + ", so the loader reads its " + missing +
          " as 0; a map gives, one a line: " +
          [] {
            std::string all;
            for (const char* h : headerLines)
              all += std::string(all.empty() ? "" : ", ") + h;
            return all;
          }() +
          ", then one scale degree (or x) a key"};
}

} // namespace tessel::cli
