// The tessel program under hostile input: files and values that users meet in downloads and
// broken plug-ins. Each ends in a clear message and exit 2, never in a crash, a hang, a lost
// file or a success that did nothing.
#include "core/inputs.h"
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace tessel;
using test::runTessel;
namespace fs = std::filesystem;

namespace {

std::string text(const fs::path& p) { return cli::textOf(p); }

std::string fixtureText(const std::string& name) { return text(test::fixture(name)); }

// Binary mode matters because doctored() writes these bytes back as a plug-in, and text mode on
// Windows would alter line ends. A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a plug-in file with its description changed in place, keeping every offset.
fs::path doctored(const test::TempDir& dir, const std::string& name, const std::string& from,
                  const std::string& to) {
  std::string bytes = readAll(test::fixture("tool_gain"));
  std::size_t at = bytes.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  // The new text has to be as long as the old one, or whatever follows it in the binary would
  // move. That is why "&#27;" is used below for "Level": both take five bytes.
  EXPECT_EQ(from.size(), to.size());
  // EXPECT_NE lets the function go on, and replace() at npos would throw. Only the first match is
  // changed.
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return dir.file(name + test::libraryExtension(), bytes);
}

struct Case {
  std::vector<std::string> args;
  const char* says;
};

// Holds each command line to the same form of refusal: exit code 2 and the reason on stderr. It
// does not look at files, so tests that care about outputs check them after the call.
void expectRefused(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    SCOPED_TRACE(shown);
    test::Ran r = runTessel(c.args);
    EXPECT_EQ(2, r.code) << r.err << r.out;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    // libstdc++ prints "terminate called" when an exception goes uncaught, so the word would show
    // a crash behind the message.
    EXPECT_EQ(std::string::npos, r.err.find("terminate")) << r.err;
  }
}

TEST(Hostile, AMisspeltCommandIsNamedWithTheNearestOne) {
  expectRefused({{{"rendr", "x"}, "no command \"rendr\"; did you mean \"render\"?"},
                 {{"valdate"}, "did you mean \"validate\"?"}});
}

// A bad byte does not cost the user the document: info prints it with the byte replaced, reports
// the fault on stderr and exits with 2.
TEST(Hostile, DescriptionsThatAreNotValidUtf8AreShownNotFatal) {
  test::TempDir dir;
  // The module's name gets a byte that starts no UTF-8 sequence.
  fs::path bad = doctored(dir, "bad_utf8", "QEL Test Gain (v0.1)", "QEL Test Ga\xFFn (v0.1)");
  test::Ran info = runTessel({"info", "--json", text(bad)});
  EXPECT_EQ(2, info.code);
  EXPECT_NE(std::string::npos, info.err.find("not valid UTF-8")) << info.err;
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. With the raw byte the JSON would
  // itself be invalid, which the next line checks; parse() with false as its last argument returns
  // a discarded value instead of throwing.
  EXPECT_NE(std::string::npos, info.out.find("Ga\xEF\xBF\xBDn")) << info.out << info.err;
  EXPECT_FALSE(nlohmann::json::parse(info.out, nullptr, false).is_discarded()) << info.out;
  // A file name that is not UTF-8 either.
  fs::path folder = dir.path / "odd";
  fs::create_directories(folder);
  fs::copy_file(bad, folder / fs::u8path("ok" + std::string(test::libraryExtension())));
#if !defined(_WIN32)
  // Linux file names are bytes, so a lone 0xFE can stand in one; Windows names are UTF-16, and the
  // case is left out there.
  fs::copy_file(bad, folder / ("\xFE" + std::string(test::libraryExtension())));
#endif
  test::Ran list = runTessel({"list", "--json", text(folder)});
  EXPECT_FALSE(nlohmann::json::parse(list.out, nullptr, false).is_discarded()) << list.out;
  EXPECT_EQ(std::string::npos, list.err.find("terminate")) << list.err;
}

