#include "tuning_text.h"
#include "mp_utf8.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <stdio.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tuning {

namespace {

constexpr std::size_t chunkSize = 16 * 1024;

#if !defined(_WIN32)
// The UTF-8 form of a UTF-16 name; nothing for a name that holds a NUL or an unpaired surrogate,
// since no file here has such a name.
std::optional<std::string> utf8Name(const std::u16string& name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c == 0 || (c >= 0xDC00 && c < 0xE000)) return std::nullopt;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] >= 0xE000)
        return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    }
    mp::appendUtf8(out, c);
  }
  return out;
}
#endif

} // namespace

std::size_t MemorySource::read(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, text_.size());
  if (n) std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

#if defined(_WIN32)

FileSource::FileSource(const std::u16string& name) {
  if (name.empty() || name.find(u'\0') != std::u16string::npos) return;
  // wchar_t holds UTF-16 units here.
  std::wstring wide(name.begin(), name.end());
  file_ = _wfopen(wide.c_str(), L"rb");
}

FileSource::~FileSource() {
  if (file_) std::fclose(file_);
}

bool FileSource::isOpen() const { return file_ != nullptr; }

std::size_t FileSource::read(char* buffer, std::size_t size) {
  return file_ ? std::fread(buffer, 1, size, file_) : 0;
}

#else

FileSource::FileSource(const std::u16string& name) {
  std::optional<std::string> path = utf8Name(name);
  if (!path) return;
  // Non-blocking, so that neither opening a FIFO without writer nor reading one that holds no
  // data waits; a regular file reads as ever.
  do {
    fd_ = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSource::isOpen() const { return fd_ >= 0; }

std::size_t FileSource::read(char* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A directory, nothing there yet (EAGAIN), or a failing device: the text ends.
    if (errno != EINTR) return 0;
  }
}

#endif

LineReader::LineReader(ByteSource& source, std::size_t maxLine, std::size_t maxText)
    : source_(source), maxLine_(maxLine), maxText_(maxText) {}

bool LineReader::fill() {
  if (atEnd_) return false;
  if (chunk_.empty()) chunk_.resize(chunkSize);
  std::size_t want = std::min(chunk_.size(), maxText_ - consumed_);
  std::size_t got = want ? std::min(source_.read(&chunk_[0], want), want) : 0;
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  consumed_ += got;
  pos_ = 0;
  end_ = got;
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (done_) return false;
  line_.clear();
  bool cut = false, fed = false;
  while (!fed) {
    if (pos_ == end_ && !fill()) break;
    const char* from = chunk_.data() + pos_;
    std::size_t avail = end_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', avail));
    std::size_t len = lf ? static_cast<std::size_t>(lf - from) : avail;
    // One byte beyond the cap is kept: it may be the carriage return before the line feed.
    std::size_t room = maxLine_ + 1 - line_.size();
    if (len > room) cut = true;
    line_.append(from, std::min(len, room));
    pos_ += len;
    if (lf) {
      ++pos_;
      fed = true;
    }
  }
  if (!fed && line_.empty()) {
    // The empty piece after the final line feed, or of an empty text.
    done_ = true;
    line = {};
    return true;
  }
  if (!cut && !line_.empty() && line_.back() == '\r') line_.pop_back();
  if (line_.size() > maxLine_) line_.resize(maxLine_);
  line = line_;
  return true;
}

std::size_t skipWhite(std::string_view text, std::size_t from) {
  while (from < text.size() && isWhite(text[from]))
    ++from;
  return from;
}

SignedDigits signedDigits(std::string_view text, std::size_t from) {
  SignedDigits d;
  d.sign = from;
  if (from < text.size() && (text[from] == '+' || text[from] == '-'))
    d.negative = text[from++] == '-';
  d.digits = from;
  while (from < text.size() && isDigit(text[from]))
    ++from;
  d.end = from;
  return d;
}

std::optional<std::string_view> dataText(std::string_view line) {
  std::size_t first = skipWhite(line);
  if (first < line.size() && line[first] == '!') return std::nullopt;
  return line.substr(0, line.find('!'));
}

bool DataLines::next(std::string_view& data) {
  std::string_view line;
  while (lines_.next(line)) {
    if (std::optional<std::string_view> text = dataText(line)) {
      ++number_;
      data = *text;
      return true;
    }
  }
  return false;
}

std::int32_t readInteger(std::string_view text) {
  SignedDigits d = signedDigits(text, skipWhite(text));
  constexpr std::int64_t beyond = std::int64_t(1) << 31;
  std::int64_t v = 0;
  for (std::size_t i = d.digits; i < d.end; ++i)
    v = std::min(v * 10 + (text[i] - '0'), beyond);
  if (d.negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -beyond, beyond - 1));
}

} // namespace tuning
