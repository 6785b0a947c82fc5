// The published tuning files: every one loads, and where the file keeps to its format in a way
// that both the loader's rules and the format read alike, the outputs match a reading of the
// file done here, independently (ratios and cents recomputed from the text in long double).
#include "tuning_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tuning_test;

namespace {

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> out;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == extension) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The format's own reading: "!" in the first column starts a comment; every other line holds a
// value as its first blank-separated token, the rest of the line being ignored.
struct FormatLines {
  std::vector<std::string> values; // first tokens of the data lines, in order
  std::string problem;             // why the file is outside what both readings agree on
};

FormatLines formatLines(const std::string& text, bool descriptionFirst) {
  FormatLines f;
  std::istringstream in(text);
  std::string line;
  bool description = descriptionFirst;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '!') continue;
    if (description) {
      // Any text, but a description that the loader takes for a comment shifts every line.
      if (line.find_first_not_of(" \t") != std::string::npos &&
          line[line.find_first_not_of(" \t")] == '!')
        f.problem = "description begins with an indented \"!\"";
      description = false;
      continue;
    }
    std::istringstream tokens(line);
    std::string first;
    tokens >> first;
    if (first.empty()) {
      // A blank line ends the format's data; the loader would read it as a value.
      f.values.push_back("");
      continue;
    }
    if (first[0] == '!') f.problem = "indented comment";
    f.values.push_back(first);
  }
  return f;
}

// The token forms, each a whole token: digits, then the given separator and digits.
std::size_t digitsAt(const std::string& s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9')
    ++end;
  return end - at;
}
bool isInteger(const std::string& s) {
  return !s.empty() && s.size() <= 9 && digitsAt(s, 0) == s.size();
}
// d+ or d+/d+ (with '/'), d+ or d+.d* (with '.').
bool isNumber(const std::string& s, char separator) {
  std::size_t n = digitsAt(s, 0);
  if (n == 0) return false;
  if (n == s.size()) return true;
  if (s[n] != separator) return false;
  std::size_t m = digitsAt(s, n + 1);
  return n + 1 + m == s.size() && (m > 0 || separator == '.');
}
// -?d+.d* or -?.d+
bool isCents(const std::string& s) {
  std::size_t at = !s.empty() && s[0] == '-' ? 1 : 0;
  std::size_t n = digitsAt(s, at);
  if (at + n >= s.size() || s[at + n] != '.') return false;
  std::size_t m = digitsAt(s, at + n + 1);
  return at + n + 1 + m == s.size() && n + m > 0;
}

// Cents of a pitch token in the scale format, or nothing when the token is not a clean pitch.
std::optional<long double> pitchCents(const std::string& t) {
  if (isCents(t)) return std::strtold(t.c_str(), nullptr);
  if (isNumber(t, '/')) {
    auto slash = t.find('/');
    long double n = std::strtold(t.substr(0, slash).c_str(), nullptr);
    long double d =
        slash == std::string::npos ? 1.0L : std::strtold(t.substr(slash + 1).c_str(), nullptr);
    if (n > 0 && d > 0) return 1200.0L * std::log2(n / d);
  }
  return std::nullopt;
}

bool within1Ulp(float a, float b) { return a == b || std::nextafter(a, b) == b; }

struct Tally {
  int read = 0, compared = 0, exact = 0, near = 0;
  std::vector<std::string> mismatches, skipped;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out;
}

