// What the tuning parsers' fuzz targets share: the same text read in other ways, which must read
// alike, and a stop for a broken property that libFuzzer reports as a crash.
#pragma once

#include "fuzz_check.h"
#include "tuning_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Hands the text out a few bytes at a time, so lines straddle every buffer boundary.
class TrickleSource : public tuning::ByteSource {
public:
  explicit TrickleSource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(std::min(size, text_.size()), step_);
    step_ = step_ % 7 + 1;
    for (std::size_t i = 0; i < n; ++i)
      buffer[i] = text_[i];
    text_.remove_prefix(n);
    return n;
  }

private:
  std::string_view text_;
  std::size_t step_ = 1;
};

// The same text with every line feed preceded by a carriage return.
inline std::string withCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The pieces of a text, split the plain way: at every line feed, without the carriage return
// before it, cut to maxLine, the text ending after maxText bytes; a tail without line feed is a
// piece, and the empty piece after the last line feed ends the list.
inline std::vector<std::string> referencePieces(std::string_view text, std::size_t maxLine,
                                                std::size_t maxText) {
  text = text.substr(0, maxText);
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t lf = text.find('\n', start);
    std::string piece(
        text.substr(start, (lf == std::string_view::npos ? text.size() : lf) - start));
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (piece.size() > maxLine) piece.resize(maxLine);
    out.push_back(piece);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  out.push_back("");
  return out;
}

inline std::vector<std::string> pieces(tuning::ByteSource& source, std::size_t maxLine,
                                       std::size_t maxText) {
  tuning::LineReader lines(source, maxLine, maxText);
  std::vector<std::string> out;
  std::string_view line;
  while (lines.next(line)) {
    out.emplace_back(line);
    check(out.size() <= maxText + 2, "the reading ends");
  }
  return out;
}

// The line reader, with its own limits and with small ones taken from the text's size, gives
// the plain split however the bytes arrive.
inline void checkLines(std::string_view text) {
  std::size_t limits[][2] = {
      {tuning::LineReader::defaultMaxLine, tuning::LineReader::defaultMaxText},
      {text.size() % 37, text.size() - text.size() % 5}};
  for (const auto& l : limits) {
    std::vector<std::string> expected = referencePieces(text, l[0], l[1]);
    tuning::MemorySource memory(text);
    check(pieces(memory, l[0], l[1]) == expected, "lines as split plainly");
    TrickleSource trickle(text);
    check(pieces(trickle, l[0], l[1]) == expected, "lines as split plainly, bytes trickling in");
  }
}

} // namespace fuzz
