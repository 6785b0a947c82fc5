// Text built where nothing may allocate or lock: in the handler of a crashed process. A fixed
// buffer that keeps what fits and says it was cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::validate {

class FixedText {
public:
  FixedText(char* buffer, std::size_t size) : buf_(buffer), size_(size) {}

  FixedText& add(const char* text);
  FixedText& add(const char* text, std::size_t length);
  FixedText& add(char c);
  FixedText& number(std::int64_t v);
  FixedText& unsignedNumber(std::uint64_t v);
  FixedText& hex(std::uint64_t v, int minDigits = 1); // without "0x"
  // Nine significant digits, as printf's %.9g writes them: "0.100000001", "1e+30", "nan".
  FixedText& real(double v);
  // As a JSON string, quotes included; bytes that are no UTF-8 become U+FFFD.
  FixedText& json(const char* text, std::size_t length);
  FixedText& json(const char* text);

  const char* data() const { return buf_; }
  std::size_t size() const { return used_; }
  std::size_t room() const { return size_ - used_; }
  bool full() const { return full_; }
  void clear() { used_ = 0, full_ = false; }

private:
  char* buf_;
  std::size_t size_, used_ = 0;
  bool full_ = false;
};

} // namespace tessel::validate
