// Reading tuning files (scales and keyboard maps) as lines, from a file or from memory.
// Shared by the scale loader and the keyboard-map loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tuning {

// Where a text's bytes come from.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer; 0 at the end of the text (or on a read error).
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

class MemorySource : public ByteSource {
public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override;

private:
  std::string_view text_;
};

// A file opened by its whole UTF-16 name: the name itself on Windows, its UTF-8 form elsewhere.
// Read as bytes, so both platforms see the same text. Outside Windows neither opening nor reading
// waits: a FIFO or a device with nothing to read just ends the text.
class FileSource : public ByteSource {
public:
  explicit FileSource(const std::u16string& name);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool isOpen() const;
  std::size_t read(char* buffer, std::size_t size) override;

private:
#if defined(_WIN32)
  std::FILE* file_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Splits a text into the pieces between line feeds, one at a time, reading the source only as
// far as the caller asks. A carriage return before a line feed is not part of the piece. A
// non-empty text that does not end in a line feed reads as if it did; the last piece is always
// the empty one after the final line feed (an empty text is that single piece). A piece is cut
// to maxLine bytes (the rest of it skipped), and the text ends after maxText bytes.
class LineReader {
public:
  static constexpr std::size_t defaultMaxLine = 64 * 1024;
  static constexpr std::size_t defaultMaxText = 16 * 1024 * 1024;

  explicit LineReader(ByteSource& source, std::size_t maxLine = defaultMaxLine,
                      std::size_t maxText = defaultMaxText);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next piece, valid until the next call; false after the last one.
  bool next(std::string_view& line);

private:
  bool fill();

  ByteSource& source_;
  std::size_t maxLine_, maxText_;
  std::size_t consumed_ = 0; // bytes taken from the source
  std::string chunk_;
  std::size_t pos_ = 0, end_ = 0;
  std::string line_;
  bool atEnd_ = false, done_ = false;
};

// White space as number reading skips it: blank, tab, line feed, vertical tab, form feed,
// carriage return.
inline bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the white space that starts at from ends.
std::size_t skipWhite(std::string_view text, std::size_t from = 0);

// An optional sign and the decimal digits after it, as every number in these files begins.
struct SignedDigits {
  bool negative = false;
  std::size_t sign = 0;   // where the sign stands, or the first digit when there is none
  std::size_t digits = 0; // the first digit
  std::size_t end = 0;    // one past the last digit; digits when there are none
  bool any() const { return end > digits; }
};
SignedDigits signedDigits(std::string_view text, std::size_t from);

// The part of a line that holds data: nothing for a comment (first non-blank character "!"),
// else the text before a remark ("!" and everything after it).
std::optional<std::string_view> dataText(std::string_view line);

// The data lines of a text, numbered from 1; comment lines are passed over.
class DataLines {
public:
  explicit DataLines(LineReader& lines) : lines_(lines) {}
  // The next data line's data text; false after the last line.
  bool next(std::string_view& data);
  // The number of the data line last returned: the count of data lines read.
  int number() const { return number_; }

private:
  LineReader& lines_;
  int number_ = 0;
};

// The text's integer: white space skipped, an optional sign and the decimal digits up to the
// first other character; 0 without digits; beyond the 32-bit range, the nearer limit.
std::int32_t readInteger(std::string_view text);

} // namespace tuning
