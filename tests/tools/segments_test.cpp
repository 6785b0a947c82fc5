// What `tessel patch --analyze` and `tessel analyze` say of sounds that are not one steady tone:
// a waveform switched halfway, a crossfade of two tones, the two sidebands of a ring modulator
// whose modulator changes, a sample-and-hold control signal. The example patches are rendered
// through the program; the patch knows where its settings change, and `analyze` of the file it
// wrote has to find the same segments in the sound. Linux only, as the audio file support is.
#include "tool_run.h"

#if !defined(_WIN32)

#include <nlohmann/json.hpp>

#include <optional>

using namespace tessel;
using nlohmann::json;
using test::runTessel;

namespace {

std::string example(const std::string& name) {
  return std::string(TESSEL_SOURCE_DIR) + "/examples/" + name + ".json";
}

std::string pluginDir() { return test::plugin("osc_ctrl").parent_path().string(); }

// A steady segment as it should read: one fundamental, or several tones (their lowest
// components), and how far below them whatever else there is lies.
struct Steady {
  double from, to; // s
  std::vector<double> hz;
  std::optional<double> otherBelowDb; // the alias (or strongest other component), dB
  bool levelsVary = false;
};

const json* channelNamed(const json& doc, const std::string& name) {
  for (const auto& c : doc["channels"])
    if (c["name"] == name) return &c;
  return nullptr;
}

void expectSteady(const json& seg, const Steady& e, const std::string& what) {
  EXPECT_FALSE(seg["pitch_changes"].get<bool>()) << what << ": " << seg.dump();
  if (e.hz.size() == 1) {
    ASSERT_FALSE(seg["fundamental_hz"].is_null()) << what << ": " << seg.dump();
    EXPECT_NEAR(e.hz[0], seg["fundamental_hz"].get<double>(), 0.01) << what;
    EXPECT_TRUE(seg["tones"].empty()) << what;
  } else {
    EXPECT_TRUE(seg["fundamental_hz"].is_null()) << what << ": no one fundamental";
    ASSERT_EQ(e.hz.size(), seg["tones"].size()) << what << ": " << seg.dump();
    for (std::size_t i = 0; i < e.hz.size(); ++i)
      EXPECT_NEAR(e.hz[i], seg["tones"][i]["hz"].get<double>(), 0.01) << what << " tone " << i;
    EXPECT_EQ(e.levelsVary, seg["levels_vary"].get<bool>()) << what;
  }
  if (e.otherBelowDb) {
    ASSERT_FALSE(seg["alias_db"].is_null()) << what;
    EXPECT_LT(seg["alias_db"].get<double>(), *e.otherBelowDb) << what;
  }
}

// A channel of a patch, in segments where its settings change (or its sound, for a file).
struct Case {
  const char* patch;
  const char* channel;
  std::size_t index;            // among the patch's outputs
  std::vector<Steady> segments; // one: measured whole
};

const Case cases[] = {
    // The waveform switch at 2 s: a tri-saw whose aliases lie near -98 dB, then a square.
    {"chord", "chord:Out 2", 2, {{0, 2, {329.63}, -95}, {2, 4, {329.63}, -60}}},
    // A crossfade between two steady tones is neither a pitch that moves nor one fundamental.
    {"chord",
     "fade:Out",
     0,
     {{0, 2, {261.63, 392.0}, -60, true}, {2, 4, {261.63, 392.0}, -60, true}}},
    // 440 Hz times a triangle: two equal sidebands, 440 +- 107 Hz, then 440 +- 31 Hz; the
    // triangle's third harmonic puts the next pair 19 dB down.
    {"ring", "ring:Out", 0, {{0, 1.5, {333.0, 547.0}, -18}, {1.5, 3, {409.0, 471.0}, -18}}},
};

TEST(Segments, APatchIsMeasuredPerSteadySegmentAndAFileFindsThem) {
  test::TempDir dir;
  for (const char* patch : {"chord", "ring"}) {
    auto wav = (dir.path / (std::string(patch) + ".wav")).string();
    test::Ran w = runTessel({"patch", example(patch), "-o", wav, "--plugins", pluginDir()});
    ASSERT_EQ(0, w.code) << w.err;
    test::Ran f = runTessel({"analyze", wav, "--json"});
    ASSERT_EQ(0, f.code) << f.err;
    json found = json::parse(f.out);
    test::Ran r = runTessel(
        {"patch", example(patch), "-o", wav, "--plugins", pluginDir(), "--analyze", "--json"});
    EXPECT_EQ(0, r.code) << r.err;
    json told = json::parse(r.out, nullptr, false);
    if (told.is_discarded()) told = found; // the file's channels stand in, under their numbers
    for (const auto& c : cases) {
      if (std::string(c.patch) != patch) continue;
      const json* byPatch = channelNamed(told, c.channel);
      // analyze names channels by number, in the patch's order of outputs.
      const json& byFile = found["channels"][c.index];
      if (!byPatch) byPatch = &byFile;
      for (const json* ch : {byPatch, &byFile}) {
        std::string what = std::string(c.channel) + (ch == &byFile ? " (file)" : " (patch)");
        EXPECT_EQ(ch == &byFile, (*ch)["changes_found"] == true) << what;
        EXPECT_EQ(false, (*ch)["mixes_segments"]) << what;
        ASSERT_EQ(c.segments.size(), (*ch)["segments"].size()) << what << ": " << ch->dump();
        EXPECT_TRUE((*ch)["fundamental_hz"].is_null()) << what << ": a mixture has none";
        for (std::size_t s = 0; s < c.segments.size(); ++s) {
          const json& seg = (*ch)["segments"][s];
          EXPECT_NEAR(c.segments[s].from, seg["start_s"].get<double>(), 0.011) << what;
          EXPECT_NEAR(c.segments[s].to, seg["end_s"].get<double>(), 0.011) << what;
          expectSteady(seg, c.segments[s], what + " segment " + std::to_string(s));
        }
      }
    }
  }
}

// The text says the same: one line for the channel, one per segment.
TEST(Segments, TheTextNamesEachSegment) {
  test::TempDir dir;
  test::Ran r = runTessel({"patch", example("chord"), "-o", (dir.path / "c.wav").string(),
                           "--plugins", pluginDir(), "--analyze"});
  ASSERT_EQ(0, r.code) << r.err;
  for (const char* says :
       {"\nchord:Out 2: 2 segments, the settings change at 2 s; peak -4.6 dBFS, RMS -7.8 dBFS, DC "
        "+0.00011\n  0 to 2 s: fundamental 329.630 Hz, alias -98.3 dB at 4993 Hz, peak -6.1 "
        "dBFS, RMS -10.8 dBFS, DC +0.00006, partials to 22085 Hz (harmonic 67)\n  2 to 4 s: "
        "fundamental 329.630 Hz, alias ",
        "\nfade:Out: 2 segments, the settings change at 2 s; peak -4.6 dBFS, RMS -9.1 dBFS, DC "
        "+0.00007\n  0 to 2 s: tones 261.630 Hz and 392.000 Hz, their levels varying, strongest "
        "other component "})
    EXPECT_NE(std::string::npos, r.out.find(says)) << says << "\nin:\n" << r.out;
  test::Ran f = runTessel({"analyze", (dir.path / "c.wav").string()});
  ASSERT_EQ(0, f.code) << f.err;
  EXPECT_NE(std::string::npos,
            f.out.find("\nchannel 3: 2 segments, the sound changes at 2 s; peak -4.6 dBFS"))
      << f.out;
  EXPECT_NE(std::string::npos, f.out.find("\n  0 to 2 s: fundamental 329.630 Hz, alias -98.3 dB"))
      << f.out;
}

// The melody's pitch is a control signal: the sample-and-hold's steps of a slow triangle,
// quantized, held 9000 samples each (or two, where a step repeats its value). It is described
// as such, whatever reads it, and has no fundamental or partials.
TEST(Segments, AControlSignalIsItsLevelsAndHolds) {
  test::TempDir dir;
  auto wav = (dir.path / "m.wav").string();
  test::Ran r = runTessel(
      {"patch", example("melody"), "-o", wav, "--plugins", pluginDir(), "--analyze", "--json"});
  ASSERT_EQ(0, r.code) << r.err;
  test::Ran f = runTessel({"analyze", wav, "--json"});
  ASSERT_EQ(0, f.code) << f.err;
  for (const json& doc : {json::parse(r.out), json::parse(f.out)}) {
    const json& ch = doc["channels"][1];
    ASSERT_TRUE(ch["steps"].is_object()) << ch.dump();
    const json& s = ch["steps"];
    EXPECT_EQ(11, s["levels"]);
    EXPECT_NEAR(0.22, s["low"].get<double>(), 1e-6);
    EXPECT_NEAR(0.66, s["high"].get<double>(), 1e-6);
    EXPECT_EQ(0.1875, s["shortest_hold_s"].get<double>());
    EXPECT_TRUE(s["regular"].get<bool>());
    // The triangle's period is 2.70 s; the steps repeat within one step of it.
    EXPECT_NEAR(2.7027, s["period_s"].get<double>(), 0.1875);
    for (const char* none : {"fundamental_hz", "highest_partial_hz", "alias_db"})
      EXPECT_TRUE(ch[none].is_null()) << none;
    EXPECT_FALSE(ch["pitch_changes"].get<bool>());
    // The voice it plays does change pitch.
    EXPECT_TRUE(doc["channels"][0]["pitch_changes"].get<bool>());
  }
  test::Ran text = runTessel({"analyze", wav});
  EXPECT_NE(std::string::npos,
            text.out.find("channel 2: held steps, 11 levels from +0.22 to +0.66, each held 9000 "
                          "samples (187.5 ms) or a multiple, repeating about every "))
      << text.out;
}

// More changes than segments can be told apart in: the patch says it measured the mixture.
TEST(Segments, ManyChangesAreSaidToBeMeasuredAsOne) {
  test::TempDir dir;
  std::string changes;
  for (int i = 1; i < 20; ++i)
    changes += std::string(i > 1 ? ", " : "") + "{\"at\": " + std::to_string(0.1 * i) +
               ", \"pin\": \"o:Waveform\", \"value\": \"" + (i % 2 ? "Square" : "Saw") + "\"}";
  auto patch = dir.file("many.json", R"({"seconds": 2, "modules": {"o": {"plugin": "osc_ctrl",
      "set": {"Freq": 0.048, "Waveform": "Saw"}}}, "outputs": ["o:Out"], "changes": [)" +
                                         changes + "]}");
  test::Ran r = runTessel({"patch", patch.string(), "-o", (dir.path / "m.wav").string(),
                           "--plugins", pluginDir(), "--analyze"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("o:Out: the settings change 19 times, measured as one: fundamental "
                       "480.000 Hz"))
      << r.out;
}

} // namespace

#endif
