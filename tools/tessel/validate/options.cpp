/*
 * Turns option text into numbers, lists, time limits and patterns, and looks over the corpus and
 * temporary folders, throwing cli::UserError at the first thing it cannot take. The rate and block
 * lists both go through wholeList, which hands each entry to wholeNumber and rewords a refusal so
 * that it speaks of the whole list. A pattern is first measured by shapeOf and only then compiled.
 * The functions share no state, so they can be called in any order. Only writableTemporaryFolder
 * writes to disk: a probe folder that it then tries to remove.
 */
#include "options.h"
#include "core/inputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace tessel::validate {

namespace fs = std::filesystem;

namespace {

// The text as it appears in a message: quoted, and cut short when it is long.
std::string shown(const std::string& text) {
  // At most 40 characters stand between the quotes: a text of 41 becomes its first 37 and three
  // dots.
  return "\"" + (text.size() > 40 ? text.substr(0, 37) + "..." : text) + "\"";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a hexadecimal digit whatever the base in use, so the caller must still compare the value
// with its base: 'a' gives 10, which wholeNumber refuses in decimal.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cap of 2^30 lies far above MAX_PATTERN, so a size that was cut to it is still refused; the
// product of two capped values, 2^60, fits in 64 bits.
std::uint64_t saturated(std::uint64_t a, std::uint64_t b, bool multiply) {
  constexpr std::uint64_t MOST = 1u << 30;
  std::uint64_t r = multiply ? a * b : a + b; // both at most MOST: no overflow
  return std::min(r, MOST);
}

// The pattern's size once every {n,m} repeats what it follows m times, and how deep its
// parentheses go; what the compiler builds and the matcher walks grows with these two.
struct Shape {
  std::uint64_t size = 0;
  int deepest = 0;
};

// Walks the pattern once, adding sizes to the innermost open group. For "(ab){3}" the group
// reaches 2, closes as 3 with one for itself, and the repeat adds 3 * 2 more, which makes 9.
Shape shapeOf(const std::string& p) {
  Shape s;
  std::vector<std::uint64_t> open{0}; // the size so far of each group still open
  std::uint64_t last = 0;             // the size of the last atom, which a repeat multiplies
  auto atom = [&](std::uint64_t n) {
    last = n;
    open.back() = saturated(open.back(), n, false);
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      // The escaped character is skipped, so that "\(" opens no group and "\{" starts no repeat.
      ++i;
      atom(1);
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j)
        if (p[j] == '\\') ++j;
      i = j;
      atom(1);
    } else if (c == '(') {
      open.push_back(0);
      // The bottom entry of `open` is the pattern itself, not a group, hence the one taken off.
      s.deepest = std::max(s.deepest, static_cast<int>(open.size()) - 1);
      // The size is still 0 on this way out, so a caller must look at `deepest` before it relies
      // on `size`.
      if (s.deepest > MAX_PATTERN_NESTING) return s;
    } else if (c == ')' && open.size() > 1) {
      std::uint64_t group = saturated(open.back(), 1, false);
      open.pop_back();
      atom(group);
    } else if (c == '{') {
      std::size_t j = i + 1;
      std::uint64_t n = 0, m = 0;
      bool digits = false, comma = false, more = false;
      for (; j < p.size() && isDigit(p[j]); ++j, digits = true)
        n = saturated(saturated(n, 10, true), static_cast<std::uint64_t>(p[j] - '0'), false);
      if (j < p.size() && p[j] == ',') {
        comma = true;
        for (++j; j < p.size() && isDigit(p[j]); ++j, more = true)
          m = saturated(saturated(m, 10, true), static_cast<std::uint64_t>(p[j] - '0'), false);
      }
      if (!digits || j >= p.size() || p[j] != '}') {
        // Only the brace is counted and `i` stays on it, so the characters after it are read as
        // ordinary pattern text.
        atom(1); // a brace that repeats nothing
        continue;
      }
      // The atom counted once already; n, n+1 for {n,} or the larger bound of {n,m} in all.
      std::uint64_t times = more ? std::max(n, m) : comma ? n + 1 : n;
      // For "a{4}" this adds 1 * 3 to the 1 already counted. The test also keeps times - 1 from
      // wrapping round when the repeat is {0}.
      if (times > 1) open.back() = saturated(open.back(), saturated(last, times - 1, true), false);
      // A repeat straight after this one multiplies the whole: "a{3}{4}" goes from 3 to 3 + 3 * 3
      // = 12.
      last = saturated(last, times, true);
      i = j;
    } else {
      atom(1);
    }
  }
  // More than one entry is left only when a group was never closed; its size still counts.
  for (std::uint64_t g : open)
    s.size = saturated(s.size, g, false);
  return s;
}

} // namespace

