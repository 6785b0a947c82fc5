// `tessel tuning`: a tuning file read through a loader's GUI interface, on the tool's own loader
// fixture and, where they are built, on the two tuning loaders.
#include "tool_run.h"

#include <nlohmann/json.hpp>

using namespace tessel;
using test::runTessel;

namespace {

// The `--plugin` option names the loader outright, so the .scl ending does not pick one here and
// the output is the plain list of pins rather than a scale. The text holds three lines with no
// newline after the last, and that last line still counts, hence "Lines: 3".
TEST(Tuning, ShowsWhatALoaderPutOnItsPins) {
  test::TempDir dir;
  auto file = dir.file("three.scl", "first line\nsecond\nthird");
  test::Ran r =
      runTessel({"tuning", file.string(), "--plugin", test::fixture("tool_lines").string()});
  EXPECT_EQ(0, r.code) << r.err;
  // The whole output is compared, so the pin numbers, their order and the quoting are all fixed.
  // Text values stand in quotes, while the count and the boolean do not.
  EXPECT_EQ(file.string() + ":\n  0  PM Filename: \"" + file.string() + "\"\n  1  Filename: \"" +
                file.string() +
                "\"\n  2  Lines: 3\n  3  First Line: \"first line\"\n  4  Activate: true\n",
            r.out);
  test::Ran j = runTessel(
      {"tuning", "--json", file.string(), "--plugin", test::fixture("tool_lines").string()});
  auto pins = nlohmann::json::parse(j.out)["pins"];
  // The JSON gives a pin's value as a string even where it is a number, so "3" must not become 3.
  // Element 2 is the pin numbered 2 in the text form.
  EXPECT_EQ("3", pins[2]["value"]);
}

TEST(Tuning, ReadsScalesAndKeyboardMapsWithTheirLoaders) {
  // Without `--plugin` the tool needs the two real loaders, so a build that lacks either one skips
  // the test instead of failing it.
  if (!std::filesystem::exists(test::plugin("scala_load")) ||
      !std::filesystem::exists(test::plugin("kbm_load")))
    GTEST_SKIP() << "the tuning loaders are not built";
  test::TempDir dir;
  // Covers both ways of writing an interval: a number with a point is cents, a ratio is converted,
  // so 3/2 gives 1200 * log2(1.5) = 701.955. The comment line after the count must not be taken
  // for an interval.
  std::string scale = "! quarter.scl\n!\nA few intervals\n 4\n!\n 150.0\n 3/2\n 900.5\n 2/1\n";
  auto scl = dir.file("quarter.scl", scale);
  test::Ran r = runTessel({"tuning", scl.string()});
  EXPECT_EQ(0, r.code) << r.err;
  // The count is 4 but three intervals are listed: the last one, 2/1 = 1200 cents, is shown as the
  // period.
  EXPECT_EQ(scl.string() +
                ": 4 intervals, period 1200.000 cents\n"
                "  description: A few intervals\n"
                "  1st     150.000 cents\n  2nd     701.955 cents\n  3rd     900.500 cents\n",
            r.out);
  // After the comment come the seven header values: size 4, notes 0 to 127, middle note 60,
  // reference note 69 at 440.0, octave degree 12. The four lines left, 0, x, 4 and 7, are the
  // keys, as many as the size says.
  auto kbm = dir.file("map.kbm", "! a map\n4\n0\n127\n60\n69\n440.0\n12\n0\nx\n4\n7\n");
  test::Ran k = runTessel({"tuning", "--json", kbm.string()});
  EXPECT_EQ(0, k.code) << k.err;
  auto j = nlohmann::json::parse(k.out);
  EXPECT_EQ(4, j["size"]);
  EXPECT_EQ(60, j["startNote"]);
  EXPECT_EQ(69, j["referenceNote"]);
  EXPECT_EQ(440.0, j["referenceFrequency"]);
  EXPECT_EQ(12, j["octaveDegree"]);
  // An x, a key with no degree, becomes null and keeps its place, so it cannot be confused with
  // degree 0 and the keys after it do not shift.
  EXPECT_EQ(nlohmann::json::parse("[0, null, 4, 7]"), j["map"]);
  // The loaders come from the modules' facts, scales first, as the help names them.
  test::Ran help = runTessel({"tuning", "--help"});
  EXPECT_NE(std::string::npos, help.out.find("The loader to use (default: scala_load or kbm_load)"))
      << help.out;
}

// The three refusals have different grounds: the path, the file's ending, and a plug-in that loads
// no files. None needs the tuning loaders, so nothing is skipped here.
TEST(Tuning, RefusesWhatItCannotRead) {
  test::TempDir dir;
  // The same file serves two cases. Alone it is refused for its ending; with `--plugin` the ending
  // no longer decides, and the complaint moves to the plug-in.
  auto text = dir.file("notes.txt", "x");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{{"tuning", (dir.path / "missing.scl").string()}, "no such file"},
               {{"tuning", text.string()}, "neither .scl nor .kbm"},
               {{"tuning", text.string(), "--plugin", test::fixture("tool_gain").string()},
                "no file loader"}};
  for (const auto& c : cases) {
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
}

// A scale file from which the loader reads no interval: the loader itself says nothing, so the
// tool names the line it stopped at and why, with the line the loader took for the description,
// in every form of output, and ends with exit 2.
TEST(Tuning, SaysWhyTheScaleLoaderReadNoIntervals) {
  if (!std::filesystem::exists(test::plugin("scala_load")))
    GTEST_SKIP() << "the tuning loaders are not built";
  test::TempDir dir;
  // The accented letter checks that a name beyond ASCII comes through the command line, the
  // opening of the file and the message unchanged.
  const std::string name = "gamme-à.scl";
  struct Case {
    const char* text;
    std::string why;
  } cases[] = {
      {"12\n", "the file ends after its first line, \"12\", which a scale takes for its "
               "description; the number of intervals comes next, then one interval a line"},
      {"A scale", "the file ends after its first line, \"A scale\", which a scale takes for its "
                  "description; the number of intervals comes next, then one interval a line"},
      {"", "the file is empty"},
      {"! a.scl\n!\n", "every line of it is a comment (starts with !); a scale's first line is "
                       "its description, the next the number of intervals, then one interval a "
                       "line"},
      {"! a.scl\n!\nMy scale\ntwelve\n100.0\n",
       "its count line (line 4) \"twelve\" holds no number; its description is line 3, "
       "\"My scale\""},
      {"My scale\n-3\n100.0\n",
       "its count line (line 2) \"-3\" is below 0; its description is line 1, \"My scale\""},
      {"My scale\r\n0\r\n100.0\r\n", "its count line (line 2) \"0\" gives 0 intervals; its "
                                     "description is line 1, \"My scale\""},
      {"My scale\n 3\n", "the file ends after its count line (line 2) \" 3\", before the "
                         "intervals; its description is line 1, \"My scale\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case writes its text under the same name, so the runs below depend on the former text
    // being replaced.
    dir.file(name, c.text);
    // The empty list stands for the plain text form, run with no further option.
    for (const auto& more : std::vector<std::vector<std::string>>{{}, {"--json"}, {"--table"}}) {
      std::vector<std::string> args = {"tuning", name};
      args.insert(args.end(), more.begin(), more.end());
      // Running inside the folder lets the file be given by its bare name, and the message must
      // repeat it as typed, not as a full path.
      test::Ran r = runTessel(args, {}, dir.path);
      EXPECT_EQ(2, r.code);
      // Nothing may reach standard output, even with `--json`, where a program reading it would
      // otherwise meet half an answer.
      EXPECT_EQ("", r.out);
      EXPECT_EQ("tessel tuning: " + name + ": the scale loader read no intervals: " + c.why + "\n",
                r.err);
    }
  }
}

// Lines the loader reads as 0 cents are told on standard error; what it put on its pins is shown
// as ever, with the description in the JSON.
TEST(Tuning, TellsTheLinesTheScaleLoaderReadsAsZero) {
  if (!std::filesystem::exists(test::plugin("scala_load")))
    GTEST_SKIP() << "the tuning loaders are not built";
  test::TempDir dir;
  dir.file("short.scl", "! short.scl\nA short scale\n 3\n 100.0\n abc\n");
  test::Ran r = runTessel({"tuning", "short.scl"}, {}, dir.path);
  // Unlike a scale with no intervals, this one still gives a result, so the exit code stays 0 and
  // the troubles go to standard error only.
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_EQ("short.scl: 3 intervals, period 0.000 cents\n  description: A short scale\n"
            "  1st     100.000 cents\n"
            "  2nd       0.000 cents\n",
            r.out);
  // Each trouble gets a line of its own, the unreadable interval first and the short count second.
  // The first names its line in the file, the second concerns the file as a whole.
  EXPECT_EQ("tessel tuning: short.scl, line 5: \" abc\" gives no interval (cents have a point, "
            "as 701.955; a ratio is whole numbers above 0, as 3/2 or 2), so the loader reads it "
            "as 0 cents\n"
            "tessel tuning: short.scl: its count line says 3 intervals but the file lists 2; the "
            "loader takes the end of the file for the 3rd, so the period reads 0 cents\n",
            r.err);
  test::Ran j = runTessel({"tuning", "--json", "short.scl"}, {}, dir.path);
  EXPECT_EQ(0, j.code) << j.err;
  EXPECT_EQ("A short scale", nlohmann::json::parse(j.out)["description"]);
}

// A table takes a scale and, after --map, a keyboard map: a file of the other kind is told as
// what it is, before any loader reads it.
TEST(Tuning, TellsAScaleFromAMapWhereOneIsWanted) {
  test::TempDir dir;
  // Both files are well formed, so only their kind can be the ground for refusal. The answer needs
  // no loader, which is why this test has no skip.
  dir.file("échelle.scl", "A fifth\n 2\n 3/2\n 2/1\n");
  dir.file("carte.kbm", "0\n0\n127\n60\n60\n261.6\n1\n");
  dir.file("notes.txt", "x");
  // `args` is what follows "tuning", and `says` is the whole message after the program's prefix.
  // The cases cover a scale given as the map, a map given as the scale, and a file that is
  // neither.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"échelle.scl", "--table", "--map", "échelle.scl"},
       "échelle.scl is a scale (.scl, read by scala_load), not a keyboard map: --map takes a "
       "keyboard map (.kbm, read by kbm_load)"},
      {{"carte.kbm", "--table"},
       "carte.kbm is a keyboard map (.kbm, read by kbm_load), not a "
       "scale: --table plays a scale (.scl, read by scala_load)"},
      {{"échelle.scl", "--table", "--map", "notes.txt"},
       "notes.txt is no keyboard map: --map takes a keyboard map (.kbm, read by kbm_load), and no "
       "loader reads .txt files"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tuning"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::Ran r = runTessel(args, {}, dir.path);
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_EQ("tessel tuning: " + c.says + "\n", r.err);
  }
}

// A map whose header ends early is read with its missing values as 0: said on standard error,
// with what was shown as ever; a whole header says nothing.
TEST(Tuning, TellsWhatTheMapLoaderReadsAsZero) {
  if (!std::filesystem::exists(test::plugin("kbm_load")))
    GTEST_SKIP() << "the tuning loaders are not built";
  test::TempDir dir;
  const std::string name = "carte-ж.kbm";
  // This reminder of the layout ends each note about missing values, so it is written once and
  // appended in the cases.
  const std::string format = "; a map gives, one a line: map size, first note, last note, middle "
                             "note, reference note, reference frequency, octave degree, then one "
                             "scale degree (or x) a key";
  // The note lists just the header values that are missing: "0\n" holds 1 of 7, so six are named,
  // while six lines leave the octave degree alone. The sixth line there has no newline and must
  // still count. An empty `note` means the header is whole.
  struct Case {
    const char* text;
    std::string note;
  } cases[] = {
      {"0\n", "the file ends after 1 of the 7 header lines, so the loader reads its first note, "
              "last note, middle note, reference note, reference frequency, octave degree as 0" +
                  format},
      {"! only comments\n!\n", "the file holds no data line (every line is empty or a comment), "
                               "so the loader reads its map size, first note, last note, middle "
                               "note, reference note, reference frequency, octave degree as 0" +
                                   format},
      {"1\n0\n127\n60\n69\n440.0", "the file ends after 6 of the 7 header lines, so the loader "
                                   "reads its octave degree as 0" +
                                       format},
      {"0\n0\n127\n60\n69\n440.0\n1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.file(name, c.text);
    test::Ran r = runTessel({"tuning", name}, {}, dir.path);
    EXPECT_EQ(0, r.code) << r.err;
    // Only the heading is looked for, enough to show that the map was still printed although
    // values were missing.
    EXPECT_NE(std::string::npos, r.out.find(name + ": map of ")) << r.out;
    // With an empty note standard error must be wholly empty, without even the prefix.
    EXPECT_EQ(c.note.empty() ? "" : "tessel tuning: " + name + ": " + c.note + "\n", r.err);
  }
}

} // namespace
