// `tessel render` and `tessel patch` write 32-bit float WAV files; the tests read the header and
// the samples back and compare them with values worked out by hand. Linux only: the Windows build
// of the program has no audio file support.
#include "tool_run.h"

#if !defined(_WIN32)

#include <cstring>
#include <fstream>

using namespace tessel;
using test::runTessel;

namespace {

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::vector<float> samples; // interleaved
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
  float at(std::size_t frame, int channel = 0) const { return samples[frame * channels + channel]; }
};

template <class T> T le(const std::string& s, std::size_t at) {
  T v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

// Walks the RIFF chunks, as any reader of the file would.
Wav readWav(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Wav w;
  EXPECT_GE(s.size(), 44u);
  if (s.size() < 12) return w;
  EXPECT_EQ("RIFF", s.substr(0, 4));
  EXPECT_EQ(s.size() - 8, le<std::uint32_t>(s, 4));
  EXPECT_EQ("WAVE", s.substr(8, 4));
  for (std::size_t at = 12; at + 8 <= s.size();) {
    std::string id = s.substr(at, 4);
    std::uint32_t size = le<std::uint32_t>(s, at + 4);
    if (id == "fmt ") {
      w.format = le<std::uint16_t>(s, at + 8);
      w.channels = le<std::uint16_t>(s, at + 10);
      w.rate = le<std::uint32_t>(s, at + 12);
      EXPECT_EQ(w.rate * 4u * w.channels, le<std::uint32_t>(s, at + 16)) << "bytes per second";
      EXPECT_EQ(4u * w.channels, le<std::uint16_t>(s, at + 20)) << "block align";
      w.bits = le<std::uint16_t>(s, at + 22);
    } else if (id == "data") {
      w.samples.resize(size / 4);
      std::memcpy(w.samples.data(), s.data() + at + 8, w.samples.size() * 4);
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

using test::fixtureArg;

TEST(Render, WritesTheModulesOutputAsFloatSamples) {
  test::TempDir dir;
  auto wav = dir.path / "gain.wav";
  test::Ran r =
      runTessel({"render", fixtureArg("tool_gain"), "--set", "Gain=0.25", "--signal", "In=ramp:0:1",
                 "--rate", "8000", "--block", "32", "--seconds", "0.5", "-o", wav.string()});
  ASSERT_EQ(0, r.code) << r.err;
  Wav w = readWav(wav);
  EXPECT_EQ(3, w.format) << "IEEE float";
  EXPECT_EQ(32, w.bits);
  EXPECT_EQ(1, w.channels);
  EXPECT_EQ(8000u, w.rate);
  ASSERT_EQ(4000u, w.frames());
  // The ramp runs from 0 to 1 over the render; the module scales it by Gain.
  for (std::size_t i = 0; i < w.frames(); ++i)
    ASSERT_EQ(static_cast<float>(i / 4000.0) * 0.25f, w.at(i)) << "sample " << i;
}

TEST(Render, HoldsStaticInputsAndTakesEnumLabelsAndPinIds) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> sets;
    float out;
  } cases[] = {{{}, 0.5f}, // the defaults: In 1, Gain 0.5
               {{"Mode=Inverted"}, -0.5f},
               {{"In=0.8", "1=2", "Mode=1"}, -1.6f},
               {{"Mute=true", "Gain=3"}, 0.0f}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", fixtureArg("tool_gain"),      "--seconds", "0.01",
                                     "-o",     (dir.path / "x.wav").string()};
    for (const auto& s : c.sets)
      args.insert(args.end(), {"--set", s});
    test::Ran r = runTessel(args);
    ASSERT_EQ(0, r.code) << r.err;
    Wav w = readWav(dir.path / "x.wav");
    ASSERT_EQ(480u, w.frames());
    for (std::size_t i = 0; i < w.frames(); ++i)
      ASSERT_EQ(c.out, w.at(i)) << "sample " << i;
  }
}

TEST(Render, DrawsAPlotAndRefusesWhatDoesNotFit) {
  test::TempDir dir;
  auto png = dir.path / "p.png";
  test::Ran r =
      runTessel({"render", fixtureArg("tool_gain"), "--signal", "In=sine:440", "--seconds", "0.2",
                 "-o", (dir.path / "p.wav").string(), "--plot", png.string()});
  ASSERT_EQ(0, r.code) << r.err;
  std::ifstream in(png, std::ios::binary);
  std::string head(8, '\0');
  in.read(&head[0], 8);
  EXPECT_EQ("\x89PNG\r\n\x1a\n", head);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{{"--set", "Volume=1"}, "no pin \"Volume\""},
               {{"--set", "Mode=Loud"}, "is no enum"},
               {{"--set", "Out=1"}, "is an output"},
               {{"--signal", "In=wobble:3"}, "is no signal"},
               {{"--set", "Gain"}, "not PIN=VALUE"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", fixtureArg("tool_gain"), "-o",
                                     (dir.path / "e.wav").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::Ran e = runTessel(args);
    EXPECT_EQ(2, e.code) << c.says;
    EXPECT_NE(std::string::npos, e.err.find(c.says)) << e.err;
  }
}

// A signal file at another rate is converted with a band-limited resampler, not played fast, and
// a note says so; of several channels the first is played, and a note says that too.
TEST(Render, ConvertsASignalFileToTheRendersRate) {
  test::TempDir dir;
  auto source = dir.path / "a440.wav";
  test::Ran r =
      runTessel({"render", fixtureArg("tool_gain"), "--set", "Gain=1", "--signal", "In=sine:440",
                 "--rate", "44100", "--seconds", "1", "-o", source.string()});
  ASSERT_EQ(0, r.code) << r.err;
  auto out = dir.path / "at48k.wav";
  r = runTessel({"render", fixtureArg("tool_gain"), "--set", "Gain=1", "--signal",
                 "In=" + source.string(), "--rate", "48000", "--seconds", "1", "-o", out.string()});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("is at 44100 Hz; converted to 48000 Hz")) << r.err;
  Wav w = readWav(out);
  ASSERT_EQ(48000u, w.frames());
  // 440 cycles in the second: 880 sign changes, less the edges the resampler rounds off.
  int changes = 0;
  for (std::size_t i = 1; i < w.frames(); ++i)
    changes += (w.at(i - 1) < 0) != (w.at(i) < 0);
  EXPECT_NEAR(880, changes, 2);
}