std::uint64_t wholeNumber(const std::string& option, const std::string& text, std::uint64_t lo,
                          std::uint64_t hi, bool hex) {
  auto refuse = [&] {
    throw cli::UserError(option + " takes a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + (hex ? " (decimal, or hexadecimal after 0x)" : "") +
                         ", not " + shown(text));
  };
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at the
  // 'x'.
  bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = isHex ? text.substr(2) : text;
  unsigned base = isHex ? 16 : 10;
  if (digits.empty()) refuse();
  std::uint64_t v = 0;
  for (char c : digits) {
    int d = digitValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) refuse();
    // Tested before the multiplication, which would wrap silently. With v = 1844674407370955161 in
    // decimal, a next digit 5 just fits in 64 bits and a 6 is refused.
    if (v > (UINT64_MAX - static_cast<unsigned>(d)) / base) refuse();
    v = v * base + static_cast<unsigned>(d);
  }
  if (v < lo || v > hi) refuse();
  return v;
}

// The limits are passed on as unsigned numbers, so neither may be negative.
std::vector<std::int32_t> wholeList(const std::string& option, const std::string& text,
                                    std::int32_t lo, std::int32_t hi) {
  std::vector<std::int32_t> out;
  // Counted from the commas before anything is parsed, so an overlong list is refused without the
  // search for duplicates, which compares each entry with those before it.
  std::size_t entries = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
  if (entries > MAX_LIST)
    throw cli::UserError(option + " lists " + std::to_string(entries) +
                         " values; it takes at most " + std::to_string(MAX_LIST));
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    try {
      out.push_back(static_cast<std::int32_t>(wholeNumber(option, item, lo, hi)));
    } catch (const cli::UserError&) {
      throw cli::UserError(option + " takes whole numbers from " + std::to_string(lo) + " to " +
                           std::to_string(hi) + " separated by commas, not " + shown(text));
    }
    // Values are compared, not their spelling, so "1,01" names 1 twice.
    if (std::find(out.begin(), out.end() - 1, out.back()) != out.end() - 1)
      throw cli::UserError(option + " names " + std::to_string(out.back()) + " twice");
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::vector<std::int32_t> rateList(const std::string& option, const std::string& text) {
  return wholeList(option, text, MIN_RATE, MAX_RATE);
}

std::vector<std::int32_t> blockList(const std::string& option, const std::string& text) {
  return wholeList(option, text, MIN_BLOCK, MAX_BLOCK);
}

std::vector<fs::path> corpusFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // An error while asking is dropped here, and the result is an empty list as for a path that is
  // no folder.
  if (!fs::is_directory(dir, ec)) return out;
  auto refuse = [&dir](const fs::path& entry, const std::error_code& why) {
    throw cli::UserError("--corpus " + cli::textOf(dir) + ": " + cli::textOf(entry) +
                         " cannot be read (" + why.message() +
                         "); remove it or give another folder");
  };
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) refuse(dir, ec);
  while (it != end) {
    // Copied before the iterator moves on, because an error in increment leaves it at the end with
    // no entry to name.
    fs::path entry = it->path();
    std::string ext = entry.extension().string();
    // The case of the extension counts: a file ending in ".SCL" is passed over.
    if (ext == ".scl" || ext == ".kbm") {
      fs::file_status st = it->status(ec); // through links
      if (ec) refuse(entry, ec);
      if (fs::is_regular_file(st)) out.push_back(entry);
    }
    it.increment(ec);
    if (ec) refuse(entry, ec);
  }
  // The order in which a folder is listed is unspecified; sorting gives the same list for the same
  // files.
  std::sort(out.begin(), out.end());
  return out;
}

