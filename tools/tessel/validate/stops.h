// A checked build's stop, told from what the child printed: the framework's assertions have fixed
// texts, and a module whose developer checks the host's rules with the C library's assert stops
// on the same texts, in glibc's words or the Windows C runtime's.
#pragma once

#include <string>

namespace tessel::validate {

// The text of the last assertion in `printed`, in the framework's and glibc's form
// ("Assertion `TEXT' failed.") or the Windows C runtime's ("Assertion failed: TEXT, file F,
// line N"); empty when there is none.
std::string assertionIn(const std::string& printed);

// Whether an assertion's text is one of the framework's fixed ones.
bool isFrameworkText(const std::string& text);

} // namespace tessel::validate