TEST(Hostile, PlugInsAreLoadedFromTheFileNamedNotFromTheSearchPath) {
  test::TempDir dir;
  // u8path says that these bytes are UTF-8; a plain path made from them would be read in the local
  // code page on Windows.
  fs::path copy =
      dir.path / fs::u8path("Jürgen") / fs::u8path("gain" + std::string(test::libraryExtension()));
  fs::create_directories(copy.parent_path());
  fs::copy_file(test::fixture("tool_gain"), copy);
  test::Ran r = runTessel({"validate", "--strictness", "1", "--only", "^load$", text(copy)});
  EXPECT_EQ(0, r.code) << r.err << r.out;
  EXPECT_NE(std::string::npos, r.out.find("passed   load")) << r.out;
}

// A bare file name is the file in the current folder, never a library of that name found on the
// system's search path.
TEST(Hostile, ABareFileNameIsTheFileInTheCurrentFolder) {
  test::TempDir dir;
  std::string name = "gain" + std::string(test::libraryExtension());
  fs::copy_file(test::fixture("tool_gain"), dir.path / name);
  // The current folder belongs to the whole process, so it is put back before the first
  // expectation and before dir goes out of scope. An ASSERT between the two calls could return
  // early and leave the other tests in this folder.
  fs::path was = fs::current_path();
  fs::current_path(dir.path);
  test::Ran v = runTessel({"validate", "--strictness", "1", "--only", "^load$", name});
#if !defined(_WIN32)
  test::Ran r = runTessel({"render", name, "--seconds", "0.01", "-o", "out.wav"});
#endif
  fs::current_path(was);
  EXPECT_EQ(0, v.code) << v.err << v.out;
#if !defined(_WIN32)
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_TRUE(fs::exists(dir.path / "out.wav"));
#endif
}

// Words that no rule allows are shown as the description writes them, and the rules quote them.
TEST(Hostile, PinWordsNoRuleAllowsAreShownAsWritten) {
  // Both words keep their length, "up" for "in" and "fl0at" for "float". info shows them and exits
  // with 0; judging them is left to validate.
  test::TempDir dir;
  fs::path odd = doctored(dir, "odd_words", "name=\"Gain\" direction=\"in\" datatype=\"float\"",
                          "name=\"Gain\" direction=\"up\" datatype=\"fl0at\"");
  test::Ran table = runTessel({"info", text(odd)});
  EXPECT_EQ(0, table.code) << table.err;
  EXPECT_NE(std::string::npos, table.out.find("Gain   up   fl0at   control  0.5")) << table.out;
  test::Ran json = runTessel({"info", "--json", text(odd)});
  EXPECT_EQ(0, json.code) << json.err;
  auto pin = nlohmann::json::parse(json.out, nullptr, false)["pins"][1];
  EXPECT_EQ("up", pin["direction"]) << json.out;
  EXPECT_EQ("fl0at", pin["datatype"]) << json.out;
  test::Ran guide = runTessel({"info", "--markdown", text(odd)});
  EXPECT_NE(std::string::npos, guide.out.find("| Gain  | up        | fl0at |")) << guide.out;
  nlohmann::json report =
      test::validateJson({"--strictness", "1", "--only", "^description-content$", text(odd)}, 1);
  const nlohmann::json* content = test::failedCheck(report["plugins"][0], "description-content");
  ASSERT_NE(nullptr, content) << report.dump(1);
  // The reason quotes the first problem and counts the others, so three were found in this
  // description.
  EXPECT_EQ("Audio pin 1: direction \"up\" (and 2 more)", (*content)["reason"]) << report.dump(1);
}

