// The measurements of `tessel render --analyze` and `tessel analyze`, against signals whose
// answers are known: synthetic tones through the analysis itself, and the oscillators rendered
// through the program. Linux only, as the audio file support is.
#include "tool_run.h"

#if !defined(_WIN32)

#include "analysis/analysis.h"
#include "analysis/wav.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

using namespace tessel;
using nlohmann::json;
using test::runTessel;

namespace {

const double pi = 3.14159265358979323846;

std::vector<float> sine(double hz, double amplitude, double seconds, double rate = 48000,
                        double phase = 0) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2 * pi * hz * i / rate + phase));
  return x;
}

// `tessel render` of a built plug-in with --analyze --json; the channels of its answer.
json analyzed(const std::string& plugin, const std::vector<std::string>& sets, double rate,
              std::string* err = nullptr) {
  test::TempDir dir;
  std::vector<std::string> args = {"render",    test::plugin(plugin).string(),
                                   "--rate",    std::to_string(rate),
                                   "--seconds", "2",
                                   "-o",        (dir.path / "a.wav").string(),
                                   "--analyze", "--json"};
  for (const auto& s : sets)
    args.insert(args.end(), {"--set", s});
  test::Ran r = runTessel(args);
  EXPECT_EQ(0, r.code) << r.err;
  if (err) *err = r.err;
  json j = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j.is_discarded() ? json() : j["channels"];
}

TEST(Analysis, FindsASinesFrequencyToAHundredthOfAHertzAndItsLevels) {
  struct Case {
    double hz, amplitude, seconds, phase;
  } cases[] = {{440, 0.5, 1, 0}, {440, 0.5, 0.2, 1.3}, {440.123, 0.01, 2, 0.5},
               {1, 0.5, 2, 0},   {44, 1, 0.5, 2},      {19999.5, 0.25, 1, 0}};
  for (const auto& c : cases) {
    cli::ChannelAnalysis a =
        cli::analyzeChannel(sine(c.hz, c.amplitude, c.seconds, 48000, c.phase), 48000);
    ASSERT_TRUE(a.fundamental) << c.hz;
    EXPECT_NEAR(c.hz, a.fundamental->hz, 0.01) << c.hz << " Hz over " << c.seconds << " s";
    EXPECT_NEAR(20 * std::log10(c.amplitude), a.fundamental->db, 0.01) << c.hz;
    EXPECT_NEAR(20 * std::log10(c.amplitude), cli::dbOf(a.peak), 0.05) << c.hz;
    EXPECT_NEAR(20 * std::log10(c.amplitude / std::sqrt(2.0)), cli::dbOf(a.rms), 0.1) << c.hz;
    EXPECT_FALSE(a.silent);
    EXPECT_FALSE(a.pitchChanges) << c.hz;
    EXPECT_FALSE(a.alias) << c.hz << ": " << (a.alias ? a.alias->db : 0) << " dB at "
                          << (a.alias ? a.alias->hz : 0);
    ASSERT_TRUE(a.highestPartialHz) << c.hz;
    EXPECT_NEAR(c.hz, *a.highestPartialHz, 0.01) << c.hz;
  }
  // An offset, a second tone that is no harmonic, and silence.
  std::vector<float> x = sine(1000, 0.5, 1), y = sine(1234.5, 0.005, 1);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] += y[i] + 0.125f;
  cli::ChannelAnalysis a = cli::analyzeChannel(x, 48000);
  EXPECT_NEAR(0.125, a.dc, 1e-5);
  ASSERT_TRUE(a.alias);
  EXPECT_NEAR(1234.5, a.alias->hz, 0.1);
  EXPECT_NEAR(-40, a.alias->db, 0.05) << "dB to the fundamental";
  cli::ChannelAnalysis quiet = cli::analyzeChannel(std::vector<float>(48000, 0.0f), 48000);
  EXPECT_TRUE(quiet.silent);
  EXPECT_FALSE(quiet.fundamental);
}

TEST(Analysis, FollowsAChangingPitch) {
  // 300 Hz for a second, then 500 Hz.
  std::vector<float> x = sine(300, 0.5, 1), y = sine(500, 0.5, 1);
  x.insert(x.end(), y.begin(), y.end());
  cli::ChannelAnalysis a = cli::analyzeChannel(x, 48000);
  EXPECT_TRUE(a.pitchChanges);
  EXPECT_FALSE(a.fundamental) << "a changing tone has no one fundamental";
  ASSERT_GE(a.pitch.size(), 10u);
  for (const auto& p : a.pitch) {
    ASSERT_TRUE(p.hz) << p.seconds;
    double expected = p.seconds < 0.9 ? 300 : p.seconds > 1.1 ? 500 : *p.hz;
    EXPECT_NEAR(expected, *p.hz, 0.1) << p.seconds;
  }
}

