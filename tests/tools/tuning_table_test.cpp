// `tessel tuning --table`: what a published scale and keyboard map play, checked key by key
// against the same files read here independently, with the Scala definitions written out again.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

// The lines that are not comments, with a CR before LF taken off.
std::vector<std::string> dataLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '!') continue;
    out.push_back(line);
  }
  return out;
}

// A .scl file: description, count, then one pitch a line, cents when it has a point, else a
// ratio "a/b" or a whole number.
std::vector<double> readScale(const fs::path& file) {
  std::vector<std::string> lines = dataLines(file);
  int count = std::stoi(lines.at(1));
  std::vector<double> cents;
  for (int i = 0; i < count; ++i) {
    std::istringstream s(lines.at(static_cast<std::size_t>(i + 2)));
    std::string word;
    s >> word;
    if (word.find('.') != std::string::npos) {
      cents.push_back(std::stod(word));
    } else {
      std::size_t slash = word.find('/');
      double num = std::stod(word.substr(0, slash));
      double den = slash == std::string::npos ? 1.0 : std::stod(word.substr(slash + 1));
      cents.push_back(1200.0 * std::log2(num / den));
    }
  }
  return cents;
}

struct Map {
  int size, middle, reference, octave;
  double hz;
  std::vector<std::optional<int>> keys;
};

// A .kbm file: size, first and last note, middle note, reference note, frequency, octave degree,
// then one degree or "x" per key of the map.
Map readMap(const fs::path& file) {
  std::vector<std::string> l = dataLines(file);
  Map m{std::stoi(l.at(0)), std::stoi(l.at(3)), std::stoi(l.at(4)),
        std::stoi(l.at(6)), std::stod(l.at(5)), {}};
  for (int k = 0; k < m.size; ++k) {
    std::string e = l.at(static_cast<std::size_t>(7 + k));
    m.keys.push_back(e.find('x') != std::string::npos ? std::nullopt
                                                      : std::optional<int>(std::stoi(e)));
  }
  return m;
}

std::optional<double> expectedHz(const std::vector<double>& scale, const Map& m, int key) {
  auto degree = [&](int k) -> std::optional<int> {
    int d = k - m.middle;
    if (m.size == 0) return d;
    int r = static_cast<int>(std::floor(static_cast<double>(d) / m.size));
    auto e = m.keys[static_cast<std::size_t>(d - r * m.size)];
    if (!e) return std::nullopt;
    return *e + r * m.octave;
  };
  auto cents = [&](int g) {
    int n = static_cast<int>(scale.size());
    int p = static_cast<int>(std::floor(static_cast<double>(g) / n));
    int i = g - p * n;
    return p * scale.back() + (i == 0 ? 0.0 : scale[static_cast<std::size_t>(i - 1)]);
  };
  auto d = degree(key);
  if (!d) return std::nullopt;
  return m.hz * std::pow(2.0, (cents(*d) - cents(*degree(m.reference))) / 1200.0);
}

TEST(TuningTable, PlaysPublishedScalesThroughPublishedMapsAsScalaDefinesThem) {
  fs::path corpus = test::tuningCorpus();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no tuning corpus at " << corpus;
  if (!fs::exists(test::plugin("scala_load"))) GTEST_SKIP() << "the loaders are not built";
  const char* scales[] = {"12-19.scl", "bohlen-p.scl", "meanquar.scl", "young-lm_piano.scl"};
  const char* maps[] = {"69-440-69 Concert A.kbm", "mapping-whitekeys-c261.kbm",
                        "31edo_meantone.kbm",      "unmapped.kbm",
                        "mapping-n60-fifths.kbm",  "maqamat.kbm"};
  int compared = 0;
  for (const char* scl : scales)
    for (const char* kbm : maps) {
      fs::path sFile = corpus / "scl" / scl, mFile = corpus / "kbm" / kbm;
      if (!fs::exists(sFile) || !fs::exists(mFile)) continue;
      SCOPED_TRACE(std::string(scl) + " with " + kbm);
      test::Ran r =
          runTessel({"tuning", sFile.string(), "--map", mFile.string(), "--table", "--json"});
      ASSERT_EQ(0, r.code) << r.err;
      auto notes = nlohmann::json::parse(r.out)["notes"];
      ASSERT_EQ(128u, notes.size());
      std::vector<double> scale = readScale(sFile);
      Map map = readMap(mFile);
      for (int key = 0; key < 128; ++key) {
        auto want = expectedHz(scale, map, key);
        const auto& got = notes[static_cast<std::size_t>(key)];
        ASSERT_EQ(want.has_value(), !got["degree"].is_null()) << "key " << key;
        if (!want) continue;
        // The loaders hold cents as floats, so far from the reference the periods add up their
        // rounding: a thousandth of a cent, and a ten-millionth of the distance.
        double distance = std::fabs(1200.0 * std::log2(*want / map.hz));
        EXPECT_NEAR(0.0, 1200.0 * std::log2(got["hz"].get<double>() / *want),
                    1e-3 + 1e-7 * distance)
            << "key " << key;
        ++compared;
      }
    }
  EXPECT_GT(compared, 1000);
}

TEST(TuningTable, MarksUnmappedKeysAndWritesCsv) {
  if (!fs::exists(test::plugin("scala_load"))) GTEST_SKIP() << "the loaders are not built";
  test::TempDir dir;
  auto scl = dir.file("fifth.scl", "! fifth.scl\nA fifth and an octave\n 2\n 3/2\n 2/1\n");
  auto kbm = dir.file("two.kbm", "2\n0\n127\n60\n60\n100.0\n1\n0\nx\n");
  test::Ran r = runTessel({"tuning", scl.string(), "--map", kbm.string(), "--table", "--csv"});
  ASSERT_EQ(0, r.code) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> rows;
  for (std::string l; std::getline(lines, l);)
    rows.push_back(l);
  ASSERT_EQ(129u, rows.size());
  EXPECT_EQ("note,degree,cents,hz", rows[0]);
  // Key 60 plays degree 0 at 100 Hz, key 61 nothing; the map repeats every two keys, one degree
  // (the fifth) further each time.
  EXPECT_EQ("60,0,0.000000,100.000000", rows[61]);
  EXPECT_EQ("61,unmapped,,", rows[62]);
  EXPECT_EQ(0u, rows[63].rfind("62,1,701.955", 0)) << rows[63];
  EXPECT_NEAR(150.0, std::stod(rows[63].substr(rows[63].rfind(',') + 1)), 1e-4);
  test::Ran bad = runTessel({"tuning", scl.string(), "--csv"});
  EXPECT_EQ(2, bad.code);
  EXPECT_NE(std::string::npos, bad.err.find("--table")) << bad.err;
}

} // namespace