TEST(Hostile, TuningFilesWithNamesBeyondAsciiAreRead) {
  test::TempDir dir;
  // The last line has no line end and still counts, which is why the value expected below is "3".
  fs::path file = dir.file(u8"ünïcødé 日本.scl", "first\nsecond\nthird");
  test::Ran r = runTessel({"tuning", "--json", text(file), "--plugin", fixtureText("tool_lines")});
  ASSERT_EQ(0, r.code) << r.err;
  auto pins = nlohmann::json::parse(r.out, nullptr, false)["pins"];
  ASSERT_TRUE(pins.is_array()) << r.out;
  EXPECT_EQ("3", pins[2]["value"]) << r.out;
  // The rest needs the scala_load module; without its file the test ends here as passed.
  if (!fs::exists(test::plugin("scala_load"))) return;
  fs::path scale = dir.file(u8"été.scl", "! été\nthree\n 2\n 3/2\n 2/1\n");
  test::Ran s = runTessel({"tuning", text(scale)});
  EXPECT_EQ(0, s.code) << s.err;
  EXPECT_NE(std::string::npos, s.out.find("2 intervals")) << s.out;
}

#if !defined(_WIN32)

TEST(Hostile, RenderRefusesNumbersOutOfRangeAndBeforeItStarts) {
  test::TempDir dir;
  std::string wav = text(dir.path / "r.wav");
  std::vector<std::string> base = {"render", fixtureText("tool_gain"), "-o", wav};
  // Copies base each time, so a row differs from a valid command only by the options it adds.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // Some values are dangerous only once converted: 4294967297 is 2^32 + 1 and would be 1 in 32
  // bits, and 64.9 would be cut to 64. In the long render both numbers are within their limits and
  // the product is too much: 768000 * 1500 is 1152000000 frames, which at four bytes or more each
  // passes 4294967296 bytes.
  expectRefused({
      {with({"--rate", "nan"}), "finite number from 1000 to 768000"},
      {with({"--rate", "1e308"}), "from 1000 to 768000"},
      {with({"--block", "64.9"}), "whole number"},
      {with({"--block", "1e300"}), "from 1 to 4096"},
      {with({"--seconds", "nan"}), "finite number"},
      {with({"--seconds", "1e300"}), "from 0.001 to 3600"},
      {with({"--seed", "-1"}), "from 0 to"},
      {with({"--seed", "1e300"}), "from 0 to"},
      {with({"--set", "Gain=1e39"}), "is no float"},
      {with({"--set", "Mode=4294967297"}), "\"4294967297\" is no enum for \"Mode\""},
      // 2^32 would be 0 in 32 bits, and the adder's C then 1.
      {{"render", text(test::plugin("int_adder")), "--set", "Pin A=4294967296", "--set", "Pin B=1",
        "-o", wav},
       "int_adder: \"4294967296\" is no int for \"Pin A\""},
      {with({"--rate", "768000", "--seconds", "1500"}), "4 GiB a WAV file holds"},
      {{"render", text(test::fixture("tool_gain").parent_path()), "-o", wav}, "name one file"},
  });
  // The rows above all name this output, so one look at the end covers them.
  EXPECT_FALSE(fs::exists(wav)) << "nothing is written by a run that was refused";
}

TEST(Hostile, OutputsAreNeverLostOrWrittenTwice) {
  test::TempDir dir;
  // The old content is a marker: the refused runs must leave it as it is, although the first two
  // name this file as their output.
  fs::path wav = dir.file("keep.wav", "an older render");
  std::string gain = fixtureText("tool_gain");
  expectRefused({
      {{"render", gain, "-o", text(wav), "--plot", text(wav)}, "named for two outputs"},
      {{"render", gain, "-o", text(wav), "--plot", text(dir.path / "no" / "p.png")},
       "does not exist"},
      {{"render", gain, "-o", text(dir.path)}, "is not a regular file"},
  });
  EXPECT_EQ("an older render", readAll(wav));
  // A run that works replaces the file whole, and leaves nothing else behind.
  test::Ran ok = runTessel({"render", gain, "--seconds", "0.01", "-o", text(wav)});
  EXPECT_EQ(0, ok.code) << ok.err;
  EXPECT_NE("an older render", readAll(wav));
  // A temporary file left beside the output, or a plot begun by a refused run, would raise this
  // count above 1.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path))
    files += e.is_regular_file();
  EXPECT_EQ(1u, files);
}