// PIN=VALUE splits at the first "=": what follows is the value whole, a path with "=" in it too.
TEST(Render, TakesASignalFileWhosePathHoldsAnEqualsSign) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path / "take=2");
  auto source = dir.path / "take=2" / "a=b.wav";
  test::Ran r =
      runTessel({"render", fixtureArg("tool_gain"), "--set", "Gain=1", "--signal", "In=ramp:0:1",
                 "--rate", "8000", "--seconds", "0.1", "-o", source.string()});
  ASSERT_EQ(0, r.code) << r.err;
  for (const char* option : {"--signal", "--set"}) {
    auto out = dir.path / "out.wav";
    r = runTessel({"render", fixtureArg("tool_gain"), "--set", "Gain=0.5", option,
                   "In=" + source.string(), "--rate", "8000", "--seconds", "0.1", "-o",
                   out.string()});
    ASSERT_EQ(0, r.code) << option << ": " << r.err;
    Wav in = readWav(source), w = readWav(out);
    ASSERT_EQ(800u, w.frames()) << option;
    ASSERT_EQ(800u, in.frames());
    for (std::size_t i = 0; i < w.frames(); ++i)
      ASSERT_EQ(in.at(i) * 0.5f, w.at(i)) << option << ", sample " << i;
  }
}