double timeLimit(const std::string& option, const std::string& text, double most) {
  char* end = nullptr;
  // strtod would skip leading white space, so such text never reaches it. `end` then stays null
  // and the test below refuses it, as it does empty text.
  double v = text.empty() || std::isspace(static_cast<unsigned char>(text[0]))
                 ? NAN
                 : std::strtod(text.c_str(), &end);
  // `end` short of the text's end catches trailing characters, as in "5s"; isfinite catches "inf",
  // "nan" and numbers too large for a double.
  if (end != text.c_str() + text.size() || !std::isfinite(v) || !(v >= 0) || v > most) {
    char m[32];
    std::snprintf(m, sizeof m, "%g", most);
    throw cli::UserError(option + " takes a number of seconds from 0 (no limit) to " + m +
                         ", not " + shown(text));
  }
  return v == 0 ? 0 : v; // -0 too
}

std::regex compilePattern(const std::string& text) {
  // __polynomial is an extension of libstdc++, so this line ties the file to that library. With it
  // a back-reference throws error_complexity, which checkPattern puts into words.
  return std::regex(text, std::regex::ECMAScript | std::regex_constants::__polynomial);
}

void checkPattern(const std::string& option, const std::string& text) {
  // Measured before compiling, since compiling is itself the work that grows with repeats and
  // nesting.
  Shape s = shapeOf(text);
  if (s.deepest > MAX_PATTERN_NESTING)
    throw cli::UserError(option + " nests parentheses more than " +
                         std::to_string(MAX_PATTERN_NESTING) + " deep");
  if (s.size > MAX_PATTERN)
    throw cli::UserError(option + " takes a pattern of at most " + std::to_string(MAX_PATTERN) +
                         " characters with its {n} repeats spelled out");
  try {
    (void)compilePattern(text);
  } catch (const std::regex_error& e) {
    // Back-references are what the mode that bounds the matching time does without.
    throw cli::UserError(
        option + " takes a regular expression on check names; " + shown(text) + " is not one (" +
        (e.code() == std::regex_constants::error_complexity ? "back-references are not taken"
                                                            : e.what()) +
        ")");
  }
}

fs::path writableTemporaryFolder() {
  // Where the C++ library looks, in its order.
#if defined(_WIN32)
  const char* names[] = {"TMP", "TEMP", "USERPROFILE"};
#else
  const char* names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
#endif
  std::string name;
  fs::path folder;
  // The first variable that is set wins even when it is empty; the empty folder is refused below
  // rather than passed over for the next name.
  for (const char* n : names)
    if (const char* v = std::getenv(n)) {
      name = n;
      folder = v;
      break;
    }
  std::string advice =
      std::string("; set ") + (name.empty() ? names[0] : name.c_str()) + " to a writable folder";
  std::error_code ec;
#if defined(_WIN32)
  if (name.empty()) folder = fs::temp_directory_path(ec);
  if (ec) throw cli::UserError("no temporary folder (" + ec.message() + ")" + advice);
#else
  if (name.empty()) folder = "/tmp";
#endif
  std::string who =
      name.empty() ? folder.string() + " (the temporary folder)" : name + "=" + folder.string();
  if (folder.empty()) throw cli::UserError(name + " is empty" + advice);
  fs::file_status st = fs::status(folder, ec);
  // Comes before the test of `ec`, which a missing folder sets as well, so that it gets the
  // plainer message.
  if (st.type() == fs::file_type::not_found)
    throw cli::UserError(who + ": no such folder" + advice);
  if (ec) throw cli::UserError(who + ": cannot be read (" + ec.message() + ")" + advice);
  if (!fs::is_directory(st)) throw cli::UserError(who + ": not a folder" + advice);
  // Creating a folder is the real test of write access; the random number makes a clash with
  // another run's probe unlikely.
  fs::path probe = folder / ("tessel-probe-" + std::to_string(std::random_device()()));
  // create_directory returns false without an error when the folder already exists, hence the two
  // cases in the message.
  if (!fs::create_directory(probe, ec) || ec)
    throw cli::UserError(who + ": cannot write there (" +
                         (ec ? ec.message() : std::string("the name is taken")) + ")" + advice);
  // A failure to remove the probe is ignored: by now the folder has proved writable.
  fs::remove(probe, ec);
  return folder;
}

} // namespace tessel::validate