// Opening a FIFO normally waits until something opens its other end, and nothing here does. A run
// that opened the path before looking at its kind would hang the test, so that check has to come
// first, for inputs and outputs alike.
TEST(Hostile, PipesAndFoldersAreRefusedNotWaitedOn) {
  test::TempDir dir;
  fs::path fifo = dir.path / "fifo.wav";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  fs::path fifoJson = dir.path / "fifo.json";
  ASSERT_EQ(0, mkfifo(fifoJson.c_str(), 0600));
  std::string out = text(dir.path / "o.wav");
  expectRefused({
      {{"render", fixtureText("tool_gain"), "--signal", "In=" + text(fifo), "-o", out},
       "is not a regular file"},
      {{"render", fixtureText("tool_gain"), "-o", text(fifo)}, "is not a regular file"},
      {{"patch", text(fifoJson), "-o", out}, "is not a regular file"},
      {{"patch", text(dir.path), "-o", out}, "is a folder"},
  });
}

TEST(Hostile, SignalFilesGiveWhatTheyHoldNotWhatTheyClaim) {
  test::TempDir dir;
  // A WAV header claiming 2^31 bytes of 8-bit samples over 16 real ones.
  std::string wav = "RIFF" + std::string("\x24\x00\x00\x80", 4) + "WAVEfmt " +
                    std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00"
                                "\x01\x00\x08\x00",
                                20) +
                    "data" + std::string("\x00\x00\x00\x80", 4) + std::string(16, '\x80');
  // The header strings are built with explicit lengths because they contain zero bytes, at which a
  // plain literal would end. Sizes are little-endian: 00 00 00 80 is 0x80000000, or 2147483648
  // bytes, of which 16 follow.
  fs::path claim = dir.file("claim.wav", wav);
  test::Ran r = runTessel({"render", fixtureText("tool_gain"), "--signal", "In=" + text(claim),
                           "--seconds", "0.01", "-o", text(dir.path / "o.wav")});
  // The wrong size is no reason to refuse the file: the render has to succeed with the samples
  // that are there.
  EXPECT_EQ(0, r.code) << r.err;
}