// The output format follows the extension; "-" is WAV on standard output, and more than two
// channels get the extensible WAV header.
TEST(Render, WritesTheFormatItsExtensionNames) {
  test::TempDir dir;
  auto head = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string h(40, '\0');
    in.read(&h[0], 40);
    return h;
  };
  for (const char* ext : {".flac", ".aiff", ".WAV"}) {
    auto out = dir.path / (std::string("x") + ext);
    test::Ran r =
        runTessel({"render", fixtureArg("tool_gain"), "--seconds", "0.01", "-o", out.string()});
    ASSERT_EQ(0, r.code) << ext << r.err;
    std::string h = head(out), e = ext;
    std::string magic = e == ".flac"   ? "fLaC"
                        : e == ".aiff" ? "FORMAIFC"
                                       : "RIFFWAVE"; // float AIFF is AIFF-C
    EXPECT_EQ(magic, e == ".flac" ? h.substr(0, 4) : h.substr(0, 4) + h.substr(8, 4)) << e;
  }
  test::Ran bad =
      runTessel({"render", fixtureArg("tool_gain"), "-o", (dir.path / "x.mp9").string()});
  EXPECT_EQ(2, bad.code);
  EXPECT_NE(std::string::npos, bad.err.find("names no audio format")) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.mp9"));
  test::Ran piped = runTessel({"render", fixtureArg("tool_gain"), "--seconds", "0.01", "-o", "-"});
  ASSERT_EQ(0, piped.code) << piped.err;
  ASSERT_GE(piped.out.size(), 44u);
  EXPECT_EQ("RIFF", piped.out.substr(0, 4));
  EXPECT_EQ("WAVE", piped.out.substr(8, 4));
  EXPECT_NE(std::string::npos, piped.err.find("-: 1 channel")) << piped.err;
  auto patch = dir.file("three.json", R"({"modules": {"a": {"plugin": "tool_gain"}},
      "seconds": 0.01, "outputs": ["a:Out", "a:Level", "a:Out"]})");
  auto three = dir.path / "three.wav";
  test::Ran p = runTessel({"patch", patch.string(), "-o", three.string(), "--plugins",
                           test::fixture("tool_gain").parent_path().string()});
  ASSERT_EQ(0, p.code) << p.err;
  EXPECT_EQ(0xFFFE, readWav(three).format) << "WAVE_FORMAT_EXTENSIBLE";
}

// Two gains in a row. The first one's Level (twice its Gain) drives the second one's Gain, and
// its Out feeds the second one's In. At 0.5 s the first Gain goes from 0.5 to 2.
const char* chain = R"x({
  "rate": 8000, "block": 64, "seconds": 1,
  "modules": {
    "a": {"plugin": "tool_gain"},
    "b": {"plugin": "tool_gain", "set": {"Mode": "Plain"}}
  },
  "connections": [["a:Out", "b:In"], ["a:Level", "b:Gain"]],
  "changes": [{"at": 0.5, "pin": "a:Gain", "value": 2}],
  "outputs": ["b:Out", "a:Level", "a:Out"]
})x";

TEST(Patch, CarriesValuesStreamingAndBuffersAlongItsConnections) {
  test::TempDir dir;
  auto patch = dir.file("chain.json", chain);
  auto wav = dir.path / "chain.wav";
  test::Ran r = runTessel({"patch", patch.string(), "-o", wav.string(), "--plugins",
                           test::fixture("tool_gain").parent_path().string()});
  ASSERT_EQ(0, r.code) << r.err;
  Wav w = readWav(wav);
  ASSERT_EQ(3, w.channels);
  ASSERT_EQ(8000u, w.frames());
  // Before the change: a.Out = 1 x 0.5, a.Level = 1, b.Out = 0.5 x 1. From sample 4000 on, in the
  // middle of block 62: a.Out = 2, a.Level = 4, b.Out = 2 x 4; both modules slept in between.
  for (std::size_t i = 0; i < w.frames(); ++i) {
    bool after = i >= 4000;
    ASSERT_EQ(after ? 8.0f : 0.5f, w.at(i, 0)) << "b:Out at " << i;
    ASSERT_EQ(after ? 4.0f : 1.0f, w.at(i, 1)) << "a:Level at " << i;
    ASSERT_EQ(after ? 2.0f : 0.5f, w.at(i, 2)) << "a:Out at " << i;
  }
}

