// A file name as the loaders take it on their file-name pin.
#pragma once

#include <string>

namespace tessel::cli {

// One code unit per byte of the path, so the loader's narrow name (the low byte of each unit) is
// exactly the path's bytes.
inline std::u16string narrowFileName(const std::string& path) {
  std::u16string out;
  for (unsigned char ch : path)
    out += static_cast<char16_t>(ch);
  return out;
}

} // namespace tessel::cli