TEST(Corpus, ScalesLoadAndMatchAnIndependentReading) {
  auto files = filesIn(corpusDir() / "scl", ".scl");
  if (files.empty()) GTEST_SKIP() << "no tuning corpus at " << corpusDir().string();
  Loader loader(Kind::Scale);
  Tally t;
  for (const auto& file : files) {
    loader.load(file);
    ++t.read;
    ScalePins got = ScalePins::of(loader);

    FormatLines f = formatLines(contents(file), true);
    auto skip = [&](const std::string& why) {
      t.skipped.push_back(file.filename().string() + " (" + why + ")");
    };
    if (!f.problem.empty()) {
      skip(f.problem);
      continue;
    }
    if (f.values.empty() || !isInteger(f.values[0])) {
      skip("no count");
      continue;
    }
    std::int32_t count = std::atoi(f.values[0].c_str());
    int read = std::min(count, 36);
    if (int(f.values.size()) < 1 + read) {
      skip("fewer pitches than the count");
      continue;
    }
    std::vector<float> values;
    bool clean = true;
    for (int k = 0; k < read && clean; ++k) {
      auto c = pitchCents(f.values[1 + k]);
      clean = c.has_value();
      if (clean)
        values.push_back(static_cast<float>(*c));
      else
        skip("pitch \"" + f.values[1 + k] + "\"");
    }
    if (!clean) continue;
    ScalePins expected;
    expected.count = count;
    if (read > 0) {
      expected.last = values.back();
      values.pop_back();
    }
    expected.with(values);

    ++t.compared;
    bool exact = expected == got, near = exact;
    if (!exact) {
      near = expected.count == got.count && within1Ulp(expected.last, got.last);
      for (int i = 0; i < 35; ++i)
        near = near && within1Ulp(expected.intervals[i], got.intervals[i]);
    }
    t.exact += exact;
    t.near += near && !exact;
    if (!near) {
      std::ostringstream os;
      os << file.filename().string() << ": expected " << expected << "\n  loaded " << got;
      t.mismatches.push_back(os.str());
    }
  }
  std::printf("[ corpus   ] %d .scl files read, %d compared: %d equal, %d within one float step, "
              "%zu differ; not compared: %s\n",
              t.read, t.compared, t.exact, t.near, t.mismatches.size(), joined(t.skipped).c_str());
  EXPECT_EQ(int(files.size()), t.read);
  EXPECT_GT(t.compared, t.read * 9 / 10);
  for (const auto& m : t.mismatches)
    ADD_FAILURE() << m;
}

TEST(Corpus, KeyboardMapsLoadAndMatchAnIndependentReading) {
  auto files = filesIn(corpusDir() / "kbm", ".kbm");
  if (files.empty()) GTEST_SKIP() << "no tuning corpus at " << corpusDir().string();
  Loader loader(Kind::Map);
  Tally t;
  for (const auto& file : files) {
    loader.load(file);
    ++t.read;
    MapPins got = MapPins::of(loader);

    FormatLines f = formatLines(contents(file), false);
    auto skip = [&](const std::string& why) {
      t.skipped.push_back(file.filename().string() + " (" + why + ")");
    };
    if (!f.problem.empty() || f.values.size() < 7) {
      skip(f.problem.empty() ? "short header" : f.problem);
      continue;
    }
    bool clean = true;
    for (int i : {0, 1, 2, 3, 4, 6})
      clean = clean && isInteger(f.values[i]);
    clean = clean && isNumber(f.values[5], '.');
    if (!clean) {
      skip("header value");
      continue;
    }
    auto header = [&](int i) { return std::atoi(f.values[i].c_str()); };
    MapPins expected;
    expected.size = header(0);
    expected.start = std::min(header(3), 127);
    expected.reference = std::min(header(4), 127);
    expected.frequency = std::strtof(f.values[5].c_str(), nullptr);
    std::int32_t octave = std::min(header(6), 36);
    // The entries: as many as given up to the size; keys left out at the end are unmapped.
    std::vector<std::int32_t> entries;
    for (std::size_t i = 7; i < f.values.size() && int(entries.size()) < expected.size; ++i) {
      const std::string& v = f.values[i];
      if (v == "x")
        entries.push_back(-1);
      else if (isInteger(v))
        entries.push_back(std::min(std::atoi(v.c_str()), 36));
      else
        clean = false;
    }
    // A map of size 0 has no entries in the format, while the loader reads one; without any
    // entry the loader keeps its empty last piece as entry 0. Both are compared by header only.
    bool headerOnly = expected.size == 0 || entries.empty();
    if (!clean) {
      skip("entry");
      continue;
    }
    expected.entries(entries);
    expected.lastDegree = octave;
    expected.lastOn = true;

    ++t.compared;
    bool same = headerOnly
                    ? expected.size == got.size && expected.start == got.start &&
                          expected.reference == got.reference && expected.frequency == got.frequency
                    : expected == got;
    t.exact += same;
    if (!same) {
      std::ostringstream os;
      os << file.filename().string() << ": expected " << expected << "\n  loaded " << got;
      t.mismatches.push_back(os.str());
    }
  }
  std::printf(
      "[ corpus   ] %d .kbm files read, %d compared: %d equal, %zu differ; not compared: %s\n",
      t.read, t.compared, t.exact, t.mismatches.size(), joined(t.skipped).c_str());
  EXPECT_EQ(int(files.size()), t.read);
  for (const auto& m : t.mismatches)
    ADD_FAILURE() << m;
}

} // namespace