TEST(Patch, StreamsASignalThroughTheChain) {
  test::TempDir dir;
  std::string text = chain;
  text.replace(text.find("{\"plugin\": \"tool_gain\"}"), 23,
               "{\"plugin\": \"tool_gain\", \"set\": {\"In\": \"ramp:0:1\"}}");
  auto patch = dir.file("ramp.json", text);
  test::Ran r =
      runTessel({"patch", patch.string(), "-o", (dir.path / "r.wav").string(), "--plugins",
                 test::fixture("tool_gain").parent_path().string(), "--seconds", "0.25"});
  ASSERT_EQ(0, r.code) << r.err;
  Wav w = readWav(dir.path / "r.wav");
  ASSERT_EQ(2000u, w.frames());
  for (std::size_t i = 0; i < w.frames(); ++i) {
    float in = static_cast<float>(i / 2000.0);
    ASSERT_EQ(in * 0.5f, w.at(i, 2)) << i;
    ASSERT_EQ(in * 0.5f * 1.0f, w.at(i, 0)) << i;
  }
}

// Changes reach an input at their own sample, in the block they fall in, in the order the patch
// gives them: a static audio input's constant (In) and a control value (Gain), each changed
// twice within one block and twice at one sample, as JSON numbers and as text. Changes to Mute
// that change nothing come first in the list, later in time, so that the list is long and out
// of order.
TEST(Patch, TimedChangesReachTheirInputAtTheirSample) {
  test::TempDir dir;
  std::string unchanged;
  for (int i = 0; i < 12; ++i)
    unchanged += R"({"at": 0.01875, "pin": "a:Mute", "value": false}, )";
  auto patch = dir.file("timed.json", R"x({
    "rate": 8000, "block": 64, "seconds": 0.02,
    "modules": {"a": {"plugin": "tool_gain", "set": {"In": 0.5, "Gain": 1}}},
    "changes": [)x" + unchanged + R"x({"at": 0.000625, "pin": "a:In", "value": 2},
                {"at": 0.001125, "pin": "a:In", "value": -3},
                {"at": 0.001125, "pin": "a:In", "value": 7.5},
                {"at": 0.0025, "pin": "a:Gain", "value": 3},
                {"at": 0.00375, "pin": "a:Gain", "value": "0.125"},
                {"at": 0.00875, "pin": "a:In", "value": "0.25"},
                {"at": 0.0125, "pin": "a:Gain", "value": 2},
                {"at": 0.0125, "pin": "a:Gain", "value": 4}],
    "outputs": ["a:Out", "a:Level"]
  })x");
  auto wav = dir.path / "timed.wav";
  test::Ran r = runTessel({"patch", patch.string(), "-o", wav.string(), "--plugins",
                           test::fixture("tool_gain").parent_path().string()});
  ASSERT_EQ(0, r.code) << r.err;
  Wav w = readWav(wav);
  ASSERT_EQ(2, w.channels);
  ASSERT_EQ(160u, w.frames());
  // From each sample on: In and Gain as changed there.
  struct Step {
    std::size_t from;
    float in, gain;
  } steps[] = {{0, 0.5f, 1.0f},    {5, 2.0f, 1.0f},     {9, 7.5f, 1.0f},   {20, 7.5f, 3.0f},
               {30, 7.5f, 0.125f}, {70, 0.25f, 0.125f}, {100, 0.25f, 4.0f}};
  std::size_t k = 0;
  for (std::size_t i = 0; i < w.frames(); ++i) {
    while (k + 1 < std::size(steps) && steps[k + 1].from <= i)
      ++k;
    ASSERT_EQ(steps[k].in * steps[k].gain, w.at(i, 0)) << "Out at " << i;
    ASSERT_EQ(2.0f * steps[k].gain, w.at(i, 1)) << "Level at " << i;
  }
}