TEST(Hostile, PatchesAreCheckedFieldByFieldBeforeTheyRun) {
  test::TempDir dir;
  std::string plugins = text(test::fixture("tool_gain").parent_path());
  // The first argument goes to the top level of the patch and the second into module "a", so the
  // second starts with its own comma: , "set": [1, 2] ends up right after "plugin": "tool_gain".
  auto patch = [&](const std::string& fields, const std::string& rest = "") {
    return std::string("{") + fields + (fields.empty() ? "" : ", ") +
           R"("modules": {"a": {"plugin": "tool_gain")" + rest + R"(}}, "outputs": ["a:Out"]})";
  };
  // A parser that calls itself for each bracket could run out of stack on this, so the depth has
  // to be limited.
  std::string deep(100000, '[');
  std::string outputs1025;
  for (int i = 0; i < 1025; ++i)
    outputs1025 += std::string(i ? ", " : "") + "\"a:Out\"";
  // An entry with its quotes is 7 characters, which is where the first separator stands. 65
  // entries and the 64 separators between them take 7 * 65 + 64 * 2 = 583 characters. Both lists
  // are one entry above the limit they test, 64 and 1024.
  std::string outputs65 = outputs1025.substr(0, outputs1025.find(", ") * 65 + 64 * 2);
  // The last row checks the position given for a syntax error: on its second line, two spaces, the
  // brace, "plugin", the colon and a space fill 13 columns, and the brace standing where a value
  // belongs is the 14th.
  struct PatchCase {
    std::string json;
    const char* says;
  } cases[] = {
      {patch(R"("seconds": 1e300)"), "\"seconds\" is 1e+300; it must be from 0.001 to 3600"},
      {patch(R"("seconds": 1e15)"), "\"seconds\""},
      {patch(R"("rate": 1e9)"), "\"rate\""},
      {patch(R"("block": 64.9)"), "\"block\" is 64.9; it must be a whole number"},
      {patch(R"("block": 4294967297)"), "\"block\""},
      {patch(R"("seed": 1e300)"), "\"seed\" must be a whole number"},
      {patch(R"("seed": -1)"), "\"seed\" must be a whole number"},
      {patch(R"("changes": [{"at": 1e300, "pin": "a:Gain", "value": 1}])"), "\"at\""},
      {patch(R"("changes": [{"at": -1, "pin": "a:Gain", "value": 1}])"), "\"at\""},
      {patch("", R"(, "set": [1, 2])"), "\"set\" must be an object"},
      {patch("", R"(, "set": {"Gain": 1e39})"), "is no float"},
      {patch("", R"(, "set": {"Gain": [1]})"), "must be a number, a bool or a text"},
      {R"({"modules": {"a": {"plugin": "tool_gain"}}, "outputs": [)" + outputs1025 + "]}",
       "at most 1024 channels"},
      {"{\"x\": " + deep, "nests deeper than"},
      {"[1, 2]", "a patch is a JSON object"},
      {patch(R"("rate": 1e30048000)"), "not valid JSON: number overflow parsing '1e30048000'"},
      {"{\"modules\": {\"a\": \n  {\"plugin\": }}}", "line 2, column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 120));
    auto file = dir.file("p.json", c.json);
    test::Ran r =
        runTessel({"patch", text(file), "-o", text(dir.path / "p.wav"), "--plugins", plugins});
    EXPECT_EQ(2, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
  // 65 outputs are within the patch's own limit of 1024; it is --plot that refuses them. The
  // missing WAV shows that this is settled before any audio is written.
  auto file = dir.file("plot.json", R"({"modules": {"a": {"plugin": "tool_gain"}}, "outputs": [)" +
                                        outputs65 + "]}");
  test::Ran r = runTessel({"patch", text(file), "-o", text(dir.path / "p.wav"), "--plot",
                           text(dir.path / "p.png"), "--plugins", plugins});
  EXPECT_EQ(2, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("a plot shows at most 64 channels")) << r.err;
  EXPECT_FALSE(fs::exists(dir.path / "p.wav"));
}

TEST(Hostile, ModulesWhoseDescriptionsBreakTheRulesAreNotRun) {
  test::TempDir dir;
  // A pin id that is no number reads as -1, which would index past every table.
  fs::path bad = doctored(dir, "bad_id", "<Pin id=\"0\"", "<Pin id=\"x\"");
  test::Ran r = runTessel({"render", text(bad), "-o", text(dir.path / "o.wav")});
  EXPECT_EQ(2, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("its description breaks the rules")) << r.err;
  // Two pins now claim id 0 and the id 1 that should follow is gone, so the description is refused
  // for its order even though each id is a number.
  fs::path twice = doctored(dir, "twice", "<Pin id=\"1\"", "<Pin id=\"0\"");
  r = runTessel({"render", text(twice), "-o", text(dir.path / "o.wav")});
  EXPECT_EQ(2, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("out of sequence")) << r.err;
}

#endif

} // namespace

namespace {

// A description is read as XML 1.0 reads it: a reference to a character it forbids (ESC, BEL, a
// noncharacter) is refused where it is read, and validate's check names it. What XML allows and
// a terminal would obey (a C1 control) is shown by info, never sent as it is.
TEST(Hostile, DescriptionTextNeverReachesTheTerminalAsControls) {
  test::TempDir dir;
  // The forbidden character comes both as a reference, such as &#27;, and as raw bytes in the
  // file. The message words the two differently and gives the line of the description where it
  // stands.
  struct Refused {
    const char *from, *to, *says;
  } refused[] = {
      {"name=\"Level\"", "name=\"&#27;\"",
       "line 9: character reference &#27; to a character XML 1.0 forbids"},
      {"name=\"Level\"", "name=\"&#7;a\"",
       "line 9: character reference &#7; to a character XML 1.0 forbids"},
      {"name=\"Level\"", "name=\"\x1b[2Ja\"",
       "line 9: the character 0x1b in an attribute value, which XML 1.0 forbids"},
      {"default=\"0.5\"", "default=\"\xEF\xBF\xBF\"",
       "line 7: the character U+FFFF in an attribute value, which XML 1.0 forbids"},
      {"Inverted=1\"", "&#xFFFE;=1\"",
       "line 10: character reference &#xFFFE; to a character XML 1.0 forbids"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.to);
    fs::path odd = doctored(dir, "odd", c.from, c.to);
    for (const char* shape : {"--json", "--markdown", "--table"}) {
      std::vector<std::string> args = {"info", text(odd)};
      // The table is what info prints without an option, so "--table" is only a marker in this
      // loop and is not passed on.
      if (std::string(shape) != "--table") args.insert(args.begin() + 1, shape);
      test::Ran r = runTessel(args);
      EXPECT_EQ(2, r.code) << r.out;
      EXPECT_EQ("", r.out);
      EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
      // The message has to name the character by number, as 0x1b, because echoing it would send
      // the control to the terminal through stderr.
      EXPECT_EQ(std::string::npos, r.err.find_first_of("\x1b\x07")) << r.err;
    }
    nlohmann::json report =
        test::validateJson({"--strictness", "1", "--only", "^description-content$", text(odd)}, 1);
    const nlohmann::json* content = test::failedCheck(report["plugins"][0], "description-content");
    ASSERT_NE(nullptr, content) << report.dump(1);
    EXPECT_EQ(std::string("not well-formed XML: ") + c.says, (*content)["reason"]);
  }

  // U+009B is the one-character form of ESC [, so with 2J after it a terminal that obeys C1
  // controls clears its screen. XML 1.0 allows it, hence exit code 0 below. The new text is 8
  // characters, as long as "Inverted".
  fs::path c1 = doctored(dir, "c1", "Inverted=1\"", "&#x9b;2J=1\"");
  test::Ran table = runTessel({"info", text(c1)});
  EXPECT_EQ(0, table.code) << table.err;
  EXPECT_NE(std::string::npos, table.out.find("\\u009b2J")) << table.out;
  test::Ran guide = runTessel({"info", "--markdown", text(c1)});
  EXPECT_EQ(0, guide.code) << guide.err;
  EXPECT_NE(std::string::npos, guide.out.find("\\u009b2J")) << guide.out;
  for (const std::string& shown : {table.out, guide.out})
    EXPECT_EQ(std::string::npos, shown.find("\xC2\x9B")) << shown;
  // JSON holds the character itself, as the description means it.
  test::Ran json = runTessel({"info", "--json", text(c1)});
  auto pin = nlohmann::json::parse(json.out, nullptr, false)["pins"][4];
  // The literal is split because a hex escape takes in every hex digit that follows, and the 2
  // would become part of it.
  EXPECT_EQ("\xC2\x9B"
            "2J",
            pin["choices"][1]["label"])
      << json.out;
}

#if !defined(_WIN32)
// A file's name is the file's text too: list and info show the controls in it.
TEST(Hostile, FileNamesWithControlsAreShownNotObeyed) {
  test::TempDir dir;
  // ESC ] 0 ; x BEL sets the window title on many terminals. The b stands in a literal of its own
  // because it is a hex digit and would join the escape before it.
  const std::string name = "a\x1b]0;x\x07"
                           "b" +
                           std::string(test::libraryExtension());
  fs::copy_file(test::fixture("tool_gain"), dir.path / name);
  test::Ran list = runTessel({"list", text(dir.path)});
  test::Ran info = runTessel({"info", text(dir.path / name)});
  for (const test::Ran& r : {list, info}) {
    EXPECT_EQ(0, r.code) << r.err;
    // list finds the name in the folder and info is given it, yet both must print the same form,
    // with the backslash and digits written out as plain characters.
    EXPECT_NE(std::string::npos, r.out.find("a\\x1b]0;x\\x07b")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find_first_of("\x1b\x07")) << r.out;
  }
}
#endif

} // namespace
