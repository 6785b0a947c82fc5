// The UTF-16 text that crosses the boundary, as UTF-8 for files and terminals.
#pragma once

#include <string>

namespace tessel::host {

// Unpaired surrogates are written as their own code points.
std::string toUtf8(const std::u16string& s);
// A byte that starts no sequence, or one cut short, becomes U+FFFD.
std::u16string toUtf16(const std::string& s);

} // namespace tessel::host