// Silence but for tone bursts placed among the pitch frames, so that two or three frames hold a
// tone. Two frames of different pitch are too few to call a change: the edges of one burst that
// glides can give them.
TEST(Analysis, TellsAPitchChangeFromThreeVoicedFramesNotFewer) {
  const double rate = 48000;
  const std::size_t n = 96000;
  cli::ChannelAnalysis probe = cli::analyzeChannel(sine(1000, 0.5, n / rate), rate);
  const std::size_t frame = probe.frameSize, hop = probe.hop, frames = probe.pitch.size();
  ASSERT_TRUE(frame > 0 && hop * 2 == frame && frames > 4) << "frames that overlap by half";
  // The samples before the second frame starts lie in the first frame alone; a stretch of one
  // hop from the start of a frame in the middle lies in that frame and the one before, nearer
  // the centre of the one for its first half and of the other for its second.
  const std::size_t start = 0, middle = frames / 2 * hop;
  struct Burst {
    double hz;
    std::size_t from, to;
  };
  const Burst onset{1000, start, start + hop}, low{1000, middle, middle + hop / 2},
      high{1500, middle + hop / 2, middle + hop}, near{1005, middle + hop / 2, middle + hop};
  struct Case {
    std::vector<Burst> bursts;
    int voiced;
    bool apart; // the frames' pitches more than 1 % apart
    bool changes;
  } cases[] = {{{low, high}, 2, true, false},
               {{onset, low, high}, 3, true, true},
               {{onset, low, near}, 3, false, false}}; // a steady tone
  test::TempDir dir;
  for (const auto& c : cases) {
    std::vector<float> x(n, 0.0f);
    std::string shown;
    for (const auto& b : c.bursts) {
      std::vector<float> tone = sine(b.hz, 0.5, n / rate);
      std::copy(tone.begin() + static_cast<long>(b.from), tone.begin() + static_cast<long>(b.to),
                x.begin() + static_cast<long>(b.from));
      shown += std::to_string(b.hz) + " Hz at " + std::to_string(b.from) + " ";
    }
    SCOPED_TRACE(shown);
    cli::ChannelAnalysis a = cli::analyzeChannel(x, rate);
    int voiced = 0;
    double lo = 1e9, hi = 0;
    for (const auto& p : a.pitch)
      if (p.hz) ++voiced, lo = std::min(lo, *p.hz), hi = std::max(hi, *p.hz);
    ASSERT_EQ(c.voiced, voiced) << "frames holding a tone";
    EXPECT_EQ(c.apart, hi > lo * 1.01) << lo << " to " << hi << " Hz";
    EXPECT_EQ(c.changes, a.pitchChanges);
    EXPECT_EQ(!c.changes, a.fundamental.has_value());
    // The same through the program, in what it says of the channel.
    std::string wav = (dir.path / "bursts.wav").string(), error;
    ASSERT_TRUE(cli::writeAudio(wav, wav, x, 1, static_cast<int>(rate), error)) << error;
    test::Ran r = runTessel({"analyze", wav});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(c.changes, r.out.find("pitch changes") != std::string::npos) << r.out;
  }
}

TEST(Analysis, TheInputMeasuredThroughTheProgram) {
  test::TempDir dir;
  auto wav = dir.path / "s.wav";
  // tool_gain halves the sine: amplitude 0.25, -12.04 dBFS.
  test::Ran r = runTessel({"render", test::fixture("tool_gain").string(), "--signal", "In=sine:440",
                           "-o", wav.string(), "--analyze"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("tool_gain:Out: fundamental 440.000 Hz, no alias above -160 dBFS, peak "
                       "-12.0 dBFS, RMS -15.1 dBFS, DC 0, partials to 440 Hz\n"))
      << r.out;
  test::Ran again = runTessel({"analyze", wav.string(), "--json"});
  ASSERT_EQ(0, again.code) << again.err;
  json j = json::parse(again.out);
  EXPECT_EQ(48000, j["rate"]);
  ASSERT_EQ(1u, j["channels"].size());
  EXPECT_NEAR(440, j["channels"][0]["fundamental_hz"].get<double>(), 0.01);
  EXPECT_NEAR(-12.04, j["channels"][0]["peak_dbfs"].get<double>(), 0.01);
  EXPECT_TRUE(j["channels"][0]["alias_db"].is_null());
  test::Ran text = runTessel({"analyze", wav.string(), "--plot", (dir.path / "s.png").string()});
  ASSERT_EQ(0, text.code) << text.err;
  EXPECT_NE(std::string::npos, text.out.find("channel 1: fundamental 440.000 Hz")) << text.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "s.png"));
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {{{"analyze", (dir.path / "none.wav").string()}, "no such file"},
             {{"analyze", dir.file("t.wav", "not a sound").string()}, "cannot read"},
             {{"analyze", wav.string(), "--plot", wav.string()}, "is the file analysed"},
             {{"render", test::fixture("tool_gain").string(), "-o", wav.string(), "--json"},
              "--json requires --analyze"}};
  for (const auto& b : bad) {
    test::Ran e = runTessel(b.args);
    EXPECT_EQ(2, e.code) << b.says;
    EXPECT_NE(std::string::npos, e.err.find(b.says)) << e.err;
  }
}