TEST(Patch, RefusesPatchesThatCannotRun) {
  test::TempDir dir;
  std::string plugins = test::fixture("tool_gain").parent_path().string();
  struct Case {
    const char* json;
    const char* says;
  } cases[] = {
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Out", "b:In"], ["b:Out", "a:In"]], "outputs": ["a:Out"]})x",
       "loop"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Level", "b:In"]], "outputs": ["a:Out"]})x",
       "audio pin connects to audio pins only"},
      {R"x({"modules": {"a": {"plugin": "no_such_module"}}, "outputs": ["a:Out"]})x", "not found"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}}, "outputs": ["a:In"]})x", "is an input"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}}})x", "no outputs"},
      {R"x({"modules": {"a": {"plugin": "tool_lines"}}, "outputs": ["a:Lines"]})x", "GUI-side"},
      {R"x({"modules": )x", "not valid JSON: parse error at line 1, column 13"},
      // A connection is a pair; the first two entries of these would make a sound one.
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Out", "b:In", "b:Gain"]], "outputs": ["b:Out"]})x",
       R"(a connection is ["from:pin", "to:pin"], not ["a:Out","b:In","b:Gain"])"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Out", "b:In"], ["a:Level", "b:Gain", "b:Mode", "b:Mute"]],
           "outputs": ["b:Out"]})x",
       "a connection is [\"from:pin\", \"to:pin\"], not [\"a:Level\""},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Out"]], "outputs": ["b:Out"]})x",
       R"(a connection is ["from:pin", "to:pin"], not ["a:Out"])"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": ["a:Out", "b:In"], "outputs": ["b:Out"]})x",
       R"(a connection is ["from:pin", "to:pin"], not "a:Out")"},
      {R"x({"modules": {"a": {"plugin": "tool_gain"}, "b": {"plugin": "tool_gain"}},
           "connections": [["a:Out", 2]], "outputs": ["b:Out"]})x",
       "a connection's target must be a text, not 2"},
  };
  for (const auto& c : cases) {
    auto patch = dir.file("bad.json", c.json);
    test::Ran r = runTessel(
        {"patch", patch.string(), "-o", (dir.path / "b.wav").string(), "--plugins", plugins});
    EXPECT_EQ(2, r.code) << c.says;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.says << ": " << r.err;
  }
}

// Two pins of one name (the quantizer's audio and control "Step Size"): a patch or a render that
// names them so is told their ids.
TEST(Patch, ANameSeveralPinsShareIsToldWithTheirIds) {
  if (!std::filesystem::exists(test::plugin("quantizer")))
    GTEST_SKIP() << "the quantizer is not built";
  test::TempDir dir;
  std::string plugins = test::plugin("quantizer").parent_path().string();
  const std::string says =
      "q: several pins are called \"Step Size\" (ids 1 and 3); give the one you mean by its id";
  const char* patches[] = {
      R"({"modules": {"q": {"plugin": "quantizer", "set": {"Step Size": 1}}},
          "outputs": ["q:Signal Out"]})",
      R"({"modules": {"q": {"plugin": "quantizer"}},
          "changes": [{"at": 0.5, "pin": "q:Step Size", "value": 1}], "outputs": ["q:Signal Out"]})",
  };
  for (const char* json : patches) {
    auto patch = dir.file("steps.json", json);
    test::Ran r = runTessel(
        {"patch", patch.string(), "-o", (dir.path / "s.wav").string(), "--plugins", plugins});
    EXPECT_EQ(2, r.code) << json;
    EXPECT_NE(std::string::npos, r.err.find(says)) << r.err;
  }
  test::Ran r = runTessel({"render", test::plugin("quantizer").string(), "--set", "Step Size=1",
                           "-o", (dir.path / "s.wav").string()});
  EXPECT_EQ(2, r.code);
  EXPECT_NE(std::string::npos, r.err.find("quantizer: several pins are called \"Step Size\" (ids "
                                          "1 and 3)"))
      << r.err;
}

} // namespace

#endif
