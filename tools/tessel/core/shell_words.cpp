#include "shell_words.h"

#include <cctype>

namespace tessel::cli {

namespace {

// Characters the shell gives no meaning to, so a word of them alone needs no quotes. On Windows
// a comma would make PowerShell split the word.
bool plain(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '+' || c == '=' ||
#if defined(_WIN32)
         c == '\\';
#else
         c == ',' || c == '@' || c == '%';
#endif
}

} // namespace

std::string shellWord(const std::string& word) {
  bool bare = !word.empty();
  for (char c : word)
    bare = bare && plain(c);
  if (bare) return word;
#if defined(_WIN32)
  // Inside double quotes cmd.exe passes & | < > ^ ( ) and blanks through; the program's runtime
  // then reads 2n backslashes before a quote as n, and 2n + 1 as n and a literal quote.
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  return out + "\"";
#else
  // Nothing is special between single quotes; a single quote itself ends them for a moment.
  std::string out = "'";
  for (char c : word)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
#endif
}

} // namespace tessel::cli