// osc_ctrl counts its saw out in whole samples: with a period of a whole number of samples,
// every cycle is the same, so all that folds back lands on harmonics: nothing else is there.
// With a period that is not whole, the folding shows.
TEST(Analysis, OscCtrlsSawWithAWholeSamplePeriodHasOnlyHarmonics) {
  struct Case {
    const char* freq;
    double hz;
    std::optional<double> alias;
  } cases[] = {{"0.048", 480, {}},     // 100 samples
               {"0.12", 1200, {}},     // 40 samples
               {"0.3", 3000, {}},      // 16 samples
               {"0.044", 440, -34.8}}; // 109.09 samples
  for (const auto& c : cases) {
    json ch = analyzed("osc_ctrl", {"Waveform=Saw", std::string("Freq=") + c.freq}, 48000)[0];
    EXPECT_NEAR(c.hz, ch["fundamental_hz"].get<double>(), 0.01) << c.freq;
    if (c.alias)
      EXPECT_NEAR(*c.alias, ch["alias_db"].get<double>(), 0.5) << c.freq;
    else
      EXPECT_TRUE(ch["alias_db"].is_null()) << c.freq << ": " << ch.dump();
    // The highest partial is a harmonic, placed exactly.
    double highest = ch["highest_partial_hz"].get<double>(), k = std::round(highest / c.hz);
    if (!c.alias) {
      EXPECT_NEAR(k * c.hz, highest, 0.01) << c.freq;
    }
  }
}

// audio_osc4 reads band-limited tables with linear interpolation. At 48 kHz the periods of 1, 4
// and 12 kHz are whole numbers of samples, and what the interpolation adds lands on harmonics;
// at 44.1 kHz it folds between them: the alias level. Pinned, so that a change in the tables
// shows; with it the highest partial, which the band limit sets.
TEST(Analysis, AudioOsc4SawtoothsAliasLevelsAndBandLimit) {
  struct Case {
    double rate, hz;
    std::optional<double> alias;
    double highest;
  } cases[] = {{48000, 44, -89.3, 23979.8}, {48000, 1000, {}, 22000},
               {48000, 4000, {}, 20000},    {48000, 12000, {}, 12000},
               {44100, 44, -71.8, 21471.8}, {44100, 1000, -81.7, 20000},
               {44100, 4000, -94.2, 20000}, {44100, 12000, -108.3, 12000}};
  for (double rate : {48000.0, 44100.0}) {
    json channels = analyzed(
        "audio_osc4",
        {"Waveform=Sawtooth", "Sleep=1", "Freq 1=0.044", "Freq 2=1", "Freq 3=4", "Freq 4=12"},
        rate);
    ASSERT_EQ(4u, channels.size());
    int voice = 0;
    for (const auto& c : cases) {
      if (c.rate != rate) continue;
      const json& ch = channels[static_cast<std::size_t>(voice++)];
      std::string what = std::to_string(c.hz) + " Hz at " + std::to_string(rate);
      EXPECT_NEAR(c.hz, ch["fundamental_hz"].get<double>(), 0.01) << what;
      EXPECT_NEAR(c.highest, ch["highest_partial_hz"].get<double>(), 0.5) << what;
      EXPECT_NEAR(0.4625005 * rate, ch["upper_limit_hz"].get<double>(), 0.01) << what;
      if (c.alias)
        EXPECT_NEAR(*c.alias, ch["alias_db"].get<double>(), 0.2) << what << ": " << ch.dump();
      else
        EXPECT_TRUE(ch["alias_db"].is_null()) << what << ": " << ch.dump();
    }
  }
}

