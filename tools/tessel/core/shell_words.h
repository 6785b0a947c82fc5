// Words of a command line the program prints for the user to paste: quoted for the shell it runs
// under, so the line runs as printed.
#pragma once

#include <string>

namespace tessel::cli {

// `word` as the shell gives it back unchanged: POSIX sh quoting on Linux; on Windows, cmd.exe's
// double quotes with the C runtime's backslash rule, a form PowerShell reads the same unless the
// word holds a `$name` or a backtick.
std::string shellWord(const std::string& word);

} // namespace tessel::cli
