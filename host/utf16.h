// The UTF-16 text that crosses the boundary, as UTF-8 for files and terminals; and UTF-8 from
// outside made fit for readers that insist on well-formed text.
#pragma once

#include <string>

namespace tessel::host {

// Unpaired surrogates are written as their own code points.
std::string toUtf8(const std::u16string& s);
// A byte that starts no sequence, or one cut short, becomes U+FFFD.
std::u16string toUtf16(const std::string& s);
// The text with every ill-formed sequence (stray or missing continuation bytes, overlong forms,
// surrogates, code points past U+10FFFF) replaced by U+FFFD, one for each maximal part of a
// sequence, so that strict consumers such as JSON writers accept any file name or description.
std::string validUtf8(const std::string& s);

} // namespace tessel::host