TEST(Analysis, ASilentRenderSaysWhy) {
  struct Case {
    std::string plugin;
    std::vector<std::string> sets;
    const char* says;
  } cases[] = {
      {"audio_osc4",
       {},
       "tessel render: the output is all zeros: audio_osc4 sleeps at once with Sleep = 0 (its "
       "default); add --set Sleep=1 to hear it\n"},
      {"audio_osc4",
       {"Sleep=0"},
       "tessel render: the output is all zeros: audio_osc4 sleeps at once with Sleep = 0; add "
       "--set Sleep=1 to hear it\n"},
      {"audio_osc4",
       {"Sleep=1", "Freq 4=30"},
       "tessel render: note: audio_osc4:Out 4 is silent (all samples 0): Freq 4 = 30 is 30000 Hz, "
       "above audio_osc4's limit of 22200 Hz at 48000 Hz\n"},
      {"osc_ctrl",
       {"Freq=3", "Waveform=Square"},
       "tessel render: note: osc_ctrl:Out plays no tone: Freq = 3 is 30000 Hz, above osc_ctrl's "
       "limit of 22200.2 Hz at 48000 Hz\n"},
      {"osc_ctrl", {"Freq=0"}, "below osc_ctrl's lowest, 0.001 Hz"},
      {"sample_selector",
       {},
       "the output is all zeros: sample_selector: it holds 0 while its Signal In is static"},
      {"bool_and_gate", {}, "the output is all zeros: a control output that stayed 0"},
  };
  for (const auto& c : cases) {
    std::string err;
    json channels = analyzed(c.plugin, c.sets, 48000, &err);
    EXPECT_NE(std::string::npos, err.find(c.says)) << err;
    EXPECT_EQ(std::string::npos, err.find("asked to sleep")) << "said once: " << err;
  }
}

// A WAV of 64-bit floats, mono at 48 kHz, of these samples.
std::string doubleWav(const std::vector<double>& x) {
  auto le = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string data;
  for (double v : x) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    data += le(bits, 8);
  }
  std::string fmt = le(3, 2) + le(1, 2) + le(48000, 4) + le(48000 * 8, 4) + le(8, 2) + le(64, 2);
  std::string body = "WAVEfmt " + le(fmt.size(), 4) + fmt + "data" + le(data.size(), 4) + data;
  return "RIFF" + le(body.size(), 4) + body;
}

// Doubles the float range cannot hold are finite all the same: the analysis says so apart from
// the samples that are not finite, and counts both as 0.
TEST(Analysis, TellsDoublesBeyondTheFloatRangeFromSamplesNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> tail; // after 1000 samples of 0.5
    std::size_t beyond, notFinite;
    const char* says;
  } cases[] = {
      {{1e300, -1e300, 1e39},
       3,
       0,
       ", 3 samples beyond the float range, which the analysis reads (counted as 0)\n"},
      {{inf, std::nan(""), -inf}, 0, 3, ", 3 samples not finite (counted as 0)\n"},
      {{1e300, inf, 3.4028234663852886e38, 3.5e38},
       2,
       1,
       ", 1 samples not finite (counted as 0), 2 samples beyond the float range, which the "
       "analysis reads (counted as 0)\n"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<double> x(1000, 0.5);
    x.insert(x.end(), c.tail.begin(), c.tail.end());
    auto file = dir.file("d\xc3\xa9.wav", doubleWav(x));
    test::Ran text = runTessel({"analyze", file.string()});
    EXPECT_EQ(0, text.code) << text.err;
    EXPECT_NE(std::string::npos, text.out.find(c.says)) << text.out;
    test::Ran j = runTessel({"analyze", "--json", file.string()});
    json channel = json::parse(j.out, nullptr, false)["channels"][0];
    EXPECT_EQ(c.beyond, channel["beyond_float_samples"]) << j.out;
    EXPECT_EQ(c.notFinite, channel["non_finite_samples"]) << j.out;
  }
}

TEST(Analysis, PlotsEitherAxisAndASpectrogramForASweep) {
  test::TempDir dir;
  for (const char* axis : {"--linear", "--analyze"}) {
    test::Ran r =
        runTessel({"render", test::plugin("osc_ctrl").string(), "--signal", "Freq=ramp:0.01:0.05",
                   "--seconds", "1", "-o", (dir.path / "s.wav").string(), "--plot",
                   (dir.path / "s.png").string(), axis});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(std::filesystem::file_size(dir.path / "s.png") > 10000);
  }
  test::Ran r = runTessel({"analyze", (dir.path / "s.wav").string()});
  EXPECT_NE(std::string::npos, r.out.find("channel 1: pitch changes, 1")) << r.out;
}

} // namespace

#endif
