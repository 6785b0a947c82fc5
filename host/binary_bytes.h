#pragma once

// The bounded reads both readers of plug-in files share (binary_file.cpp, binary_symbols.cpp):
// every read checked against the end of the file, with the reason named at each guard.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessel::host::detail {

// Plug-ins are a few MiB at most; the cap keeps a wrong path (a disk image, say) from turning
// into a giant allocation.
constexpr std::uint64_t kMaxFileSize = 256u << 20;

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// Little-endian reads that throw instead of reading past the end. All offsets are 64-bit so
// that offset + length arithmetic on 32-bit file fields cannot wrap.
class Bytes {
public:
  explicit Bytes(std::string_view data) : data_(data) {}

  std::uint64_t size() const { return data_.size(); }

  void require(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (offset > size() || length > size() - offset)
      fail(std::string(what) + " runs past the end of the file");
  }

  // Checks `count` records of `recordSize` bytes without computing count * recordSize, which
  // could overflow for a hostile count.
  void requireArray(std::uint64_t offset, std::uint64_t count, std::uint64_t recordSize,
                    const char* what) const {
    if (offset > size() || count > (size() - offset) / recordSize)
      fail(std::string(what) + " runs past the end of the file");
  }

  std::string_view view(std::uint64_t offset, std::uint64_t length, const char* what) const {
    require(offset, length, what);
    return data_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

  std::uint64_t uint(std::uint64_t offset, unsigned width, const char* what) const {
    require(offset, width, what);
    std::uint64_t value = 0;
    for (unsigned i = width; i-- > 0;)
      value =
          (value << 8) | static_cast<unsigned char>(data_[static_cast<std::size_t>(offset + i)]);
    return value;
  }
  std::uint8_t u8(std::uint64_t offset, const char* what) const {
    return static_cast<std::uint8_t>(uint(offset, 1, what));
  }
  std::uint16_t u16(std::uint64_t offset, const char* what) const {
    return static_cast<std::uint16_t>(uint(offset, 2, what));
  }
  std::uint32_t u32(std::uint64_t offset, const char* what) const {
    return static_cast<std::uint32_t>(uint(offset, 4, what));
  }
  std::uint64_t u64(std::uint64_t offset, const char* what) const { return uint(offset, 8, what); }

  // NUL-terminated string starting at `offset`; the terminator must lie inside the data.
  std::string_view cstring(std::uint64_t offset, const char* what) const {
    require(offset, 1, what);
    const std::size_t start = static_cast<std::size_t>(offset);
    const std::size_t end = data_.find('\0', start);
    if (end == std::string_view::npos) fail(std::string(what) + " is not NUL-terminated");
    return data_.substr(start, end - start);
  }

private:
  std::string_view data_;
};

// Many table entries may point at the same long string, so the bytes copied out are capped in
// proportion to the file size: honest files never come close.
class NameBudget {
public:
  explicit NameBudget(std::uint64_t fileSize) : left_(4 * fileSize + 4096) {}

  std::string take(std::string_view name) {
    if (name.size() > left_) fail("symbol names add up to more than the file can hold");
    left_ -= name.size();
    return std::string(name);
  }

private:
  std::uint64_t left_;
};

// The whole file at `path` (UTF-8), at most kMaxFileSize bytes. Throws std::runtime_error
// starting with the path when it cannot be read.
std::string readPluginFile(const std::string& path);

} // namespace tessel::host::detail
